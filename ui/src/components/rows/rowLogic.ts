// The small rules behind the row cards and the banner.
import type { Movie, ResumeEntry, SeriesItem } from '../../stores/types';

// A movie has a stream address field (an empty one counts); a series has none.
export function isMovieItem(item: object): boolean {
  return 'stream_url' in item;
}

// "★ 7.5": a rating with one decimal, or null when it does not read as a number.
export function ratingLabel(rating: unknown): string | null {
  const n = typeof rating === 'number' ? rating : typeof rating === 'string' && rating.trim() !== '' ? Number(rating) : NaN;
  return Number.isFinite(n) ? `★ ${n.toFixed(1)}` : null;
}

// The poster of the catalogue item a resume key names: "playlist:{p}:vod:{id}" a movie,
// "playlist:{p}:series:{series id}:..." a series; null for anything else or no such item.
export function posterForResumeKey(
  key: string,
  vods: readonly Pick<Movie, 'id' | 'poster'>[],
  series: readonly Pick<SeriesItem, 'id' | 'poster'>[],
): string | null {
  if (!key.startsWith('playlist:')) return null;
  const rest = key.slice('playlist:'.length);
  const vod = rest.indexOf(':vod:');
  const ser = rest.indexOf(':series:');
  if (vod !== -1 && (ser === -1 || vod < ser)) {
    const id = rest.slice(vod + ':vod:'.length);
    return vods.find((m) => m.id === id)?.poster || null;
  }
  if (ser !== -1) {
    const after = rest.slice(ser + ':series:'.length);
    const end = after.indexOf(':');
    if (end === -1) return null;
    const id = after.slice(0, end);
    return series.find((s) => s.id === id)?.poster || null;
  }
  return null;
}

// The watched share of an entry, 0 to 1 (0 when the duration is not known).
export function watchedShare(entry: Pick<ResumeEntry, 'position_sec' | 'duration_sec'>): number {
  if (!(entry.duration_sec > 0)) return 0;
  return Math.min(1, Math.max(0, entry.position_sec / entry.duration_sec));
}

// "2h 5m left" above an hour (both rounded down), else "{minutes}m left" rounded up.
export function remainingLabel(entry: Pick<ResumeEntry, 'position_sec' | 'duration_sec'>): string {
  const r = Math.max(0, entry.duration_sec - entry.position_sec);
  if (r > 3600) return `${Math.floor(r / 3600)}h ${Math.floor((r % 3600) / 60)}m left`;
  return `${Math.ceil(r / 60)}m left`;
}

// Text cut to its first n characters followed by "…" when longer.
export function clipText(text: string, n: number): string {
  return text.length > n ? `${text.slice(0, n)}…` : text;
}
