// Records of the movie-database commands as the page receives them.

export interface TmdbItem {
  tmdbId: number;
  title: string;
  overview?: string | null;
  posterUrl?: string | null;
  backdropUrl?: string | null;
  voteAverage?: number | null;
  releaseDate?: string | null;
  mediaType?: string | null;
}

export interface TmdbCastEntry {
  name: string;
  character?: string | null;
  profileUrl?: string | null;
}

export interface TmdbDetails {
  tmdbId: number;
  title: string;
  tagline?: string | null;
  overview?: string | null;
  posterUrl?: string | null;
  backdropUrl?: string | null;
  voteAverage?: number | null;
  voteCount?: number | null;
  releaseDate?: string | null;
  runtimeMins?: number | null;
  genres?: string[] | null;
  cast?: TmdbCastEntry[] | null;
  director?: string | null;
  trailerKey?: string | null;
  mediaType?: string | null;
}
