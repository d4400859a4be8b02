import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ArrivingList, CatalogueKind } from '../lib/titles/catalogue';
import { installFakeBridge, type FakeBridge, type Held } from '../test/fakeBridge';
import { FIRST_CHANNELS_EVENT, initialPlaylistState, PREVIEW_CHANNELS, usePlaylistStore, withVodImages } from './usePlaylistStore';
import type { Channel, Movie, Playlist } from './types';

const pl = (id: string, type: Playlist['type'] = 'm3u'): Playlist => ({ id, name: `List ${id}`, type, url: `http://h/${id}` });
const ch = (id: string, playlist_id: string): Channel => ({ id, name: id, stream_url: `http://s/${id}`, playlist_id });
const mv = (id: string, playlist_id: string, extra: Partial<Movie> = {}): Movie => ({
  id,
  name: id,
  stream_url: `http://s/${id}.mp4`,
  playlist_id,
  ...extra,
});

// Every list the store said was on its way: what it handed over and whether it dropped it.
interface Arrival {
  kind: CatalogueKind;
  parts: unknown[];
  landed: unknown;
  dropped: boolean;
}
const arrivals = vi.hoisted(() => [] as Arrival[]);
vi.mock('../lib/titles/catalogue', async (importOriginal) => {
  const real = await importOriginal<typeof import('../lib/titles/catalogue')>();
  return {
    ...real,
    arrivingList(kind: CatalogueKind): ArrivingList {
      const list = real.arrivingList(kind);
      const seen: Arrival = { kind, parts: [], landed: undefined, dropped: false };
      arrivals.push(seen);
      return {
        take: (part) => (seen.parts.push(part), list.take(part)),
        landed: (whole) => ((seen.landed = whole), list.landed(whole)),
        drop: () => ((seen.dropped = true), list.drop()),
        get worked() {
          return list.worked;
        },
      };
    },
  };
});

const store = () => usePlaylistStore.getState();
let bridge: FakeBridge;

beforeEach(() => {
  usePlaylistStore.setState(initialPlaylistState);
  bridge = installFakeBridge();
  arrivals.length = 0;
});
afterEach(() => bridge.uninstall());

describe('loadPlaylists', () => {
  it('takes the list, marks it loaded and activates the first playlist when none is active', async () => {
    bridge.handlers.list_playlists = () => [pl('a'), pl('b')];
    await store().loadPlaylists();
    expect(store().playlists.map((p) => p.id)).toEqual(['a', 'b']);
    expect(store().playlistsLoaded).toBe(true);
    expect(store().activePlaylistId).toBe('a');
  });

  it('keeps an active playlist across a reload', async () => {
    bridge.handlers.list_playlists = () => [pl('a'), pl('b')];
    store().setActivePlaylist('b');
    await store().loadPlaylists();
    expect(store().activePlaylistId).toBe('b');
  });

  it('marks the list loaded on failure, keeps the old list and does not reject', async () => {
    usePlaylistStore.setState({ playlists: [pl('old')] });
    bridge.handlers.list_playlists = () => {
      throw 'boom';
    };
    await expect(store().loadPlaylists()).resolves.toBeUndefined();
    expect(store().playlistsLoaded).toBe(true);
    expect(store().playlists.map((p) => p.id)).toEqual(['old']);
    expect(store().activePlaylistId).toBeNull();
  });

  it('does not activate anything for an empty list', async () => {
    bridge.handlers.list_playlists = () => [];
    await store().loadPlaylists();
    expect(store().activePlaylistId).toBeNull();
  });
});

describe('add actions', () => {
  it.each([
    ['addXtream', () => store().addXtream('N', 'http://x', 'u', 'p'), 'add_xtream_playlist', { name: 'N', url: 'http://x', username: 'u', password: 'p' }],
    ['addM3u', () => store().addM3u('N', 'http://m'), 'add_m3u_playlist', { name: 'N', url: 'http://m' }],
    ['addStalker', () => store().addStalker('N', 'http://s', '00:1A'), 'add_stalker_playlist', { name: 'N', url: 'http://s', mac: '00:1A' }],
  ] as const)('%s sends its command and appends the returned record', async (_name, call, cmd, args) => {
    bridge.handlers[cmd] = () => pl('new');
    await call();
    expect(bridge.calls).toEqual([{ cmd, args }]);
    expect(store().playlists).toEqual([pl('new')]);
    expect(store().adding).toBe(false);
  });

  it('makes the first playlist active and keeps it when a second is added', async () => {
    let n = 0;
    bridge.handlers.add_m3u_playlist = () => pl(`p${++n}`);
    await store().addM3u('a', 'http://a');
    expect(store().activePlaylistId).toBe('p1');
    await store().addM3u('b', 'http://b');
    expect(store().activePlaylistId).toBe('p1');
    expect(store().playlists.map((p) => p.id)).toEqual(['p1', 'p2']);
  });

  it('is busy while the command runs; a failure goes to the caller only, never to a catalogue list', async () => {
    usePlaylistStore.setState({ channels: [ch('c', 'a')], channelsLoadedFor: 'a' });
    const held = bridge.hold('add_stalker_playlist');
    const pending = store().addStalker('N', 'http://s', '00:1A');
    expect(store().adding).toBe(true);
    held.reject('Failed to connect: Stalker handshake failed');
    await expect(pending).rejects.toBe('Failed to connect: Stalker handshake failed');
    expect(store().adding).toBe(false);
    expect(store().playlists).toEqual([]);
    expect([store().channelsFailure, store().vodsFailure, store().seriesFailure]).toEqual([null, null, null]);
    expect([store().channelsLoading, store().channelsLoadedFor]).toEqual([false, 'a']);
  });

  it('stays busy until the last of two adds ends', async () => {
    const first = bridge.hold('add_m3u_playlist');
    const second = bridge.hold('add_m3u_playlist');
    const a = store().addM3u('a', 'http://a');
    const b = store().addM3u('b', 'http://b');
    first.reject('Failed to fetch M3U URL');
    await expect(a).rejects.toBe('Failed to fetch M3U URL');
    expect(store().adding).toBe(true);
    second.resolve(pl('b'));
    await b;
    expect(store().adding).toBe(false);
  });

  it('applies its result to the state current when the answer arrives', async () => {
    const held = bridge.hold('add_m3u_playlist');
    const pending = store().addM3u('N', 'http://m');
    usePlaylistStore.setState({ playlists: [pl('loaded-meanwhile')], activePlaylistId: 'loaded-meanwhile' });
    held.resolve(pl('new'));
    await pending;
    expect(store().playlists.map((p) => p.id)).toEqual(['loaded-meanwhile', 'new']);
    expect(store().activePlaylistId).toBe('loaded-meanwhile');
  });
});

describe('update, refresh and remove', () => {
  it('replaces the record by id with the returned one', async () => {
    usePlaylistStore.setState({ playlists: [pl('a'), pl('b')] });
    bridge.handlers.update_playlist = (args) => ({ ...pl('b'), name: String(args.name) });
    bridge.handlers.refresh_playlist_expiry = () => ({ ...pl('a', 'xtream'), expiry: '2030-01-01' });
    await store().updatePlaylist('b', 'Renamed', undefined, '');
    await store().refreshPlaylistExpiry('a');
    expect(bridge.callsOf('update_playlist')).toEqual([{ id: 'b', name: 'Renamed', expiry: '' }]);
    expect(store().playlists.map((p) => [p.id, p.name, p.expiry])).toEqual([
      ['a', 'List a', '2030-01-01'],
      ['b', 'Renamed', undefined],
    ]);
  });

  it('passes update failures on without touching the state or a load failure', async () => {
    const earlier = { playlistId: 'a', error: 'earlier' };
    usePlaylistStore.setState({ playlists: [pl('a')], channelsFailure: earlier });
    bridge.handlers.update_playlist = () => {
      throw "Playlist 'a' not found";
    };
    await expect(store().updatePlaylist('a', 'x')).rejects.toBe("Playlist 'a' not found");
    expect(store().playlists).toEqual([pl('a')]);
    expect(store().channelsFailure).toEqual(earlier);
  });

  it('removing the active playlist clears every marker naming it, forgets its lists and chooses no other', async () => {
    usePlaylistStore.setState({
      playlists: [pl('a'), pl('b')],
      activePlaylistId: 'a',
      channels: [ch('c1', 'a')],
      vods: [mv('m1', 'b')],
      series: [{ id: 's1', name: 'S', playlist_id: 'a', series_id: 1 }],
      channelsLoadedFor: 'a',
      vodsLoadedFor: 'b',
      seriesLoadedFor: 'a',
    });
    bridge.handlers.remove_playlist = () => null;
    await store().removePlaylist('a');
    const s = store();
    expect(s.playlists.map((p) => p.id)).toEqual(['b']);
    expect([s.activePlaylistId, s.channelsLoadedFor, s.vodsLoadedFor, s.seriesLoadedFor]).toEqual([null, null, 'b', null]);
    expect(s.channels).toEqual([]);
    expect(s.series).toEqual([]);
    expect(s.vods).toEqual([mv('m1', 'b')]);
  });

  it('keeps everything when the removal fails', async () => {
    usePlaylistStore.setState({ playlists: [pl('a')], activePlaylistId: 'a' });
    bridge.handlers.remove_playlist = () => {
      throw 'disk full';
    };
    await expect(store().removePlaylist('a')).rejects.toBe('disk full');
    expect(store().playlists).toEqual([pl('a')]);
    expect(store().activePlaylistId).toBe('a');
  });
});

describe('fetchChannels', () => {
  it('sends nothing for the playlist already held unless forced; forcing clears the marker while it runs', async () => {
    bridge.handlers.fetch_live_channels = (args) => [ch('c', String(args.playlistId))];
    await store().fetchChannels('a');
    await store().fetchChannels('a');
    expect(bridge.callsOf('fetch_live_channels')).toEqual([{ playlistId: 'a' }]);

    const held = bridge.hold('fetch_live_channels');
    const forced = store().fetchChannels('a', true);
    expect(store().channelsLoadedFor).toBeNull();
    expect(store().channelsLoading).toBe(true);
    held.resolve([ch('c2', 'a')]);
    await forced;
    expect(bridge.callsOf('fetch_live_channels')).toHaveLength(2);
    expect(store().channelsLoadedFor).toBe('a');
    expect(store().channels).toEqual([ch('c2', 'a')]);
  });

  it('keeps the previous list on failure with no marker, so the next call fetches again', async () => {
    usePlaylistStore.setState({ channels: [ch('old', 'a')], channelsLoadedFor: 'a' });
    bridge.handlers.fetch_live_channels = () => {
      throw 'Failed to fetch M3U URL';
    };
    await expect(store().fetchChannels('b')).resolves.toBeUndefined();
    expect(store().channels).toEqual([ch('old', 'a')]);
    expect(store().channelsLoadedFor).toBeNull();
    expect(store().channelsLoading).toBe(false);
    expect(store().channelsFailure).toEqual({ playlistId: 'b', error: 'Failed to fetch M3U URL' });

    await store().fetchChannels('a');
    expect(bridge.callsOf('fetch_live_channels')).toEqual([{ playlistId: 'b' }, { playlistId: 'a' }]);
  });
});

describe('fetchChannels: the first screen ahead of the whole list', () => {
  const overview = (playlistId: string) => ({
    count: 3,
    groups: ['News', null],
    channels: [ch(`${playlistId}1`, playlistId)],
  });

  it('shows the overview while the list is on its way, then the list replaces it', async () => {
    bridge.handlers.fetch_live_overview = (args) => overview(String(args.playlistId));
    const list = bridge.hold('fetch_live_channels');
    const pending = store().fetchChannels('a');
    await vi.waitFor(() => expect(bridge.callsOf('fetch_live_channels')).toEqual([{ playlistId: 'a' }]));
    expect(bridge.callsOf('fetch_live_overview')).toEqual([{ playlistId: 'a', limit: PREVIEW_CHANNELS }]);
    expect(store().channelPreview).toEqual({ playlistId: 'a', ...overview('a') });
    expect(store().channelsLoading).toBe(true);
    expect(store().channelsLoadedFor).toBeNull();

    list.resolve([ch('x', 'a'), ch('y', 'a'), ch('z', 'a')]);
    await pending;
    expect(store().channelPreview).toBeNull();
    expect(store().channels.map((c) => c.id)).toEqual(['x', 'y', 'z']);
    expect(store().channelsLoadedFor).toBe('a');
  });

  it('drops an overview that answers after another fetch began', async () => {
    const first = bridge.hold('fetch_live_overview');
    bridge.handlers.fetch_live_channels = (args) => [ch('c', String(args.playlistId))];
    const a = store().fetchChannels('a');
    bridge.handlers.fetch_live_overview = (args) => overview(String(args.playlistId));
    const b = store().fetchChannels('b', true);
    first.resolve(overview('a'));
    await Promise.all([a, b]);
    expect(store().channelPreview).toBeNull();
    expect(bridge.callsOf('fetch_live_channels')).toEqual([{ playlistId: 'b' }, { playlistId: 'a' }]);
  });

  it('shows the first channels from the backend event before the overview answers', async () => {
    const held = bridge.hold('fetch_live_overview');
    const list = bridge.hold('fetch_live_channels');
    const pending = store().fetchChannels('a');
    await vi.waitFor(() => expect(bridge.callsOf('fetch_live_overview')).toHaveLength(1));
    // Subscribed before the overview was asked for, so an event sent at once reaches the store.
    expect(bridge.calls.map((c) => c.cmd).slice(0, 2)).toEqual(['plugin:event|listen', 'fetch_live_overview']);
    // Another playlist's first channels, and a payload without channels, change nothing.
    expect(bridge.emit(FIRST_CHANNELS_EVENT, { playlistId: 'b', channels: [ch('b1', 'b')] })).toBe(1);
    bridge.emit(FIRST_CHANNELS_EVENT, { playlistId: 'a' });
    expect(store().channelPreview).toBeNull();
    bridge.emit(FIRST_CHANNELS_EVENT, { playlistId: 'a', channels: [ch('a1', 'a')] });
    expect(store().channelPreview).toEqual({ playlistId: 'a', count: null, groups: null, channels: [ch('a1', 'a')] });

    held.resolve(overview('a'));
    await vi.waitFor(() => expect(store().channelPreview).toEqual({ playlistId: 'a', ...overview('a') }));
    // The subscription ends with the overview's answer.
    await vi.waitFor(() => expect(bridge.callsOf('plugin:event|unlisten')).toHaveLength(1));
    expect(bridge.emit(FIRST_CHANNELS_EVENT, { playlistId: 'a', channels: [] })).toBe(0);
    list.resolve([ch('x', 'a')]);
    await pending;
    expect(store().channelPreview).toBeNull();
    expect(store().channels.map((c) => c.id)).toEqual(['x']);
  });

  it('drops first channels that arrive after another fetch began', async () => {
    bridge.hold('fetch_live_overview');
    bridge.hold('fetch_live_overview');
    void store().fetchChannels('a');
    void store().fetchChannels('b', true);
    await vi.waitFor(() => expect(bridge.callsOf('fetch_live_overview')).toHaveLength(2));
    bridge.emit(FIRST_CHANNELS_EVENT, { playlistId: 'a', channels: [ch('a1', 'a')] });
    expect(store().channelPreview).toBeNull();
    bridge.emit(FIRST_CHANNELS_EVENT, { playlistId: 'b', channels: [ch('b1', 'b')] });
    expect(store().channelPreview?.channels).toEqual([ch('b1', 'b')]);
  });

  it('fetches the list when the overview fails, and its error is the one shown', async () => {
    bridge.handlers.fetch_live_overview = () => {
      throw 'Failed to fetch M3U URL';
    };
    bridge.handlers.fetch_live_channels = () => {
      throw 'Failed to fetch M3U URL (again)';
    };
    await store().fetchChannels('a');
    expect(store().channelsFailure).toEqual({ playlistId: 'a', error: 'Failed to fetch M3U URL (again)' });
    expect(store().channelPreview).toBeNull();
  });
});

describe('fetchVod and fetchSeries', () => {
  it("mark and fail their own kind only: one list's failure is not another's", async () => {
    const vod = bridge.hold('fetch_vod');
    const ser = bridge.hold('fetch_series');
    const chans = bridge.hold('fetch_live_channels');
    bridge.handlers.fetch_live_overview = () => {
      throw 'Failed to fetch live streams';
    };
    const v = store().fetchVod('a');
    const s = store().fetchSeries('a');
    const c = store().fetchChannels('a');
    expect([store().vodsLoading, store().seriesLoading, store().channelsLoading]).toEqual([true, true, true]);
    ser.resolve([]);
    await s;
    expect([store().vodsLoading, store().seriesLoading, store().channelsLoading]).toEqual([true, false, true]);
    vod.reject('Failed to fetch VOD streams');
    await v;
    expect([store().vodsLoading, store().vodsFailure]).toEqual([false, { playlistId: 'a', error: 'Failed to fetch VOD streams' }]);
    expect([store().seriesFailure, store().channelsFailure, store().channelsLoading]).toEqual([null, null, true]);
    await vi.waitFor(() => expect(bridge.callsOf('fetch_live_channels')).toHaveLength(1));
    chans.reject('Failed to fetch live streams');
    await c;
    expect(store().channelsFailure).toEqual({ playlistId: 'a', error: 'Failed to fetch live streams' });
    expect(store().seriesFailure).toBeNull();
  });

  it("the loading mark and failure are the latest fetch's; the list is the last answer's", async () => {
    const older = bridge.hold('fetch_vod');
    const newer = bridge.hold('fetch_vod');
    const a = store().fetchVod('a');
    const b = store().fetchVod('b');
    newer.reject('Failed to fetch VOD streams');
    await b;
    expect([store().vodsLoading, store().vodsFailure]).toEqual([false, { playlistId: 'b', error: 'Failed to fetch VOD streams' }]);
    older.resolve([mv('a1', 'a')]);
    await a;
    expect([store().vods, store().vodsLoadedFor]).toEqual([[mv('a1', 'a')], 'a']);
    expect(store().vodsFailure).toEqual({ playlistId: 'b', error: 'Failed to fetch VOD streams' });
  });

  it.each([
    ['fetchVod', 'fetch_vod', 'vods', 'vodsLoadedFor'],
    ['fetchSeries', 'fetch_series', 'series', 'seriesLoadedFor'],
  ] as const)('%s: a failure for another playlist keeps the old list and marker', async (action, cmd, list, marker) => {
    usePlaylistStore.setState({ [list]: [mv('m', 'a')], [marker]: 'a' });
    const held = bridge.hold(cmd);
    const pending = store()[action]('b');
    expect(store()[marker]).toBe('a');
    held.reject('Failed to fetch');
    await expect(pending).resolves.toBeUndefined();
    expect(store()[list]).toEqual([mv('m', 'a')]);
    expect(store()[marker]).toBe('a');
    expect(store()[list === 'vods' ? 'vodsFailure' : 'seriesFailure']).toEqual({ playlistId: 'b', error: 'Failed to fetch' });

    await store()[action]('a');
    expect(bridge.callsOf(cmd)).toEqual([{ playlistId: 'b' }]);
  });

  it('a movie fetch and a series fetch end on their own; of two movie fetches the last answer wins', async () => {
    const vodA = bridge.hold('fetch_vod');
    const vodB = bridge.hold('fetch_vod');
    const series = bridge.hold('fetch_series');
    const p1 = store().fetchVod('a');
    const p2 = store().fetchVod('b');
    const p3 = store().fetchSeries('a');
    series.resolve([]);
    await p3;
    expect([store().seriesLoading, store().vodsLoading]).toEqual([false, true]);
    vodB.resolve([mv('b1', 'b')]);
    await p2;
    vodA.resolve([mv('a1', 'a')]);
    await p1;
    expect(store().vods).toEqual([mv('a1', 'a')]);
    expect(store().vodsLoadedFor).toBe('a');
  });
});

describe('movie and series lists on their way', () => {
  it.each([
    ['fetchVod', 'fetch_vod', 'vods', 'movie'],
    ['fetchSeries', 'fetch_series', 'series', 'series'],
  ] as const)('%s hands each part of the list over as it arrives, then the whole list', async (action, cmd, list, kind) => {
    const held = bridge.hold(cmd);
    const pending = store()[action]('a');
    const [m1, m2, m3] = [mv('1', 'a'), mv('2', 'a'), mv('3', 'a')];
    expect(held.part([m1, m2])).toBe(true);
    held.part([m3]);
    held.resolve([m1, m2, m3]);
    await pending;
    expect(arrivals).toEqual([{ kind, parts: [[m1, m2], [m3]], landed: store()[list], dropped: false }]);
  });

  const removal = (id: string) => async () => {
    bridge.handlers.remove_playlist = () => null;
    await store().removePlaylist(id);
  };
  it.each<[string, boolean, (held: Held, pending: Promise<void>) => Promise<unknown>]>([
    ['a newer movie fetch', true, async () => {
      bridge.hold('fetch_vod');
      void store().fetchVod('b');
    }],
    ['its failure', true, async (held, pending) => {
      held.reject('Failed to fetch VOD streams');
      await pending;
    }],
    ['the removal of its playlist', true, removal('a')],
    ['the removal of another playlist', false, removal('b')],
    ['a series fetch', false, async () => {
      bridge.hold('fetch_series');
      void store().fetchSeries('a');
    }],
  ])('a movie list still arriving, after %s: dropped %s', async (_what, dropped, step) => {
    const held = bridge.hold('fetch_vod');
    const pending = store().fetchVod('a');
    held.part([mv('1', 'a')]);
    await step(held, pending);
    expect(arrivals[0]!.kind).toBe('movie');
    expect(arrivals[0]!.dropped).toBe(dropped);
  });
});

describe('fetchSeriesInfo and enrichVodMetadata', () => {
  it('returns the detail without storing it and passes failures on', async () => {
    bridge.handlers.fetch_series_info = () => ({ series: { id: 's', name: 'S', playlist_id: 'a', series_id: 7 }, seasons: {} });
    const detail = await store().fetchSeriesInfo('a', 7);
    expect(detail.series.series_id).toBe(7);
    expect(bridge.callsOf('fetch_series_info')).toEqual([{ playlistId: 'a', seriesId: 7 }]);
    bridge.handlers.fetch_series_info = () => {
      throw 'Series info only available for Xtream playlists';
    };
    await expect(store().fetchSeriesInfo('a', 7)).rejects.toBe('Series info only available for Xtream playlists');
  });

  it('replaces poster and backdrop only with non-empty values, leaving the movie list as it was', () => {
    const vods = [mv('m', 'a', { poster: 'p0', backdrop: 'b0' }), mv('n', 'a')];
    usePlaylistStore.setState({ vods });
    store().enrichVodMetadata('m', { poster: '', backdrop: 'b1' });
    store().enrichVodMetadata('n', { poster: 'p2' });
    store().enrichVodMetadata('n', { backdrop: 'b2' });
    expect(store().vods).toBe(vods);
    expect(store().vods.map((m) => withVodImages(m, store().vodImages)).map((m) => [m.poster, m.backdrop])).toEqual([
      ['p0', 'b1'],
      ['p2', 'b2'],
    ]);
  });
});
