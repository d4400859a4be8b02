// Live TV: the active playlist's channels by group, with a favourites pseudo-group, a name search,
// the channel grid and an in-page player. Once a channel plays the two left columns fold away;
// they come back over the player from a strip at the left edge, or for good with Back.
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router-dom';
import { useEpgStore } from '../stores/useEpgStore';
import { useFavoritesStore } from '../stores/useFavoritesStore';
import { usePlaylistStore } from '../stores/usePlaylistStore';
import type { Channel } from '../stores/types';
import CategoryPanel from './live/CategoryPanel';
import ChannelGrid from './live/ChannelGrid';
import {
  ALL_CATEGORY,
  channelFavoriteCount,
  FAVORITES_CATEGORY,
  favoriteChannels,
  favoriteFor,
  playableChannel,
  type LiveFavorite,
} from './live/channelLists';
import LivePlayer from './live/LivePlayer';
import { hasCollapsedPanelsEntry, pushCollapsedPanels } from './live/panelHistory';
import { ProgrammeTitles } from './live/programmeTitles';
import { useChannelIndex, useGroupCategories } from './live/useChannelIndex';
import './live/livetv.css';

export const OVERLAY_HIDE_MS = 400;

const nowAndNext = (guideChannelId: string) => useEpgStore.getState().getNowAndNext(guideChannelId);

const ignore = () => {};
const NO_CHANNELS: readonly Channel[] = [];
const NO_CATEGORIES: readonly string[] = [];

function autoPlayIdOf(state: unknown): string | null {
  if (state === null || typeof state !== 'object') return null;
  const id = (state as { autoPlayChannelId?: unknown }).autoPlayChannelId;
  return typeof id === 'string' && id !== '' ? id : null;
}

export default function LiveTvPage() {
  const location = useLocation();
  const [autoPlayId] = useState(() => autoPlayIdOf(location.state));

  const playlistsLoaded = usePlaylistStore((s) => s.playlistsLoaded);
  const activePlaylistId = usePlaylistStore((s) => s.activePlaylistId);
  const channels = usePlaylistStore((s) => s.channels);
  const channelsLoadedFor = usePlaylistStore((s) => s.channelsLoadedFor);
  const loading = usePlaylistStore((s) => s.channelsLoading);
  const preview = usePlaylistStore((s) => s.channelPreview);
  const failure = usePlaylistStore((s) => s.channelsFailure);
  const favorites = useFavoritesStore((s) => s.favorites) as LiveFavorite[];
  const programs = useEpgStore((s) => s.programs);

  const [category, setCategory] = useState(ALL_CATEGORY);
  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  const [selected, setSelected] = useState<Channel | null>(null);
  const [collapsed, setCollapsed] = useState(false);
  const [overlay, setOverlay] = useState(false);
  const collapsedRef = useRef(false);
  const selectedRef = useRef<Channel | null>(null);
  const hideTimer = useRef<number | undefined>(undefined);
  const rootRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (activePlaylistId) void usePlaylistStore.getState().fetchChannels(activePlaylistId);
  }, [activePlaylistId]);

  const index = useChannelIndex(channels);
  // A large list is indexed in the background after it arrives; until then the page goes on
  // showing what it showed while the list was on its way.
  const indexing = index === null;
  const lastPreview = useRef(preview);
  if (preview !== null || !indexing) lastPreview.current = preview;
  const overview = preview ?? (indexing && lastPreview.current?.playlistId === channelsLoadedFor ? lastPreview.current : null);
  // While the whole list is on its way, the first screen, the count and the categories come from
  // the playlist's overview (the first screen earlier still, from the first channels read; the
  // count and the categories once the list has been read); search and the other categories wait
  // for the list.
  const previewing = (loading || indexing) && overview !== null && overview.playlistId === activePlaylistId;
  const previewCategories = useGroupCategories(overview?.groups ?? null);
  // The page is drawn before the playlists are read and before the fetch begins: the list is not
  // known to be empty then.
  const failed = failure !== null && failure.playlistId === activePlaylistId;
  const notAskedYet = !playlistsLoaded || (activePlaylistId !== null && channelsLoadedFor !== activePlaylistId && !failed);
  const favoriteIds = useMemo(() => new Set(favorites.map((f) => f.id)), [favorites]);
  const inFavorites = category === FAVORITES_CATEGORY;
  const shown = useMemo(
    () => (inFavorites ? favoriteChannels(favorites, deferredSearch) : (index?.shown(category, deferredSearch) ?? NO_CHANNELS)),
    [inFavorites, favorites, index, category, deferredSearch],
  );
  // Titles are looked up for the drawn cards only, once per shown list and guide.
  const titles = useMemo(() => {
    void programs;
    return new ProgrammeTitles(nowAndNext);
  }, [shown, programs]);

  const selectChannel = useCallback((channel: Channel) => {
    const playable = playableChannel(channel, usePlaylistStore.getState().channels);
    selectedRef.current = playable;
    setSelected((prev) => (prev && prev.id === playable.id && prev.stream_url === playable.stream_url ? prev : playable));
    // Any choice folds the columns away, also one made over the player from the strip.
    window.clearTimeout(hideTimer.current);
    setOverlay(false);
    if (!collapsedRef.current) {
      collapsedRef.current = true;
      setCollapsed(true);
      pushCollapsedPanels();
    }
  }, []);

  const closePlayer = useCallback(() => {
    selectedRef.current = null;
    collapsedRef.current = false;
    setSelected(null);
    setCollapsed(false);
    setOverlay(false);
  }, []);

  const toggleFavorite = useCallback((channel: Channel) => {
    const store = useFavoritesStore.getState();
    if (store.isFavorite(channel.id)) store.removeFavorite(channel.id).catch(ignore);
    else store.addFavorite(favoriteFor(channel, usePlaylistStore.getState().activePlaylistId)).catch(ignore);
  }, []);

  useEffect(() => {
    if (!autoPlayId || channels.length === 0 || selectedRef.current) return;
    const match = channels.find((c) => c.id === autoPlayId);
    if (match) selectChannel(match);
  }, [autoPlayId, channels, selectChannel]);

  useEffect(() => {
    const onPop = () => {
      if (!collapsedRef.current) return;
      collapsedRef.current = false;
      setCollapsed(false);
      setOverlay(false);
    };
    window.addEventListener('popstate', onPop);
    return () => window.removeEventListener('popstate', onPop);
  }, []);

  // Escape brings the folded columns back as Back does: through the entry pushed when they
  // folded, so that the next Back leaves the page as before.
  useEffect(() => {
    if (!collapsed) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented || !collapsedRef.current) return;
      e.preventDefault();
      if (hasCollapsedPanelsEntry()) {
        window.history.back();
        return;
      }
      collapsedRef.current = false;
      setCollapsed(false);
      setOverlay(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [collapsed]);

  useEffect(() => () => window.clearTimeout(hideTimer.current), []);

  const cancelHide = () => window.clearTimeout(hideTimer.current);
  const showOverlay = () => {
    cancelHide();
    setOverlay(true);
  };
  const scheduleHide = () => {
    if (!collapsedRef.current) return;
    cancelHide();
    hideTimer.current = window.setTimeout(() => setOverlay(false), OVERLAY_HIDE_MS);
  };

  const onCategory = useCallback((c: string) => setCategory(c), []);
  const retry = () => {
    const id = usePlaylistStore.getState().activePlaylistId;
    if (id) void usePlaylistStore.getState().fetchChannels(id, true);
  };

  let grid;
  if (inFavorites && shown.length === 0) {
    grid = <GridMessage title="No favorites yet" detail="Tap ♡ on any channel to add it here." />;
  } else if (previewing && category === ALL_CATEGORY && deferredSearch === '' && overview.channels.length > 0) {
    grid = (
      <ChannelGrid
        channels={overview.channels}
        selectedId={selected?.id ?? null}
        favoriteIds={favoriteIds}
        titles={titles}
        allFavorites={false}
        resetKey={`${category}\n`}
        onSelect={selectChannel}
        onToggleFavorite={toggleFavorite}
      />
    );
  } else if (!inFavorites && (loading || indexing || notAskedYet)) {
    grid = <GridMessage title="Loading channels…" />;
  } else if (!inFavorites && failed) {
    grid = (
      <GridMessage title="Failed to load channels" detail={failure?.error}>
        <button type="button" className="btn-accent livetv-retry" onClick={retry}>
          Retry
        </button>
      </GridMessage>
    );
  } else if (shown.length === 0) {
    grid = <GridMessage title="No channels found" detail="The playlist loaded but contained no live channels." />;
  } else {
    grid = (
      <ChannelGrid
        channels={shown}
        selectedId={selected?.id ?? null}
        favoriteIds={favoriteIds}
        titles={titles}
        allFavorites={inFavorites}
        resetKey={`${category}\n${deferredSearch}`}
        onSelect={selectChannel}
        onToggleFavorite={toggleFavorite}
      />
    );
  }

  // A channel handed on to play (a favourite) that the active playlist does not hold, once its
  // list is here: said rather than silently selecting nothing.
  const handedOnMissing =
    autoPlayId !== null &&
    selected === null &&
    (activePlaylistId === null || (channelsLoadedFor === activePlaylistId && !channels.some((c) => c.id === autoPlayId)));
  const missingName = handedOnMissing ? favorites.find((f) => f.id === autoPlayId)?.name : undefined;

  const rootClass = `livetv-root${collapsed ? ' panels-collapsed' : ''}${collapsed && overlay ? ' panels-overlay' : ''}`;
  return (
    <div className={rootClass} ref={rootRef}>
      {collapsed && <div className="livetv-panels-trigger" onMouseEnter={showOverlay} />}
      <div className="livetv-left-panels" onMouseEnter={cancelHide} onMouseLeave={scheduleHide}>
        <CategoryPanel
          channelCount={previewing && overview.count !== null ? overview.count : channels.length}
          favoriteCount={channelFavoriteCount(favorites)}
          categories={previewing && previewCategories ? previewCategories : (index?.categories ?? NO_CATEGORIES)}
          selected={category}
          search={search}
          onSearch={setSearch}
          onSelect={onCategory}
        />
        <div className="livetv-grid-panel">
          {handedOnMissing && (
            <div className="livetv-missing-channel" role="status">
              {missingName ? `“${missingName}” is not in the active playlist.` : 'This channel is not in the active playlist.'}
            </div>
          )}
          {grid}
        </div>
      </div>
      <LivePlayer
        channel={selected}
        favorite={selected !== null && favoriteIds.has(selected.id)}
        nowAndNext={nowAndNext}
        fullscreenRoot={rootRef}
        onToggleFavorite={toggleFavorite}
        onClose={closePlayer}
      />
    </div>
  );
}

function GridMessage({ title, detail, children }: { title: string; detail?: string; children?: ReactNode }) {
  return (
    <div className="livetv-grid-message">
      <div className="livetv-grid-message-title">{title}</div>
      {detail !== undefined && detail !== '' && <div className="livetv-grid-message-detail">{detail}</div>}
      {children}
    </div>
  );
}
