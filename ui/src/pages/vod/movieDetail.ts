// What the movie detail view shows, from the movie database's answer, else OMDb's, else the
// provider's own fields.
import { ratingText } from '../../components/posterCard';
import type { Movie } from '../../stores/types';
import type { OmdbMovieInfo, TmdbDetails } from './metadata';

// The provider's movie record with the fields the detail reads beyond the shared ones.
export type MovieRecord = Movie & { duration?: number | null; stream_id?: number | null };

export interface MovieDetailFields {
  title: string;
  tagline: string | null;
  poster: string | null;
  backdrop: string | null;
  plot: string | null;
  rating: string | null;
  voteCount: string | null;
  runtime: string | null;
  year: string | null;
  genres: string[];
  director: string | null;
  castLine: string | null;
  awards: string | null;
}

// OMDb writes "N/A" for what it does not know.
export function omdbValue(v: unknown): string | null {
  if (typeof v !== 'string' || v === '' || v === 'N/A') return null;
  return v;
}

const nonEmpty = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

export function movieDetailFields(
  item: MovieRecord,
  title: string,
  tmdb: TmdbDetails | null,
  omdb: OmdbMovieInfo | null,
  locale?: string,
): MovieDetailFields {
  const o = (k: keyof OmdbMovieInfo) => (omdb ? omdbValue(omdb[k]) : null);

  let rating = tmdb && tmdb.voteAverage ? ratingText(tmdb.voteAverage) : null;
  rating ??= ratingText(o('imdbRating'));
  rating ??= ratingText(item.rating);

  let runtime: string | null = null;
  if (tmdb && typeof tmdb.runtimeMins === 'number') runtime = `${tmdb.runtimeMins}m`;
  else if (o('runtime')) runtime = o('runtime');
  else if (typeof item.duration === 'number' && Number.isFinite(item.duration)) runtime = `${Math.floor(item.duration / 60)}m`;

  // Once the movie database answered, its date alone decides (an empty one shows no year).
  const year = tmdb ? nonEmpty(String(tmdb.releaseDate ?? '').slice(0, 4)) : nonEmpty(String(item.year ?? '').slice(0, 4));

  let genres: string[] = [];
  if (tmdb && Array.isArray(tmdb.genres) && tmdb.genres.length > 0) genres = tmdb.genres;
  else if (o('genre')) genres = o('genre')!.split(', ');
  else if (nonEmpty(item.genre)) genres = [item.genre!];

  const awards = o('awards');
  return {
    title,
    tagline: nonEmpty(tmdb?.tagline),
    poster: nonEmpty(tmdb?.posterUrl) ?? o('poster') ?? nonEmpty(item.poster),
    backdrop: nonEmpty(tmdb?.backdropUrl) ?? nonEmpty(item.backdrop) ?? nonEmpty(item.poster),
    plot: nonEmpty(tmdb?.overview) ?? o('plot') ?? nonEmpty(item.plot),
    rating,
    voteCount: tmdb && tmdb.voteCount ? `(${tmdb.voteCount.toLocaleString(locale)})` : null,
    runtime,
    year,
    genres: genres.slice(0, 3),
    director: nonEmpty(tmdb?.director) ?? o('director'),
    castLine: tmdb && Array.isArray(tmdb.cast) && tmdb.cast.length > 0 ? null : o('actors'),
    awards: awards === 'N/A.' ? null : awards,
  };
}
