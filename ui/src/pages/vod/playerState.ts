// The navigation states with which the catalogue pages open the player, and the resume keys they
// carry (a movie by its own record, an episode by its series record and its own id).
import type { PlayerRouteState } from '../../player/types';
import type { Episode, Movie, SeriesDetail, SeriesItem } from '../../stores/types';

export function movieResumeKey(movie: Pick<Movie, 'playlist_id' | 'id'>): string {
  return `playlist:${movie.playlist_id}:vod:${movie.id}`;
}

export function episodeResumeKey(series: Pick<SeriesItem, 'playlist_id' | 'id'>, episode: Pick<Episode, 'id'>): string {
  return `playlist:${series.playlist_id}:series:${series.id}:episode:${episode.id}`;
}

// A movie played from its detail view: the shown title and poster, the played version's key.
export function moviePlayerState(movie: Movie, title: string, posterUrl: string | null | undefined): PlayerRouteState {
  const state: PlayerRouteState = { url: movie.stream_url, title, live: false, resumeKey: movieResumeKey(movie) };
  if (posterUrl) state.posterUrl = posterUrl;
  return state;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));

// "Name S1E4": the provider's series name as given, the episode's season and number.
export function episodeTitle(seriesName: string, episode: Pick<Episode, 'season' | 'episode_num'>): string {
  return `${seriesName} S${text(episode.season)}E${text(episode.episode_num)}`;
}

// An episode played from the series detail, with what the player needs to find the next one.
export function episodePlayerState(detail: SeriesDetail, episode: Episode): PlayerRouteState {
  const series = detail.series;
  const state: PlayerRouteState = {
    url: episode.stream_url,
    title: episodeTitle(series.name, episode),
    live: false,
    resumeKey: episodeResumeKey(series, episode),
    seriesSeasons: detail.seasons,
    currentEpisodeId: episode.id,
    seriesName: series.name,
    seriesId: series.id,
    seriesPlaylistId: series.playlist_id,
  };
  const poster = series.poster || episode.poster;
  if (poster) state.posterUrl = poster;
  if (series.poster) state.seriesPoster = series.poster;
  return state;
}
