// The movie-database and OMDb records the catalogue pages read, the calls that fetch them, the
// user's OMDb key and the trailer address.
import { invoke } from '../../lib/bridge';
import type { TmdbDetails, TmdbItem } from '../../lib/tmdbTypes';

export type { TmdbCastEntry, TmdbDetails, TmdbItem } from '../../lib/tmdbTypes';

export interface TmdbEpisode {
  episodeNumber: number;
  name: string;
  overview: string;
  stillUrl: string | null;
  voteAverage: number;
  airDate: string;
  runtime: number | null;
}

export interface OmdbMovieInfo {
  title: string;
  year: string;
  rated: string;
  released: string;
  runtime: string;
  genre: string;
  director: string;
  writer: string;
  actors: string;
  plot: string;
  poster: string;
  imdbRating: string;
  imdbVotes: string;
  imdbId: string;
  awards: string;
  boxOffice: string;
  type: string;
}

export type MediaType = 'movie' | 'tv';

export const fetchTmdb = (title: string, year: string | null, mediaType: MediaType) =>
  invoke<TmdbDetails>('fetch_tmdb', { title, year, mediaType });
export const fetchTmdbSimilar = (tmdbId: number, mediaType: MediaType) => invoke<TmdbItem[]>('fetch_tmdb_similar', { tmdbId, mediaType });
export const fetchTmdbTrending = (mediaType: MediaType) => invoke<TmdbItem[]>('fetch_tmdb_trending', { mediaType });
export const fetchTmdbSeason = (tmdbId: number, seasonNumber: number) => invoke<TmdbEpisode[]>('fetch_tmdb_season', { tmdbId, seasonNumber });
export const fetchOmdb = (title: string, year: string | null, apiKey: string) => invoke<OmdbMovieInfo>('fetch_omdb', { title, year, apiKey });

export const OMDB_KEY_ENTRY = 'omdb_api_key';

// The user's OMDb key: the credential store's entry, else a value found in the page's local
// storage under the same name (read only), else none.
export async function omdbKey(storage: Pick<Storage, 'getItem'> | null = localStorageOrNull()): Promise<string | null> {
  try {
    const stored = await invoke<unknown>('get_credential', { key: OMDB_KEY_ENTRY });
    if (typeof stored === 'string' && stored !== '') return stored;
  } catch {
    // no entry, or no credential store: fall through
  }
  try {
    const local = storage?.getItem(OMDB_KEY_ENTRY);
    return typeof local === 'string' && local !== '' ? local : null;
  } catch {
    return null;
  }
}

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

// Every byte of the UTF-8 form but ASCII letters, digits and "-._~" as "%XX"; a lone surrogate,
// which has no UTF-8 form, as the replacement character.
export function percentEncode(value: string): string {
  let s = '';
  for (const ch of value) {
    const cp = ch.codePointAt(0)!;
    s += cp >= 0xd800 && cp <= 0xdfff ? '\uFFFD' : ch;
  }
  return encodeURIComponent(s).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

// Where trailers play: the video site's watch page. A build setting, not user data.
export const TRAILER_SITE = 'https://www.youtube.com';

export function trailerUrl(trailerKey: string, site: string = TRAILER_SITE): string {
  let base = site;
  while (base.endsWith('/')) base = base.slice(0, -1);
  return `${base}/watch?v=${percentEncode(trailerKey)}`;
}
