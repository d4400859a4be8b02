// Playlists, the active playlist and one cached catalogue per kind (channels, movies, series).
//
// Every action that awaits a command applies its result to the state current when the answer
// arrives (get() after the await), never to a copy taken before the call. Each catalogue list
// has its own loading mark and failure, and the adds have their own busy mark: an add that fails
// says so to its form only (the action rejects), and a failed load is shown by the page that
// needed that list, never by another page or form.
//
// Channels come in steps: while fetch_live_overview reads the provider's list, the backend sends
// the first channels in the "live-first-channels" event as soon as they are parsed; the overview
// then answers the count, the groups and the same first channels (channelPreview, for the Live
// TV page's first screen); then fetch_live_channels the whole list, which can take seconds to
// reach the page on large playlists.
import { create } from 'zustand';
import { errorText, invoke, listen, type UnlistenFn } from '../lib/bridge';
import { markMoment } from '../lib/marks';
import { arrivingList, type ArrivingList } from '../lib/titles/catalogue';
import type { Channel, Movie, Playlist, SeriesDetail, SeriesItem } from './types';

// A catalogue load that failed: the playlist it was for and the command's text.
export interface LoadFailure {
  playlistId: string;
  error: string;
}

// The first screen of a playlist's channels while the whole list is on its way.
export interface ChannelPreview {
  playlistId: string;
  // null until the whole list has been read.
  count: number | null;
  // Each channel's group_title once, in list order; null until the whole list has been read.
  groups: (string | null)[] | null;
  // The first channels of the list, in its order.
  channels: Channel[];
}

// The backend's event with the first channels of the list a fetch_live_overview is reading.
export const FIRST_CHANNELS_EVENT = 'live-first-channels';
interface FirstChannels {
  playlistId: string;
  channels: Channel[];
}

// Enough channels to fill the Live TV grid on a large screen.
export const PREVIEW_CHANNELS = 120;

export interface PlaylistState {
  playlists: Playlist[];
  activePlaylistId: string | null;
  channels: Channel[];
  channelPreview: ChannelPreview | null;
  vods: Movie[];
  series: SeriesItem[];
  playlistsLoaded: boolean;
  channelsLoadedFor: string | null;
  vodsLoadedFor: string | null;
  seriesLoadedFor: string | null;
  // Whether a fetch of the list is under way (any number of them).
  channelsLoading: boolean;
  vodsLoading: boolean;
  seriesLoading: boolean;
  // The last fetch of the list that ended, when it failed; cleared when the next one starts.
  channelsFailure: LoadFailure | null;
  vodsFailure: LoadFailure | null;
  seriesFailure: LoadFailure | null;
  // Whether an add is under way; its failure goes to its caller only.
  adding: boolean;
  // Images found for movies after the list was fetched, by movie id. Kept apart from `vods` so
  // that enriching one movie does not make every reader of the list derive it again.
  vodImages: Readonly<Record<string, VodImages>>;
}

export interface VodImages {
  poster?: string | null;
  backdrop?: string | null;
}

// A movie with the images found for it later, if any.
export function withVodImages<T extends { id: string; poster?: string | null; backdrop?: string | null }>(
  movie: T,
  images: Readonly<Record<string, VodImages>>,
): T {
  const found = images[movie.id];
  if (!found) return movie;
  return { ...movie, poster: found.poster || movie.poster, backdrop: found.backdrop || movie.backdrop };
}

export interface PlaylistActions {
  loadPlaylists(): Promise<void>;
  addXtream(name: string, url: string, username: string, password: string): Promise<void>;
  addM3u(name: string, url: string): Promise<void>;
  addStalker(name: string, url: string, mac: string): Promise<void>;
  updatePlaylist(id: string, name?: string | null, url?: string | null, expiry?: string | null): Promise<void>;
  refreshPlaylistExpiry(id: string): Promise<void>;
  removePlaylist(id: string): Promise<void>;
  setActivePlaylist(id: string): void;
  fetchChannels(playlistId: string, force?: boolean): Promise<void>;
  fetchVod(playlistId: string): Promise<void>;
  fetchSeries(playlistId: string): Promise<void>;
  fetchSeriesInfo(playlistId: string, seriesId: number): Promise<SeriesDetail>;
  enrichVodMetadata(movieId: string, images: { poster?: string | null; backdrop?: string | null }): void;
}

export const initialPlaylistState: PlaylistState = {
  playlists: [],
  activePlaylistId: null,
  channels: [],
  channelPreview: null,
  vods: [],
  series: [],
  playlistsLoaded: false,
  channelsLoadedFor: null,
  vodsLoadedFor: null,
  seriesLoadedFor: null,
  channelsLoading: false,
  vodsLoading: false,
  seriesLoading: false,
  channelsFailure: null,
  vodsFailure: null,
  seriesFailure: null,
  adding: false,
  vodImages: {},
};

function replaced(list: Playlist[], record: Playlist): Playlist[] {
  return list.map((p) => (p.id === record.id ? record : p));
}

type ListKind = 'channels' | 'vods' | 'series';
const LOADING = { channels: 'channelsLoading', vods: 'vodsLoading', series: 'seriesLoading' } as const;
const FAILURE = { channels: 'channelsFailure', vods: 'vodsFailure', series: 'seriesFailure' } as const;

export const usePlaylistStore = create<PlaylistState & PlaylistActions>()((set, get) => {
  // The latest fetch of each list: its loading mark and failure are that fetch's (the list itself
  // is the last answer's, whichever fetch gave it), and a channel overview or first channels
  // answering after a newer channel fetch began are dropped.
  const latest: Record<ListKind, number> = { channels: 0, vods: 0, series: 0 };
  // Adds under way: the busy mark stays set until the last one ends.
  let addsRunning = 0;
  // The movie and series lists on their way, worked on as they arrive: the latest fetch's only.
  const onTheWay: Partial<Record<'vods' | 'series', { playlistId: string; list: ArrivingList }>> = {};
  function dropArriving(list: 'vods' | 'series', playlistId?: string): void {
    const way = onTheWay[list];
    if (!way || (playlistId !== undefined && way.playlistId !== playlistId)) return;
    way.list.drop();
    delete onTheWay[list];
  }

  function loadBegan(kind: ListKind): [number, Partial<PlaylistState>] {
    return [++latest[kind], { [LOADING[kind]]: true, [FAILURE[kind]]: null }];
  }
  function loadEnded(kind: ListKind, request: number, playlistId: string, error: string | null): Partial<PlaylistState> {
    if (request !== latest[kind]) return {};
    return { [LOADING[kind]]: false, [FAILURE[kind]]: error === null ? null : { playlistId, error } };
  }

  // The first channels of the latest fetch, from the backend's event, while its overview is
  // still reading the list. Subscribed before the overview's call (the shell takes both in
  // order, so no event is missed); answers the subscription's end, or nothing when it failed.
  function listenFirstChannels(request: number, playlistId: string): Promise<UnlistenFn | null> {
    return listen<FirstChannels>(FIRST_CHANNELS_EVENT, ({ payload }) => {
      if (request !== latest.channels || payload === null || typeof payload !== 'object') return;
      if (payload.playlistId !== playlistId || !Array.isArray(payload.channels)) return;
      if (!get().channelsLoading || get().channelPreview) return;
      set({ channelPreview: { playlistId, count: null, groups: null, channels: payload.channels } });
    }).catch(() => null);
  }

  async function add(cmd: string, args: Record<string, unknown>): Promise<void> {
    addsRunning++;
    set({ adding: true });
    let record: Playlist;
    try {
      record = await invoke<Playlist>(cmd, args);
    } catch (e) {
      set({ adding: --addsRunning > 0 });
      throw errorText(e);
    }
    const { playlists, activePlaylistId } = get();
    set({
      playlists: [...playlists, record],
      adding: --addsRunning > 0,
      activePlaylistId: activePlaylistId ?? record.id,
    });
  }

  // Movies and series: only another playlist id fetches again, and the marker is left as it was
  // while the fetch runs, so a failure keeps the previous playlist's list and marker.
  async function fetchList<K extends 'vods' | 'series'>(playlistId: string, cmd: string, list: K, marker: 'vodsLoadedFor' | 'seriesLoadedFor'): Promise<void> {
    if (get()[marker] === playlistId) return;
    const [request, began] = loadBegan(list);
    set(began);
    dropArriving(list);
    const arriving = arrivingList(list === 'vods' ? 'movie' : 'series');
    onTheWay[list] = { playlistId, list: arriving };
    try {
      markMoment(`${cmd} asked`);
      const items = await invoke<PlaylistState[K]>(cmd, { playlistId }, (part) => arriving.take(part));
      markMoment(`${cmd} decoded`);
      arriving.landed(items);
      set({ [list]: items, [marker]: playlistId, ...loadEnded(list, request, playlistId, null) } as Partial<PlaylistState>);
    } catch (e) {
      arriving.drop();
      set(loadEnded(list, request, playlistId, errorText(e)));
    } finally {
      if (onTheWay[list]?.list === arriving) delete onTheWay[list];
    }
  }

  return {
    ...initialPlaylistState,

    async loadPlaylists() {
      let list: Playlist[];
      try {
        list = await invoke<Playlist[]>('list_playlists');
      } catch {
        set({ playlistsLoaded: true });
        return;
      }
      set({ playlists: list, playlistsLoaded: true });
      const first = list[0];
      if (first && get().activePlaylistId === null) set({ activePlaylistId: first.id });
    },

    addXtream: (name, url, username, password) => add('add_xtream_playlist', { name, url, username, password }),
    addM3u: (name, url) => add('add_m3u_playlist', { name, url }),
    addStalker: (name, url, mac) => add('add_stalker_playlist', { name, url, mac }),

    async updatePlaylist(id, name, url, expiry) {
      const record = await invoke<Playlist>('update_playlist', { id, name, url, expiry });
      set({ playlists: replaced(get().playlists, record) });
    },

    async refreshPlaylistExpiry(id) {
      const record = await invoke<Playlist>('refresh_playlist_expiry', { id });
      set({ playlists: replaced(get().playlists, record) });
    },

    async removePlaylist(id) {
      await invoke<null>('remove_playlist', { id });
      dropArriving('vods', id);
      dropArriving('series', id);
      const s = get();
      const clear = (v: string | null) => (v === id ? null : v);
      // The removed playlist's catalogue goes with it, so no page keeps showing its titles.
      set({
        playlists: s.playlists.filter((p) => p.id !== id),
        activePlaylistId: clear(s.activePlaylistId),
        channelsLoadedFor: clear(s.channelsLoadedFor),
        vodsLoadedFor: clear(s.vodsLoadedFor),
        seriesLoadedFor: clear(s.seriesLoadedFor),
        ...(s.channelsLoadedFor === id ? { channels: [] } : {}),
        ...(s.vodsLoadedFor === id ? { vods: [], vodImages: {} } : {}),
        ...(s.seriesLoadedFor === id ? { series: [] } : {}),
      });
    },

    setActivePlaylist(id) {
      set({ activePlaylistId: id });
    },

    async fetchChannels(playlistId, force = false) {
      if (!force && get().channelsLoadedFor === playlistId) return;
      // The marker is cleared while the fetch runs, so a failure leaves nothing marked as held
      // and the next call fetches again.
      const [request, began] = loadBegan('channels');
      set({ ...began, channelsLoadedFor: null, channelPreview: null });
      const firstChannels = listenFirstChannels(request, playlistId);
      try {
        const overview = await invoke<Omit<ChannelPreview, 'playlistId'>>('fetch_live_overview', {
          playlistId,
          limit: PREVIEW_CHANNELS,
        });
        if (request === latest.channels && get().channelsLoading) set({ channelPreview: { ...overview, playlistId } });
      } catch {
        // The whole list's fetch answers the error, if there is one.
      }
      void firstChannels.then((stop) => stop?.().catch(() => {}));
      try {
        const channels = await invoke<Channel[]>('fetch_live_channels', { playlistId });
        markMoment('fetch_live_channels decoded');
        set({ channels, channelsLoadedFor: playlistId, channelPreview: null, ...loadEnded('channels', request, playlistId, null) });
      } catch (e) {
        set({ channelPreview: null, ...loadEnded('channels', request, playlistId, errorText(e)) });
      }
    },

    fetchVod: (playlistId) => fetchList(playlistId, 'fetch_vod', 'vods', 'vodsLoadedFor'),
    fetchSeries: (playlistId) => fetchList(playlistId, 'fetch_series', 'series', 'seriesLoadedFor'),

    fetchSeriesInfo(playlistId, seriesId) {
      return invoke<SeriesDetail>('fetch_series_info', { playlistId, seriesId });
    },

    enrichVodMetadata(movieId, { poster, backdrop }) {
      const images = get().vodImages;
      const had = images[movieId] ?? {};
      set({
        vodImages: {
          ...images,
          [movieId]: { poster: poster ? poster : had.poster, backdrop: backdrop ? backdrop : had.backdrop },
        },
      });
    },
  };
});

// The active playlist's failed load of movies or series, with the retry that asks again; null
// while none failed (or it is loading again).
export function useActiveListFailure(kind: 'vods' | 'series'): { error: string; retry(): void } | null {
  const activePlaylistId = usePlaylistStore((s) => s.activePlaylistId);
  const failure = usePlaylistStore((s) => (kind === 'vods' ? s.vodsFailure : s.seriesFailure));
  if (failure === null || failure.playlistId !== activePlaylistId) return null;
  const { playlistId } = failure;
  const retry = () => {
    const store = usePlaylistStore.getState();
    void (kind === 'vods' ? store.fetchVod(playlistId) : store.fetchSeries(playlistId));
  };
  return { error: failure.error, retry };
}
