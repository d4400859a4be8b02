// The guide grid's time axis: the window it shows, its header slots, clock and duration texts, and
// how far a programme has run. Times are milliseconds since the epoch; clock texts are local time.

export const EPG_SLOT_MINUTES = 30;
export const EPG_WINDOW_MINUTES = 240;
export const EPG_PX_PER_MINUTE = 4;
export const EPG_TOTAL_WIDTH_PX = EPG_WINDOW_MINUTES * EPG_PX_PER_MINUTE;
// How often the now line (and with it the on-air tints and progress fills) moves.
export const NOW_LINE_TICK_MS = 30_000;

const MINUTE_MS = 60_000;

// The left edge of the grid: the current local time rounded down to the half hour, less one slot
// (at 14:47 the window starts at 14:00, at 14:20 at 13:30).
export function epgWindowStart(nowMs: number): number {
  const d = new Date(nowMs);
  d.setMinutes(Math.floor(d.getMinutes() / EPG_SLOT_MINUTES) * EPG_SLOT_MINUTES, 0, 0);
  return d.getTime() - EPG_SLOT_MINUTES * MINUTE_MS;
}

// (a - b) in minutes, with fractions.
export function minutesBetween(aMs: number, bMs: number): number {
  return (aMs - bMs) / MINUTE_MS;
}

let clockFormat: Intl.DateTimeFormat | null = null;
// The guide draws the same few hundred times again as it scrolls; formatting one costs far more
// than finding it.
const clockTexts = new Map<number, string>();
const CLOCK_TEXTS_MAX = 4096;

// Two-digit hours and minutes on a 24-hour clock that runs 00..23 (never "24:05"), in the user's
// locale and time zone.
export function formatClock(ms: number): string {
  let text = clockTexts.get(ms);
  if (text === undefined) {
    clockFormat ??= new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
    text = clockFormat.format(ms);
    if (clockTexts.size >= CLOCK_TEXTS_MAX) clockTexts.clear();
    clockTexts.set(ms, text);
  }
  return text;
}

// Drops the cached clock format, so the next text follows a changed time zone (tests).
export function resetClockFormat(): void {
  clockFormat = null;
  clockTexts.clear();
}

// "45m", "2h", "1h 30m". A stop before the start counts as no time at all.
export function formatDuration(startMs: number, stopMs: number): string {
  const t = Math.max(0, Math.round(minutesBetween(stopMs, startMs)));
  if (t < 60) return `${t}m`;
  const h = Math.floor(t / 60);
  const m = t % 60;
  return m === 0 ? `${h}h` : `${h}h ${m}m`;
}

// How far through a programme nowMs is, as a whole percentage: 0 before the start, 100 after the
// stop. A programme without length is over once it has started.
export function programmeProgress(startMs: number, stopMs: number, nowMs: number): number {
  if (nowMs < startMs) return 0;
  if (nowMs > stopMs || stopMs <= startMs) return 100;
  return Math.round(((nowMs - startMs) / (stopMs - startMs)) * 100);
}

export function isOnAir(progress: number): boolean {
  return progress > 0 && progress < 100;
}

export interface TimeSlot {
  label: string;
  offsetPx: number;
}

// ceil(minutes / 30) + 1 slots from the window start, 30 minutes and 120 px apart.
export function buildTimeSlots(baseMs: number, minutes: number = EPG_WINDOW_MINUTES): TimeSlot[] {
  const count = Math.ceil(minutes / EPG_SLOT_MINUTES) + 1;
  const slots: TimeSlot[] = [];
  for (let i = 0; i < count; i++) {
    slots.push({
      label: formatClock(baseMs + i * EPG_SLOT_MINUTES * MINUTE_MS),
      offsetPx: i * EPG_SLOT_MINUTES * EPG_PX_PER_MINUTE,
    });
  }
  return slots;
}

// The now line's distance from the window start, in whole px.
export function nowLinePosition(nowMs: number, baseMs: number): number {
  return Math.round(minutesBetween(nowMs, baseMs) * EPG_PX_PER_MINUTE);
}

// The line is drawn only inside the window.
export function nowLineShown(px: number): boolean {
  return px > 0 && px < EPG_TOTAL_WIDTH_PX;
}

// The sideways scroll that puts the now line a quarter of the visible width from the left edge.
export function followNowScrollLeft(nowPx: number, visibleWidth: number): number {
  return Math.max(0, nowPx - visibleWidth / 4);
}
