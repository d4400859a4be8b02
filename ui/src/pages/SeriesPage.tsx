// Series: the active playlist's series in category rows, and a detail view with versions, seasons,
// episode cards dressed from the movie database's season data, similar series, and the way to the
// player with everything it needs to go on to the next episode.
//
// Answers that arrive after the user opened another series or season are dropped; a season's
// episodes are asked of the movie database once per series and season.
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { ownFavorite, toggleFavorite } from '../components/posterCard';
import { displayTitle } from '../lib/titles/cleanTitle';
import { TRENDING_ROW, type CategoryRow, type Grouped, type Version } from '../lib/titles/grouping';
import { useDerivedCatalogue, useTitleIndex } from '../lib/titles/useDerivedCatalogue';
import { useFavoritesStore } from '../stores/useFavoritesStore';
import { useActiveListFailure, usePlaylistStore } from '../stores/usePlaylistStore';
import type { SeriesDetail as SeriesDetailRecord, SeriesItem } from '../stores/types';
import { genreCategoriesOf, isPlaceholder, matchTitles, provisionalTopRatedRow, SIMILAR_LIMIT, similarByGenre, topRatedRow, undressed } from './vod/catalogueView';
import CatalogueRows from './vod/CatalogueRows';
import { Latest } from './vod/latest';
import { fetchTmdb, fetchTmdbSeason, fetchTmdbSimilar, type TmdbEpisode, type TmdbItem } from './vod/metadata';
import type { SimilarCard } from './vod/MovieDetail';
import { episodePlayerState } from './vod/playerState';
import { SeriesRowCard } from './vod/RowCards';
import SeriesDetail from './vod/SeriesDetail';
import { episodeMap, firstSeasonKey, SeasonCache } from './vod/seriesDetail';
import { useContentScroll, useHandedOver, useRowSource, useTrending } from './vod/useCatalogue';
import '../styles/vod.css';

type RowItem = SeriesItem & { _versions?: Version<SeriesItem>[]; _region?: string };

const ignore = () => {};
const NO_EPISODES: ReadonlyMap<number, TmdbEpisode> = new Map();

const hasSeriesId = (item: { series_id?: unknown }) => item.series_id !== null && item.series_id !== undefined && item.series_id !== 0;

export default function SeriesPage() {
  const navigate = useNavigate();
  const activePlaylistId = usePlaylistStore((s) => s.activePlaylistId);
  const series = usePlaylistStore((s) => s.series);
  const seriesLoading = usePlaylistStore((s) => s.seriesLoading);
  const failure = useActiveListFailure('series');
  const favorites = useFavoritesStore((s) => s.favorites);

  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  const [detail, setDetail] = useState<SeriesDetailRecord | null>(null);
  const [versions, setVersions] = useState<Version<SeriesItem>[]>([]);
  const [versionLabel, setVersionLabel] = useState('Default');
  const [season, setSeason] = useState('1');
  const [detailLoading, setDetailLoading] = useState(false);
  const [tmdbId, setTmdbId] = useState<number | null>(null);
  const [similar, setSimilar] = useState<TmdbItem[]>([]);
  const [episodes, setEpisodes] = useState<ReadonlyMap<number, TmdbEpisode>>(NO_EPISODES);
  const [byGenre, setByGenre] = useState<{ forId: string; items: SeriesItem[] } | null>(null);
  const opens = useRef(new Latest()).current;
  const seasonAsks = useRef(new Latest()).current;
  const seasons = useRef(new SeasonCache(fetchTmdbSeason)).current;
  const scroll = useContentScroll();

  const trending = useTrending('tv');
  const derived = useDerivedCatalogue(series, 'series');
  const index = useTitleIndex(derived, trending.length > 0 || similar.length > 0);
  const source = useRowSource(derived, deferredSearch, 'series');

  useEffect(() => {
    if (activePlaylistId) void usePlaylistStore.getState().fetchSeries(activePlaylistId);
  }, [activePlaylistId]);

  useEffect(
    () => () => {
      opens.drop();
      seasonAsks.drop();
    },
    [opens, seasonAsks],
  );

  const rows = useMemo<CategoryRow<RowItem>[]>(() => {
    if (!source || !derived || (trending.length > 0 && !index)) {
      // The first row from the ratings alone while the list is derived (not for a search or the
      // movie database's trending titles, which need the derivation).
      const first = deferredSearch === '' && trending.length === 0 ? provisionalTopRatedRow(series) : null;
      return first && first.items.length > 0 ? [first as CategoryRow<RowItem>] : [];
    }
    const first: CategoryRow<RowItem> =
      trending.length > 0 && index ? { title: TRENDING_ROW, items: undressed(matchTitles(trending, derived.items, index, 'series'), derived.items) } : topRatedRow(source.grouped);
    return source.rows(first as CategoryRow<Grouped<SeriesItem>>) as CategoryRow<RowItem>[];
  }, [source, derived, index, trending, deferredSearch, series]);

  const openSeriesDetail = useCallback(
    async (item: RowItem, versionSwitch: boolean) => {
      const playlistId = usePlaylistStore.getState().activePlaylistId;
      if (!playlistId || !hasSeriesId(item)) return;
      const ticket = opens.next();
      setDetailLoading(true);
      setSimilar([]);
      let opened: SeriesDetailRecord;
      try {
        opened = await usePlaylistStore.getState().fetchSeriesInfo(playlistId, item.series_id as number);
      } catch {
        if (opens.isCurrent(ticket)) setDetailLoading(false);
        return;
      }
      if (!opens.isCurrent(ticket)) return;
      setDetail(opened);
      if (!versionSwitch) {
        const own = Array.isArray(item._versions) && item._versions.length > 0 ? item._versions : [{ ...item, _region: 'Default' }];
        setVersions(own);
        setVersionLabel(typeof item._region === 'string' ? item._region : 'Default');
      }
      setSeason(firstSeasonKey(opened.seasons));
      // The previous series' movie-database data goes with it.
      setTmdbId(null);
      setEpisodes(NO_EPISODES);
      setByGenre(null);
      scroll.toTop();
      setDetailLoading(false);

      const record = opened.series;
      try {
        const found = await fetchTmdb(displayTitle(record.name), typeof record.year === 'string' ? record.year : null, 'tv');
        if (!opens.isCurrent(ticket)) return;
        setTmdbId(found.tmdbId);
        const list = await fetchTmdbSimilar(found.tmdbId, 'tv');
        if (opens.isCurrent(ticket) && Array.isArray(list)) setSimilar(list);
      } catch {
        // the provider's episodes and the genre fallback stand
      }
    },
    [opens, scroll],
  );

  // The chosen season's episodes from the movie database, once the series is known there.
  useEffect(() => {
    if (tmdbId === null) return;
    const ticket = seasonAsks.next();
    setEpisodes(NO_EPISODES);
    seasons
      .get(tmdbId, season)
      .then((list) => {
        if (seasonAsks.isCurrent(ticket) && Array.isArray(list)) setEpisodes(episodeMap(list));
      })
      .catch(ignore);
  }, [tmdbId, season, seasons, seasonAsks]);

  const openedFromRoute = useHandedOver<RowItem>(series, (item) => void openSeriesDetail(item, false));

  const matchedSimilar = useMemo<SeriesItem[]>(() => {
    if (!detail || !derived || !index || similar.length === 0) return [];
    return (matchTitles(similar, derived.items, index, 'series', detail.series.id).filter((m) => !isPlaceholder(m)) as SeriesItem[]).slice(0, SIMILAR_LIMIT);
  }, [detail, derived, index, similar]);

  // Without matched similar series, the genre fallback.
  useEffect(() => {
    if (!detail || matchedSimilar.length > 0) return;
    let alive = true;
    const open = detail.series;
    genreCategoriesOf(series).then((cats) => {
      if (alive) setByGenre({ forId: open.id, items: similarByGenre(series, cats, open) });
    });
    return () => {
      alive = false;
    };
  }, [detail, matchedSimilar, series]);

  const similarCards: SimilarCard[] =
    matchedSimilar.length > 0 ? matchedSimilar : byGenre && detail && byGenre.forId === detail.series.id ? byGenre.items : [];

  const closeDetail = () => {
    if (openedFromRoute) {
      navigate(-1);
      return;
    }
    opens.drop();
    seasonAsks.drop();
    setDetailLoading(false);
    setDetail(null);
    setTmdbId(null);
    setEpisodes(NO_EPISODES);
    setSimilar([]);
    setByGenre(null);
  };

  if (detail) {
    const record = detail.series;
    const favorite = favorites.some((f) => f.id === record.id);
    return (
      <div className="vod-screen" ref={scroll.root}>
        <SeriesDetail
          detail={detail}
          versions={versions}
          versionLabel={versionLabel}
          season={season}
          episodes={episodes}
          favorite={favorite}
          similar={similarCards}
          onBack={closeDetail}
          onVersion={(label) => {
            const version = versions.find((v) => v._region === label);
            if (!version) return;
            setVersionLabel(label);
            void openSeriesDetail(version, true);
          }}
          onSeason={setSeason}
          onToggleFavorite={() => toggleFavorite(ownFavorite(record, 'series'))}
          onPlay={(ep) => navigate('/player', { state: episodePlayerState(detail, ep) })}
          onOpenSimilar={(item) => void openSeriesDetail(item as RowItem, false)}
        />
      </div>
    );
  }

  const loading = seriesLoading || detailLoading || (series.length > 0 && rows.length === 0);
  return (
    <div className="vod-screen" ref={scroll.root}>
      <CatalogueRows
        title="Series"
        searchPlaceholder="Search series…"
        search={search}
        onSearch={setSearch}
        loading={loading}
        failed={failure && { title: 'Failed to load series', ...failure }}
        loadingText="Loading…"
        rows={rows}
        keyOf={(item, i) => `${item.id}-${i}`}
        card={(item) => <SeriesRowCard item={item} onOpen={() => void openSeriesDetail(item, false)} />}
      />
    </div>
  );
}
