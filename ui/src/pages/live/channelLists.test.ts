import { describe, expect, it } from 'vitest';
import type { Channel } from '../../stores/types';
import {
  ALL_CATEGORY,
  ChannelIndex,
  channelFavoriteCount,
  favoriteChannels,
  favoriteFor,
  orderCategories,
  playableChannel,
  type LiveFavorite,
} from './channelLists';

let n = 0;
const ch = (name: string, group_title?: string | null, fields: Partial<Channel> = {}): Channel => ({
  id: `c${++n}`,
  name,
  stream_url: `http://h/${n}.m3u8`,
  group_title,
  playlist_id: 'p1',
  ...fields,
});
const names = (list: readonly Channel[]) => list.map((c) => c.name);

describe('category order', () => {
  it.each([
    [['Sports', '|US| News', '|us| Movies', 'Other'], ['|US| News', '|us| Movies', 'Other', 'Sports']],
    [['b', 'B', 'a', 'A'], ['A', 'B', 'a', 'b']],
    [['UK |US|', 'US', '|uS| x', '|US'], ['UK |US|', '|uS| x', 'US', '|US']],
    [['Ä', 'Z', 'ä'], ['Z', 'Ä', 'ä']],
    [[], []],
  ])('%j reads %j', (groups, expected) => {
    expect(orderCategories(groups)).toEqual(expected);
  });

  it('lists each group once, a channel without one under "Other"', () => {
    const index = new ChannelIndex([ch('a', 'Sports'), ch('b', '|US| News'), ch('c', null), ch('d'), ch('e', '|us| Movies'), ch('f', 'Sports'), ch('g', '')]);
    expect(index.categories).toEqual(['|US| News', '|us| Movies', 'Other', 'Sports']);
  });
});

describe('shown channels', () => {
  const list = [
    ch('BBC One HD', 'UK'),
    ch('bbc two', 'UK'),
    ch('CNN', '|US| News'),
    ch('No Group News', undefined),
    ch('Literal Other', 'Other'),
    ch('Ünïcode', 'UK'),
  ];
  const index = new ChannelIndex(list);

  it.each([
    [ALL_CATEGORY, '', ['BBC One HD', 'bbc two', 'CNN', 'No Group News', 'Literal Other', 'Ünïcode']],
    [ALL_CATEGORY, 'BBC', ['BBC One HD', 'bbc two']],
    [ALL_CATEGORY, 'news', ['No Group News']],
    ['UK', 'bbc', ['BBC One HD', 'bbc two']],
    ['UK', 'ÜNÏ', ['Ünïcode']],
    ['Other', '', ['No Group News', 'Literal Other']],
    ['Other', 'lit', ['Literal Other']],
    ['|US| News', 'c', ['CNN']],
    ['Missing', '', []],
    [ALL_CATEGORY, 'zzz', []],
  ])('%s with %j', (category, search, expected) => {
    expect(names(index.shown(category, search))).toEqual(expected);
  });

  it('answers the held list itself when nothing narrows it', () => {
    expect(index.shown(ALL_CATEGORY, '')).toBe(list);
  });

  it('keeps answering after repeated searches of one category (cached names stay aligned)', () => {
    expect(names(index.shown('UK', 'two'))).toEqual(['bbc two']);
    expect(names(index.shown('UK', 'one'))).toEqual(['BBC One HD']);
    expect(names(index.shown(ALL_CATEGORY, 'cnn'))).toEqual(['CNN']);
  });
});

describe('favourites pseudo-group', () => {
  const favs: LiveFavorite[] = [
    { id: 'a', name: 'Alpha TV', type: 'channel', playlist_id: 'p1', poster: 'http://l/a.png', stream_url: 'http://s/a.m3u8' },
    { id: 'm', name: 'Alpha Movie', type: 'vod', playlist_id: 'p1' },
    { id: 'b', name: 'Beta', type: 'channel', playlist_id: 'p1' },
    { id: 's', name: 'Series', type: 'series', playlist_id: 'p1' },
  ];

  it.each([
    ['', ['a', 'b']],
    ['alpha', ['a']],
    ['BET', ['b']],
    ['movie', []],
  ])('search %j shows %j', (search, ids) => {
    expect(favoriteChannels(favs, search).map((c) => c.id)).toEqual(ids);
  });

  it('turns a favourite into a channel of the group "Favorites"', () => {
    const [alpha, beta] = favoriteChannels(favs, '');
    expect(alpha).toEqual({ id: 'a', name: 'Alpha TV', logo: 'http://l/a.png', stream_url: 'http://s/a.m3u8', group_title: 'Favorites', playlist_id: 'p1' });
    expect(beta?.stream_url).toBe('');
    expect(beta?.epg_channel_id).toBeUndefined();
  });

  it('counts channel favourites whatever the search', () => {
    expect(channelFavoriteCount(favs)).toBe(2);
    expect(channelFavoriteCount([])).toBe(0);
  });

  it('stores a channel with its logo and stream, the logo left out when empty', () => {
    const c = ch('Gamma', 'G', { id: 'g', logo: 'http://l/g.png' });
    expect(favoriteFor(c, 'p9')).toEqual({ id: 'g', name: 'Gamma', type: 'channel', poster: 'http://l/g.png', playlist_id: 'p9', stream_url: c.stream_url });
    const bare = favoriteFor({ ...c, logo: '' }, null);
    expect('poster' in bare).toBe(false);
    expect(bare.playlist_id).toBe('');
  });

  it('plays a favourite read back without its stream through the held channel', () => {
    const held = [ch('Beta', 'X', { id: 'new-id', stream_url: 'http://s/beta.m3u8' }), ch('Other', 'X', { id: 'b', stream_url: 'http://s/by-id.ts' })];
    const [, beta] = favoriteChannels(favs, '');
    expect(playableChannel(beta!, held).stream_url).toBe('http://s/by-id.ts');
    expect(playableChannel(beta!, held.slice(0, 1)).stream_url).toBe('http://s/beta.m3u8');
    expect(playableChannel(beta!, []).stream_url).toBe('');
    const [alpha] = favoriteChannels(favs, '');
    expect(playableChannel(alpha!, held)).toBe(alpha);
  });
});
