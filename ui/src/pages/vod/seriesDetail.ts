// The series detail's seasons and episode cards, the movie database's season answers kept per
// series and season, and the drag that scrolls the episode list.
import type { Episode } from '../../stores/types';
import type { TmdbEpisode } from './metadata';

const num = (v: unknown): number => {
  const n = typeof v === 'number' ? v : Number.parseFloat(String(v));
  return Number.isFinite(n) ? n : 0;
};

// Season keys by numeric value ("1", "2", "10"); keys that read as no number come last, in order.
export function seasonKeys(seasons: Record<string, readonly Episode[]> | null | undefined): string[] {
  if (!seasons || typeof seasons !== 'object') return [];
  const keys = Object.keys(seasons);
  const value = (k: string) => {
    const n = Number(k);
    return Number.isFinite(n) && k.trim() !== '' ? n : Infinity;
  };
  return keys
    .map((k, i) => ({ k, v: value(k), i }))
    .sort((a, b) => (a.v === b.v ? a.i - b.i : a.v < b.v ? -1 : 1))
    .map((e) => e.k);
}

// The season a detail opens on: the lowest key, or "1" for a series without seasons.
export function firstSeasonKey(seasons: Record<string, readonly Episode[]> | null | undefined): string {
  return seasonKeys(seasons)[0] ?? '1';
}

// A season's episodes in ascending episode number (a sorted copy; equal numbers keep their order).
export function seasonEpisodes(seasons: Record<string, readonly Episode[]> | null | undefined, key: string): Episode[] {
  const list = seasons && Object.prototype.hasOwnProperty.call(seasons, key) ? seasons[key] : undefined;
  if (!Array.isArray(list)) return [];
  return list
    .map((e, i) => ({ e, i }))
    .sort((a, b) => num(a.e.episode_num) - num(b.e.episode_num) || a.i - b.i)
    .map((x) => x.e);
}

export interface EpisodeCard {
  thumbnail: string | null; // null: the "E{n}" placeholder
  badge: string;
  title: string;
  overview: string | null;
  runtime: string | null;
}

const nonEmpty = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

// An episode's card: the movie database's still, name, overview and runtime over the provider's.
export function episodeCard(ep: Episode, tmdb: TmdbEpisode | undefined): EpisodeCard {
  let minutes = 0;
  if (tmdb && typeof tmdb.runtime === 'number') minutes = tmdb.runtime;
  else if (ep.duration !== null && ep.duration !== undefined && ep.duration !== '') minutes = Math.round(num(ep.duration) / 60);
  return {
    thumbnail: nonEmpty(tmdb?.stillUrl) ?? nonEmpty(ep.poster),
    badge: `E${ep.episode_num}`,
    title: nonEmpty(tmdb?.name) ?? String(ep.title ?? ''),
    overview: nonEmpty(tmdb?.overview) ?? nonEmpty(ep.plot),
    runtime: minutes > 0 ? `${minutes} min` : null,
  };
}

// Episode number -> the movie database's episode.
export function episodeMap(list: readonly TmdbEpisode[]): Map<number, TmdbEpisode> {
  const map = new Map<number, TmdbEpisode>();
  for (const e of list) if (e && typeof e.episodeNumber === 'number' && !map.has(e.episodeNumber)) map.set(e.episodeNumber, e);
  return map;
}

// Season answers of the movie database by series and season: one request per season while the
// page lives, shared by everyone who asks while it runs. A failed request is forgotten, so the
// season is asked again the next time it is opened.
export class SeasonCache {
  private readonly answers = new Map<string, Promise<TmdbEpisode[]>>();

  constructor(private readonly fetch: (tmdbId: number, season: number) => Promise<TmdbEpisode[]>) {}

  get(tmdbId: number, seasonKey: string): Promise<TmdbEpisode[]> {
    const key = `${tmdbId}:${seasonKey}`;
    let p = this.answers.get(key);
    if (!p) {
      p = this.fetch(tmdbId, Number(seasonKey));
      this.answers.set(key, p);
      p.catch(() => {
        if (this.answers.get(key) === p) this.answers.delete(key);
      });
    }
    return p;
  }
}

export const DRAG_THRESHOLD_PX = 3;

// The episode list scrolls by dragging; a press that travelled more than 3 px is a drag, and the
// click that ends it plays nothing.
export class DragScroll {
  private down = false;
  private startX = 0;
  private startScroll = 0;
  moved = false;

  press(x: number, scrollLeft: number): void {
    this.down = true;
    this.startX = x;
    this.startScroll = scrollLeft;
    this.moved = false;
  }

  // The scroll offset for the pointer at x while pressed, or null when the button is not down.
  move(x: number): number | null {
    if (!this.down) return null;
    const travel = x - this.startX;
    if (Math.abs(travel) > DRAG_THRESHOLD_PX) this.moved = true;
    return this.startScroll - travel;
  }

  release(): void {
    this.down = false;
  }

  get pressed(): boolean {
    return this.down;
  }

  // Whether a click on a card may play: only when the last press was not a drag.
  clickAllowed(): boolean {
    return !this.moved;
  }
}
