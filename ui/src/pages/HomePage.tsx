// The index page: the banner of trending titles, the Favorites / Movies / Series tabs, Continue
// Watching and the category rows of the active playlist's catalogue.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import ContinueWatchingCard from '../components/rows/ContinueWatchingCard';
import HeroBanner, { type BannerItem } from '../components/rows/HeroBanner';
import HomeRowCard from '../components/rows/HomeRowCard';
import HorizontalRow from '../components/rows/HorizontalRow';
import LoadFailed from '../components/LoadFailed';
import { posterForResumeKey } from '../components/rows/rowLogic';
import { invoke } from '../lib/bridge';
import { displayTitle } from '../lib/titles/cleanTitle';
import type { CategoryRow } from '../lib/titles/grouping';
import { TRENDING_ROW } from '../lib/titles/grouping';
import { topRated, trendingRow } from '../lib/titles/trending';
import { useDerivedCatalogue, useTitleIndex } from '../lib/titles/useDerivedCatalogue';
import type { TmdbDetails, TmdbItem } from '../lib/tmdbTypes';
import { useFavoritesStore } from '../stores/useFavoritesStore';
import { useActiveListFailure, usePlaylistStore, withVodImages } from '../stores/usePlaylistStore';
import { useResumeStore } from '../stores/useResumeStore';
import type { FavoriteItem, ResumeEntry } from '../stores/types';

export type HomeTab = 'favorites' | 'movies' | 'series';

const ROW_CARDS = 10;
const CONTINUE_CARDS = 20;

type RowItem = BannerItem & { _versions?: unknown[] };

// A rating for ordering the best-rated: blank and unreadable texts read as NaN, which counts as 0
// there as no rating does.
const quickRating = (rating: string | null | undefined) => (typeof rating === 'string' ? Number(rating) : null);

export default function HomePage() {
  const navigate = useNavigate();
  const activePlaylistId = usePlaylistStore((s) => s.activePlaylistId);
  const vods = usePlaylistStore((s) => s.vods);
  const series = usePlaylistStore((s) => s.series);
  const vodsLoading = usePlaylistStore((s) => s.vodsLoading);
  const seriesLoading = usePlaylistStore((s) => s.seriesLoading);
  const vodsFailure = useActiveListFailure('vods');
  const seriesFailure = useActiveListFailure('series');
  const vodImages = usePlaylistStore((s) => s.vodImages);
  const entries = useResumeStore((s) => s.entries);
  const favorites = useFavoritesStore((s) => s.favorites);

  const [tab, setTab] = useState<HomeTab>('movies');
  const [trendingMovies, setTrendingMovies] = useState<TmdbItem[]>([]);
  const [trendingSeries, setTrendingSeries] = useState<TmdbItem[]>([]);
  const [resumePosters, setResumePosters] = useState<ReadonlyMap<string, string>>(new Map());
  const tried = useRef(new Set<string>());
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The playlist whose movie and series fetches have ended (they never reject).
  const [vodsSettledFor, setVodsSettledFor] = useState<string | null>(null);
  const [seriesSettledFor, setSeriesSettledFor] = useState<string | null>(null);
  useEffect(() => {
    if (!activePlaylistId) return;
    const id = activePlaylistId;
    const store = usePlaylistStore.getState();
    void store.fetchVod(id).then(() => mounted.current && setVodsSettledFor(id));
    void store.fetchSeries(id).then(() => mounted.current && setSeriesSettledFor(id));
  }, [activePlaylistId]);

  useEffect(() => {
    const load = () => void useResumeStore.getState().loadResumeEntries();
    load();
    const onVisible = () => {
      if (document.visibilityState === 'visible') load();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => document.removeEventListener('visibilitychange', onVisible);
  }, []);

  useEffect(() => {
    const ask = (mediaType: string, set: (items: TmdbItem[]) => void) =>
      invoke<TmdbItem[]>('fetch_tmdb_trending', { mediaType }).then(
        (items) => {
          if (mounted.current && Array.isArray(items)) set(items);
        },
        () => {},
      );
    void ask('movie', setTrendingMovies);
    void ask('tv', setTrendingSeries);
  }, []);

  // The series rows are not drawn on the Movies tab the page opens on: the series list waits
  // until the movies are derived rather than sharing the page's time with them.
  const movies = useDerivedCatalogue(vods, 'movie');
  const shows = useDerivedCatalogue(series, 'series', tab === 'series' || (!vodsLoading && movies !== null));
  const movieIndex = useTitleIndex(movies, trendingMovies.length > 0);
  const showIndex = useTitleIndex(shows, trendingSeries.length > 0);

  // Without trending titles the first row needs only the ratings, so it is drawn while the rest
  // of the catalogue is still being derived.
  const movieTopRated = useMemo(() => (trendingMovies.length === 0 ? topRated(vods, (i) => quickRating(vods[i]!.rating)) : []), [vods, trendingMovies]);
  const seriesTopRated = useMemo(() => (trendingSeries.length === 0 ? topRated(series, (i) => quickRating(series[i]!.rating)) : []), [series, trendingSeries]);
  const movieTrending = useMemo(
    () => (trendingMovies.length === 0 ? movieTopRated : movies && movieIndex ? trendingRow(trendingMovies, { items: movies.items, index: movieIndex }, 'movie') : []),
    [movies, movieIndex, trendingMovies, movieTopRated],
  );
  const seriesTrending = useMemo(
    () => (trendingSeries.length === 0 ? seriesTopRated : shows && showIndex ? trendingRow(trendingSeries, { items: shows.items, index: showIndex }, 'series') : []),
    [shows, showIndex, trendingSeries, seriesTopRated],
  );
  // With trending titles the rows wait for the title index, so that they come in their order.
  const moviesReady = movies !== null && (trendingMovies.length === 0 || movieIndex !== null);
  const showsReady = shows !== null && (trendingSeries.length === 0 || showIndex !== null);
  const movieRows = useMemo(() => {
    const first = { title: TRENDING_ROW, items: movieTrending as never[] };
    return movies && moviesReady ? movies.rowHeads(first, ROW_CARDS) : movieTrending.length > 0 ? [first] : null;
  }, [movies, moviesReady, movieTrending]) as CategoryRow<RowItem>[] | null;
  const seriesRows = useMemo(() => {
    const first = { title: TRENDING_ROW, items: seriesTrending as never[] };
    return shows && showsReady ? shows.rowHeads(first, ROW_CARDS) : seriesTrending.length > 0 ? [first] : null;
  }, [shows, showsReady, seriesTrending]) as CategoryRow<RowItem>[] | null;
  // The banner waits for its list to settle, so it is not built over a list about to change.
  const bannerSettled = (tab === 'series' ? seriesSettledFor : vodsSettledFor) === activePlaylistId;
  const bannerItems = bannerSettled ? ((tab === 'series' ? seriesTrending : movieTrending).slice(0, 5) as BannerItem[]) : [];

  const cardPosters = useMemo(() => {
    const out = new Map<string, string | null>();
    for (const e of entries.slice(0, CONTINUE_CARDS)) out.set(e.key, posterForResumeKey(e.key, vods, series));
    return out;
  }, [entries, vods, series]);

  useEffect(() => {
    for (const e of entries.slice(0, CONTINUE_CARDS)) {
      if (tried.current.has(e.key) || cardPosters.get(e.key)) continue;
      tried.current.add(e.key);
      const key = e.key;
      invoke<TmdbDetails>('fetch_tmdb', {
        title: displayTitle(e.title),
        year: null,
        mediaType: key.includes(':series:') ? 'tv' : 'movie',
      }).then(
        (d) => {
          const url = d?.posterUrl;
          if (url && mounted.current) setResumePosters((m) => new Map(m).set(key, url));
        },
        () => {},
      );
    }
  }, [entries, cardPosters]);

  if (!activePlaylistId) {
    return (
      <div className="home-empty">
        <div className="home-empty-icon">📡</div>
        <h2 className="home-empty-title">No playlist added yet</h2>
        <p className="home-empty-text">Add an Xtream, M3U, or Stalker playlist to get started</p>
        <button type="button" className="go-settings-btn" onClick={() => navigate('/settings')}>
          Go to Settings
        </button>
      </div>
    );
  }

  const posterOf = (e: ResumeEntry) => cardPosters.get(e.key) || resumePosters.get(e.key) || e.poster_url || null;

  const openFavorite = (f: FavoriteItem) => {
    if (f.type === 'series') navigate('/series', { state: { preSelectedId: f.id } });
    else if (f.type === 'vod') navigate('/vod', { state: { preSelectedId: f.id } });
    else navigate('/live', { state: { autoPlayChannelId: f.id } });
  };

  const catalogueTab = (kind: 'movie' | 'series') => {
    const rows = kind === 'movie' ? movieRows : seriesRows;
    const list = kind === 'movie' ? vods : series;
    const loading = kind === 'movie' ? vodsLoading : seriesLoading;
    const failure = kind === 'movie' ? vodsFailure : seriesFailure;
    const route = kind === 'movie' ? '/vod' : '/series';
    const filled = rows?.filter((r) => r.items.length > 0) ?? [];
    if ((loading && list.length === 0) || (!rows && list.length > 0)) {
      return <p className="home-note">{kind === 'movie' ? 'Loading movies…' : 'Loading series…'}</p>;
    }
    if (failure) {
      return <LoadFailed title={kind === 'movie' ? 'Failed to load movies' : 'Failed to load series'} error={failure.error} onRetry={failure.retry} />;
    }
    if (filled.length === 0) {
      return (
        <p className="home-note">
          {kind === 'movie' ? 'No movies loaded. Add a playlist in Settings.' : 'No series loaded. Add a playlist in Settings.'}
        </p>
      );
    }
    return filled.map((row) => (
      <HorizontalRow key={row.title} title={row.title} onSeeAll={() => navigate(route, { state: { category: row.title } })}>
        {row.items.slice(0, ROW_CARDS).map((item) => {
          const shown = kind === 'movie' ? withVodImages(item, vodImages) : item;
          return (
            <HomeRowCard
              key={item.id}
              poster={shown.poster}
              name={item.name}
              rating={item.rating}
              versions={item._versions?.length ?? 1}
              onClick={() => navigate(route, { state: { preSelectedItem: item } })}
            />
          );
        })}
      </HorizontalRow>
    ));
  };

  return (
    <div className="home-page">
      {bannerItems.length > 0 && <HeroBanner items={bannerItems} />}
      <div className="home-tabs" role="tablist">
        {(['favorites', 'movies', 'series'] as const).map((t) => (
          <button
            key={t}
            type="button"
            role="tab"
            aria-selected={tab === t}
            className={`home-tab${tab === t ? ' active' : ''}`}
            onClick={() => setTab(t)}
          >
            {t === 'favorites' ? 'Favorites' : t === 'movies' ? 'Movies' : 'Series'}
          </button>
        ))}
      </div>
      {entries.length > 0 && (
        <HorizontalRow title="Continue Watching">
          {entries.slice(0, CONTINUE_CARDS).map((e) => {
            const poster = posterOf(e);
            return (
              <ContinueWatchingCard
                key={e.key}
                entry={e}
                poster={poster}
                onClick={() =>
                  navigate('/player', {
                    state: { url: e.stream_url, title: e.title, live: false, resumeKey: e.key, posterUrl: poster },
                  })
                }
                onDismiss={() => void useResumeStore.getState().clearEntry(e.key).catch(() => {})}
              />
            );
          })}
        </HorizontalRow>
      )}
      {tab === 'favorites' &&
        (favorites.length === 0 ? (
          <p className="home-note">Nothing in your list yet. Browse Movies or Series and add items.</p>
        ) : (
          <HorizontalRow title="My List" onSeeAll={() => navigate('/mylist')}>
            {favorites.map((f) => (
              <HomeRowCard key={f.id} poster={f.poster} name={f.name} onClick={() => openFavorite(f)} />
            ))}
          </HorizontalRow>
        ))}
      {tab === 'movies' && catalogueTab('movie')}
      {tab === 'series' && catalogueTab('series')}
    </div>
  );
}
