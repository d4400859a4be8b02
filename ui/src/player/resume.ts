// Resume positions and the next episode: what to offer, what to save, what comes next.
import type { Episode, ResumeEntry } from '../stores/types';
import type { PlayerRouteState } from './types';

// Positions up to this many seconds are not worth offering or keeping.
export const RESUME_MIN_SEC = 30;

// Whether a stored entry is offered by the "Continue watching?" prompt.
export function offersResume(entry: ResumeEntry | null | undefined): entry is ResumeEntry {
  return !!entry && typeof entry.position_sec === 'number' && entry.position_sec > RESUME_MIN_SEC;
}

export function isLive(state: PlayerRouteState): boolean {
  return state.live !== false;
}

// The prompt runs only for a keyed stream: in the native mode unless it is marked live, in the
// HTML mode only when it is marked not live.
export function asksResume(state: PlayerRouteState, mode: 'mpv' | 'html5'): boolean {
  if (!state.resumeKey) return false;
  return mode === 'mpv' ? state.live !== true : state.live === false;
}

export type ResumeAction = 'none' | 'save' | 'clear';

// What the last known position P of a stream of duration D leaves behind: nothing for the first
// 30 s, a cleared entry near the end (at least 90 % seen and under two minutes left, or under
// 30 s left), a saved position otherwise.
export function resumeAction(state: PlayerRouteState, position: number, duration: number): ResumeAction {
  if (!state.resumeKey || state.live === true) return 'none';
  if (!(position > RESUME_MIN_SEC) || !(duration > 0)) return 'none';
  const left = duration - position;
  if ((position >= 0.9 * duration && left < 120) || left < 30) return 'clear';
  return 'save';
}

export function resumeEntry(state: PlayerRouteState, position: number, duration: number, nowMs: number): ResumeEntry {
  return {
    key: state.resumeKey ?? '',
    position_sec: position,
    duration_sec: duration,
    title: state.title ?? '',
    poster_url: state.posterUrl ?? null,
    stream_url: state.url ?? '',
    updated_at: Math.floor(nowMs / 1000),
  };
}

function byEpisodeNum(list: readonly Episode[]): Episode[] {
  return [...list].sort((a, b) => a.episode_num - b.episode_num);
}

// The episode after currentId: the next one of its season, else the first of the next season
// (seasons in numeric order). An empty next season ends the search.
export function findNextEpisode(
  seasons: Record<string, Episode[]> | null | undefined,
  currentId: string | null | undefined,
): Episode | null {
  if (!seasons || !currentId) return null;
  const keys = Object.keys(seasons).sort((a, b) => Number(a) - Number(b));
  for (let i = 0; i < keys.length; i++) {
    const episodes = byEpisodeNum(seasons[keys[i]!] ?? []);
    const at = episodes.findIndex((e) => e.id === currentId);
    if (at < 0) continue;
    if (at + 1 < episodes.length) return episodes[at + 1]!;
    const nextKey = keys[i + 1];
    if (nextKey === undefined) return null;
    return byEpisodeNum(seasons[nextKey] ?? [])[0] ?? null;
  }
  return null;
}

// "S1E5 — Title" (the title only when the episode has one).
export function episodeLine(ep: Episode): string {
  const base = `S${ep.season}E${ep.episode_num}`;
  return ep.title ? `${base} — ${ep.title}` : base;
}

// The navigation state of the page that plays the next episode.
export function nextEpisodeState(state: PlayerRouteState, next: Episode): PlayerRouteState {
  return {
    url: next.stream_url,
    title: `${state.seriesName ?? ''} S${next.season}E${next.episode_num}`,
    live: false,
    resumeKey: `playlist:${state.seriesPlaylistId}:series:${state.seriesId}:episode:${next.id}`,
    posterUrl: next.poster || state.seriesPoster,
    seriesSeasons: state.seriesSeasons,
    seriesName: state.seriesName,
    seriesId: state.seriesId,
    seriesPlaylistId: state.seriesPlaylistId,
    seriesPoster: state.seriesPoster,
    currentEpisodeId: next.id,
  };
}

// The "Up Next" card shows in the last 30 s of a finite, non-live stream with a next episode.
export function isUpNext(state: PlayerRouteState, hasNext: boolean, position: number, duration: number): boolean {
  return state.live === false && hasNext && duration > 0 && position >= duration - 30;
}

// The end of a non-live stream, seen from a position change.
export function reachedEnd(state: PlayerRouteState, position: number, duration: number): boolean {
  return state.live === false && duration > 0 && position > 0 && position >= duration - 1;
}
