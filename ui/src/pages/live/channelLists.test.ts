import { describe, expect, it } from 'vitest';
import type { Channel } from '../../stores/types';
import {
  ALL_CATEGORY,
  categoriesOfGroups,
  ChannelIndex,
  channelFavoriteCount,
  favoriteChannels,
  favoriteFor,
  orderCategories,
  playableChannel,
  NameHaystack,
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

  it("the overview's group titles give the categories the whole list will", () => {
    const list = [ch('a', 'Sports'), ch('b', '|US| News'), ch('c', null), ch('d'), ch('e', '|us| Movies'), ch('f', 'Sports'), ch('g', '')];
    const groups = [...new Set(list.map((c) => c.group_title ?? null))];
    expect(categoriesOfGroups(groups)).toEqual(new ChannelIndex(list).categories);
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

describe('name search over one lower-cased text', () => {
  const names = ['Alpha', 'ALPHA beta', '', 'İstanbul TV', 'Straße', 'ΟΔΟΣ Σ', 'nul\u0000byte', 'alpha'];
  const hay = NameHaystack.of(names);
  // The reference: each name lower-cased on its own.
  const naive = (needle: string) => names.flatMap((n, i) => (n.toLowerCase().includes(needle) ? [i] : []));

  it.each(['alpha', 'a', 'beta', 'i̇stanbul', 'tv', 'straße', 'οδος', 'ς', 'σ', 'nul', 'byte', 'ab', 'x'])('%j finds what a test per name finds', (needle) => {
    expect(hay.matches(needle)).toEqual(naive(needle));
  });

  it('reads a NUL inside a name as a blank', () => {
    expect(hay.matches('l b')).toEqual([6]);
  });

  it('counts one hit per name, never one across two names, and takes an empty needle as all', () => {
    expect(hay.matches('a')).toEqual([0, 1, 3, 4, 7]);
    expect(hay.matches('aa')).toEqual([]);
    expect(hay.matches('phaal')).toEqual([]);
    expect(hay.matches('\u0000')).toEqual([]);
    expect(hay.matches('')).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(NameHaystack.of([]).matches('a')).toEqual([]);
  });
});

describe('the whole list made searchable ahead of typing', () => {
  const many = Array.from({ length: 9_001 }, (_, i) => ch(`${i % 3 ? 'Σport' : 'İnfo'} ${i}${i % 1000 === 0 ? ' MARK' : ''}`, `G${i % 5}`));

  it('builds in slices across slice borders and finds what a test per name finds', () => {
    const queue: (() => void)[] = [];
    const index = new ChannelIndex(many);
    index.prepareSearch((fn) => {
      queue.push(fn);
      return () => {};
    });
    let slices = 0;
    while (queue.length) {
      queue.shift()!();
      slices++;
    }
    expect(slices).toBeGreaterThan(2);
    for (const q of ['mark', 'σport 8999', 'i̇nfo 9000', '1 ', 'zz']) {
      expect(names(index.shown(ALL_CATEGORY, q))).toEqual(many.filter((c) => c.name.toLowerCase().includes(q)).map((c) => c.name));
    }
  });

  it('stops when cancelled, and a search then finishes the rest at once', () => {
    const queue: (() => void)[] = [];
    const index = new ChannelIndex(many);
    const cancel = index.prepareSearch((fn) => {
      queue.push(fn);
      return () => queue.splice(queue.indexOf(fn), 1);
    });
    queue.shift()!();
    cancel();
    expect(queue).toHaveLength(0);
    expect(index.shown(ALL_CATEGORY, 'mark')).toHaveLength(10);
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
