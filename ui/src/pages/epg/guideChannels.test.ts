import { describe, expect, it } from 'vitest';
import type { Channel } from '../../stores/types';
import type { ChannelPreview } from '../../stores/usePlaylistStore';
import { ALL_CATEGORY, ChannelIndex } from '../live/channelLists';
import { guideChannels, type GuideChannelsInput } from './guideChannels';

const ch = (id: string, group: string, name = id): Channel => ({ id, name, stream_url: `http://127.0.0.1:9/${id}.ts`, group_title: group, epg_channel_id: id, playlist_id: 'pl' }) as Channel;
const list = [ch('b1', 'B', 'Bravo'), ch('a1', 'A', 'Alpha'), ch('b2', 'B', 'Beta')];
const preview: ChannelPreview = { playlistId: 'pl', count: null, groups: null, channels: [ch('p1', 'A')] };
const ids = (input: Partial<GuideChannelsInput>) =>
  guideChannels({ index: null, category: ALL_CATEGORY, search: '', channels: list, loading: false, preview: null, activePlaylistId: 'pl', ...input }).map((c) => c.id);

describe('the channels the guide draws', () => {
  const index = new ChannelIndex(list);
  it.each<[string, Partial<GuideChannelsInput>, string[]]>([
    ['the index: all channels in list order', { index }, ['b1', 'a1', 'b2']],
    ['the index: a category', { index, category: 'B' }, ['b1', 'b2']],
    ['the index: a search', { index, search: 'al' }, ['a1']],
    ['a list not yet indexed: all of it, in its order', {}, ['b1', 'a1', 'b2']],
    ['a list not yet indexed: a category waits for the index', { category: 'B' }, []],
    ['a list not yet indexed: a search waits for the index', { search: 'al' }, []],
    ['a list on its way: the first channels sent ahead', { loading: true, preview, channels: [] }, ['p1']],
    ['a list on its way: they stand also for a list held before', { loading: true, preview, index }, ['p1']],
    ['a list on its way: not for a category', { loading: true, preview, index, category: 'A' }, ['a1']],
    ["a list on its way: not another playlist's", { loading: true, preview: { ...preview, playlistId: 'other' }, channels: [] }, []],
    ['a list on its way without channels sent ahead', { loading: true, preview: { ...preview, channels: [] }, channels: [] }, []],
    ['a list loaded: the preview left behind is not used', { preview, index }, ['b1', 'a1', 'b2']],
  ])('%s', (_, input, expected) => {
    expect(ids(input)).toEqual(expected);
  });
});
