// The "Trending Now" row: the movie database's trending titles matched against the catalogue,
// with a placeholder for each title the catalogue does not carry; without trending titles, the
// catalogue's best-rated items.
import type { TmdbItem } from '../tmdbTypes';
import { ratingValue, yearValue, type CatalogueItem } from './catalogue';
import { cleanTitle } from './cleanTitle';
import type { TitleIndex } from './titleIndex';
import { matchForm } from './titlesMatch';

export const TOP_RATED_COUNT = 30;

// The best-rated items, highest first, equal ratings in list order; no rating (null or NaN)
// counts as 0.
// One pass keeping the best few, so a large list is never sorted whole.
export function topRated<T>(items: readonly T[], ratingAt: (i: number) => number | null, count = TOP_RATED_COUNT, aboveZero = false): T[] {
  const best: Array<{ i: number; r: number }> = [];
  for (let i = 0; i < items.length; i++) {
    const v = ratingAt(i);
    const r = v === null || Number.isNaN(v) ? 0 : v;
    if (aboveZero && !(r > 0)) continue;
    if (best.length === count && !(r > best[best.length - 1]!.r)) continue;
    let at = best.length;
    while (at > 0 && best[at - 1]!.r < r) at--;
    best.splice(at, 0, { i, r });
    if (best.length > count) best.pop();
  }
  return best.map((b) => items[b.i]!);
}

export interface TrendingPlaceholder {
  id: string;
  name: string;
  stream_url?: string;
  poster: string | null;
  backdrop: string | null;
  plot: string;
  rating?: string;
  year: string;
  playlist_id: string;
}

// What a trending title the catalogue lacks stands as. Movies carry an empty stream address:
// the pages tell a movie from a series by whether the field exists at all.
export function trendingPlaceholder(item: TmdbItem, kind: 'movie' | 'series'): TrendingPlaceholder {
  const p: TrendingPlaceholder = {
    id: kind === 'movie' ? `tmdb-movie-${item.tmdbId}` : `tmdb-tv-${item.tmdbId}`,
    name: item.title,
    poster: item.posterUrl ?? null,
    backdrop: item.backdropUrl ?? null,
    plot: item.overview ?? '',
    year: (item.releaseDate ?? '').slice(0, 4),
    playlist_id: '',
  };
  if (item.voteAverage) p.rating = String(item.voteAverage);
  if (kind === 'movie') return { ...p, stream_url: '' };
  return p;
}

export interface MatchSource<T> {
  readonly items: readonly T[];
  // Needed only with trending titles.
  readonly index: TitleIndex | null;
}

type Poster = { poster?: string | null; backdrop?: string | null; rating?: string | null };

// One entry per trending title, in trending order: the first catalogue item not matched yet
// whose title matches and whose year is within one of the title's, dressed with the title's
// images and rating; else the placeholder.
export function trendingRow<T extends CatalogueItem & Poster>(
  trending: readonly TmdbItem[],
  source: MatchSource<T>,
  kind: 'movie' | 'series',
): Array<T | TrendingPlaceholder> {
  if (trending.length === 0) return topRated(source.items, (i) => ratingValue(source.items[i]!.rating));
  const index = source.index;
  if (!index) throw new Error('trending titles need the title index');
  const taken = new Set<number>();
  return trending.map((item) => {
    const title = typeof item.title === 'string' ? item.title : '';
    const t = (cleanTitle(title) || title).toLowerCase();
    const release = (item.releaseDate ?? '').slice(0, 4);
    const y = release === '' ? null : parseInt(release, 10);
    const form = matchForm(t);
    const found = form
      ? index.firstMatch(form, (i) => {
          if (taken.has(i)) return false;
          const my = yearValue(source.items[i]!.year);
          return y === null || Number.isNaN(y) || my === null || Math.abs(my - y) <= 1;
        })
      : null;
    if (found === null) return trendingPlaceholder(item, kind);
    taken.add(found);
    const m = source.items[found]!;
    return {
      ...m,
      poster: item.posterUrl ? item.posterUrl : m.poster,
      backdrop: item.backdropUrl ? item.backdropUrl : m.backdrop,
      rating: item.voteAverage ? String(item.voteAverage) : m.rating,
    };
  });
}
