// Movies: the active playlist's movies in category rows, one category as a grid, and a detail view
// enriched from the movie database (or OMDb when that fails) with versions, cast, similar titles,
// the trailer and the way to the player.
//
// Answers that arrive after the user opened another movie are dropped, and so is everything that
// arrives after the page was left.
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { ownFavorite, toggleFavorite } from '../components/posterCard';
import { openExternal } from '../lib/bridge';
import { displayTitle } from '../lib/titles/cleanTitle';
import { TRENDING_ROW, type CategoryRow, type Grouped, type Version } from '../lib/titles/grouping';
import { useDerivedCatalogue, useTitleIndex } from '../lib/titles/useDerivedCatalogue';
import { useFavoritesStore } from '../stores/useFavoritesStore';
import { useActiveListFailure, usePlaylistStore, withVodImages } from '../stores/usePlaylistStore';
import { genreCategoriesOf, isPlaceholder, matchTitles, provisionalTopRatedRow, SIMILAR_LIMIT, similarByGenre, topRatedRow, type Matched } from './vod/catalogueView';
import CatalogueRows from './vod/CatalogueRows';
import CategoryGrid from './vod/CategoryGrid';
import { Latest } from './vod/latest';
import { fetchOmdb, fetchTmdb, fetchTmdbSimilar, omdbKey, trailerUrl, type OmdbMovieInfo, type TmdbDetails, type TmdbItem } from './vod/metadata';
import MovieDetail, { type SimilarCard } from './vod/MovieDetail';
import { movieDetailFields, type MovieRecord } from './vod/movieDetail';
import { moviePlayerState } from './vod/playerState';
import { MovieRowCard } from './vod/RowCards';
import { useCategoryHits, useContentScroll, useHandedOver, useRowSource, useTrending } from './vod/useCatalogue';
import '../styles/vod.css';

type RowItem = Matched<MovieRecord> & { _versions?: Version<MovieRecord>[]; _region?: string };
type DetailItem = Grouped<MovieRecord>;

const ignore = () => {};

const categoryOf = (s: unknown): string | null => {
  const c = s && typeof s === 'object' ? (s as { category?: unknown }).category : null;
  return typeof c === 'string' ? c : null;
};

// A catalogue item as the detail's grouped item: with a single version when it has none.
function asGrouped(item: MovieRecord & { _versions?: Version<MovieRecord>[]; _region?: string }): DetailItem {
  if (Array.isArray(item._versions) && item._versions.length > 0) return item as DetailItem;
  const version = { ...item, _region: 'Default' };
  return { ...version, _versions: [version] };
}

export default function MoviesPage() {
  const location = useLocation();
  const navigate = useNavigate();
  const activePlaylistId = usePlaylistStore((s) => s.activePlaylistId);
  const vods = usePlaylistStore((s) => s.vods) as MovieRecord[];
  const vodsLoading = usePlaylistStore((s) => s.vodsLoading);
  const failure = useActiveListFailure('vods');
  const vodImages = usePlaylistStore((s) => s.vodImages);
  const favorites = useFavoritesStore((s) => s.favorites);

  const [search, setSearch] = useState('');
  const deferredSearch = useDeferredValue(search);
  const [category, setCategory] = useState<string | null>(() => categoryOf(location.state));
  const [detail, setDetail] = useState<DetailItem | null>(null);
  const [tmdb, setTmdb] = useState<TmdbDetails | null>(null);
  const [omdb, setOmdb] = useState<OmdbMovieInfo | null>(null);
  const [similar, setSimilar] = useState<TmdbItem[]>([]);
  const [byGenre, setByGenre] = useState<{ forId: string; items: MovieRecord[] } | null>(null);
  const savedScroll = useRef(0);
  const lookups = useRef(new Latest()).current;
  const scroll = useContentScroll();

  const trending = useTrending('movie');
  const derived = useDerivedCatalogue(vods, 'movie');
  const index = useTitleIndex(derived, trending.length > 0 || similar.length > 0);
  // A category's grid searches the category's own index; the rows then stay those of the list.
  const gridSearch = category !== null && category !== TRENDING_ROW;
  const source = useRowSource(derived, gridSearch ? '' : deferredSearch, 'movie');
  const categoryHits = useCategoryHits(derived, gridSearch ? category : null, deferredSearch);

  useEffect(() => {
    if (activePlaylistId) void usePlaylistStore.getState().fetchVod(activePlaylistId);
  }, [activePlaylistId]);

  // Nothing that answers after the page was left changes anything.
  useEffect(() => () => lookups.drop(), [lookups]);

  const rows = useMemo<CategoryRow<RowItem>[]>(() => {
    if (!source || !derived || (trending.length > 0 && !index)) {
      // The first row from the ratings alone while the list is derived (not for a search or the
      // movie database's trending titles, which need the derivation).
      const first = deferredSearch === '' && trending.length === 0 ? provisionalTopRatedRow(vods) : null;
      return first && first.items.length > 0 ? [first as CategoryRow<RowItem>] : [];
    }
    const first: CategoryRow<RowItem> =
      trending.length > 0 && index ? { title: TRENDING_ROW, items: matchTitles(trending, derived.items, index, 'movie') } : topRatedRow(source.grouped);
    return source.rows(first as CategoryRow<Grouped<MovieRecord>>) as CategoryRow<RowItem>[];
  }, [source, derived, index, trending, deferredSearch, vods]);

  const lookupMovieMetadata = useCallback(
    async (title: string, year: string | null, movieId: string | null) => {
      const ticket = lookups.next();
      setTmdb(null);
      setOmdb(null);
      setSimilar([]);
      try {
        const details = await fetchTmdb(title, year, 'movie');
        if (!lookups.isCurrent(ticket)) return;
        setTmdb(details);
        if (movieId) usePlaylistStore.getState().enrichVodMetadata(movieId, { poster: details.posterUrl, backdrop: details.backdropUrl });
        fetchTmdbSimilar(details.tmdbId, 'movie')
          .then((list) => {
            if (lookups.isCurrent(ticket) && Array.isArray(list)) setSimilar(list);
          })
          .catch(ignore);
        return;
      } catch {
        // falls back to OMDb below
      }
      const key = await omdbKey();
      if (!key || !lookups.isCurrent(ticket)) return;
      try {
        const info = await fetchOmdb(title, year, key);
        if (lookups.isCurrent(ticket)) setOmdb(info);
      } catch {
        // the provider's fields stand
      }
    },
    [lookups],
  );

  const openMovieDetail = useCallback(
    (item: RowItem, fromDetail = false) => {
      savedScroll.current = fromDetail ? 0 : scroll.position();
      const grouped = asGrouped(item as MovieRecord);
      setDetail(grouped);
      setByGenre(null);
      scroll.toTop();
      void lookupMovieMetadata(displayTitle(grouped.name), typeof grouped.year === 'string' ? grouped.year : null, grouped.id);
    },
    [lookupMovieMetadata, scroll],
  );

  const openedFromRoute = useHandedOver<RowItem>(vods, openMovieDetail);

  // The genre fallback of "Similar Movies", worked out when the movie database offers none.
  useEffect(() => {
    if (!detail || similar.length > 0) return;
    let alive = true;
    const open = detail;
    genreCategoriesOf(vods).then((cats) => {
      if (alive) setByGenre({ forId: open.id, items: similarByGenre(vods, cats, open) });
    });
    return () => {
      alive = false;
    };
  }, [detail, similar, vods]);

  const similarCards = useMemo<SimilarCard[]>(() => {
    if (!detail) return [];
    if (similar.length > 0) return derived && index ? matchTitles(similar.slice(0, SIMILAR_LIMIT), derived.items, index, 'movie', detail.id) : [];
    if (byGenre && byGenre.forId === detail.id) return byGenre.items;
    return [];
  }, [detail, similar, derived, index, byGenre]);

  const closeDetail = () => {
    if (openedFromRoute) {
      navigate(-1);
      return;
    }
    lookups.drop();
    setDetail(null);
    setTmdb(null);
    setOmdb(null);
    setSimilar([]);
    setByGenre(null);
    scroll.restore(savedScroll.current);
  };

  if (detail) {
    const fields = movieDetailFields(detail, displayTitle(detail.name), tmdb, omdb);
    const favorite = favorites.some((f) => f.id === detail.id);
    const switchVersion = (label: string) => {
      const version = detail._versions.find((v) => v._region === label);
      if (!version) return;
      setDetail({ ...version, _versions: detail._versions });
      void lookupMovieMetadata(version.name, typeof version.year === 'string' ? version.year : null, null);
    };
    return (
      <div className="vod-screen" ref={scroll.root}>
        <MovieDetail
          item={detail}
          versions={detail._versions}
          fields={fields}
          cast={tmdb && Array.isArray(tmdb.cast) ? tmdb.cast : []}
          hasTrailer={!!tmdb?.trailerKey}
          favorite={favorite}
          similar={similarCards}
          onBack={closeDetail}
          onPlay={() => navigate('/player', { state: moviePlayerState(detail, fields.title, fields.poster) })}
          onTrailer={() => tmdb?.trailerKey && openExternal(trailerUrl(tmdb.trailerKey)).catch(ignore)}
          onToggleFavorite={() => toggleFavorite(ownFavorite(detail, 'vod'))}
          onVersion={switchVersion}
          onOpenSimilar={(item) => openMovieDetail(item as RowItem, true)}
        />
      </div>
    );
  }

  const card = (item: RowItem, badge: boolean) => (
    <MovieRowCard item={item} poster={withVodImages(item, vodImages).poster} tmdbBadge={badge && isPlaceholder(item)} onOpen={() => openMovieDetail(item)} />
  );

  if (category !== null) {
    const row = rows.find((r) => r.title === category);
    const shown = search !== '' && categoryHits ? (categoryHits as RowItem[]) : row ? row.items : [];
    return (
      <div className="vod-screen vod-screen-grid" ref={scroll.root}>
        <CategoryGrid
          backLabel="← Movies"
          title={category}
          items={shown}
          search={search}
          onSearch={setSearch}
          onBack={() => setCategory(null)}
          keyOf={(item, i) => `${item.id}-${i}`}
          render={(item) => card(item, false)}
        />
      </div>
    );
  }

  const loading = vodsLoading || (vods.length > 0 && rows.length === 0);
  return (
    <div className="vod-screen" ref={scroll.root}>
      <CatalogueRows
        title="Movies"
        searchPlaceholder="Search movies…"
        search={search}
        onSearch={setSearch}
        loading={loading}
        failed={failure && { title: 'Failed to load movies', ...failure }}
        loadingText="Loading movies…"
        rows={rows}
        onSeeAll={setCategory}
        keyOf={(item, i) => `${item.id}-${i}`}
        card={(item) => card(item, true)}
      />
    </div>
  );
}
