// Where things go in the guide grid: which rows are drawn, and the programme blocks of one row.
//
// A channel's placeable programmes come from the guide store sorted by start (ChannelTimes), so
// drawing a row finds the programmes of the window by bisection.
import type { ChannelTimes } from '../../stores/compactGuide';
import { EPG_PX_PER_MINUTE, EPG_WINDOW_MINUTES, isOnAir, minutesBetween, programmeProgress } from './epgTime';

export const EPG_CHANNEL_COL_PX = 180;
export const EPG_ROW_PX = 48;
export const EPG_OVERSCAN_ROWS = 3;

export interface RowSpan {
  first: number; // first drawn row
  last: number; // last drawn row (inclusive); below first when there is none
}

// The rows in view plus the overscan on each side, for n rows at scroll offset s and visible
// height v.
export function visibleRowSpan(scrollTop: number, viewportHeight: number, n: number): RowSpan {
  if (n <= 0) return { first: 0, last: -1 };
  const s = Number.isFinite(scrollTop) ? Math.max(0, scrollTop) : 0;
  const v = Number.isFinite(viewportHeight) ? Math.max(0, viewportHeight) : 0;
  const first = Math.min(n - 1, Math.max(0, Math.floor(s / EPG_ROW_PX) - EPG_OVERSCAN_ROWS));
  const last = Math.min(n - 1, Math.ceil((s + v) / EPG_ROW_PX) + EPG_OVERSCAN_ROWS);
  return { first, last };
}

// Which element slot each drawn row uses: a row that stays in view keeps its slot, and a row that
// comes in takes the lowest slot free, which is the one a row leaving it gave up. So scrolling
// hands the elements of the rows that left to the rows that came in, and the others stay as they
// are.
export function assignSlots(previous: ReadonlyMap<number, number>, span: RowSpan): Map<number, number> {
  const next = new Map<number, number>();
  const used = new Set<number>();
  for (let i = span.first; i <= span.last; i++) {
    const slot = previous.get(i);
    if (slot !== undefined) {
      next.set(i, slot);
      used.add(slot);
    }
  }
  let free = 0;
  for (let i = span.first; i <= span.last; i++) {
    if (next.has(i)) continue;
    while (used.has(free)) free++;
    next.set(i, free);
    used.add(free);
  }
  return next;
}

export interface BlockBox {
  left: number;
  width: number;
}

// A programme's box in a window starting at baseMs, or null when it lies outside the window. A
// block that began before the window starts at its left edge; neighbours keep a 2 px gap; a block
// running past the end keeps its full width (the row cuts it off).
export function placeBlock(startMs: number, stopMs: number, baseMs: number): BlockBox | null {
  const a = minutesBetween(startMs, baseMs);
  const e = minutesBetween(stopMs, baseMs);
  if (e < 0 || a > EPG_WINDOW_MINUTES) return null;
  const from = Math.max(0, a);
  return { left: from * EPG_PX_PER_MINUTE, width: Math.max(2, (e - from) * EPG_PX_PER_MINUTE - 2) };
}

// Whether a channel has any programme the grid can place.
export function hasPlaceableProgrammes(times: ChannelTimes | null): boolean {
  return times !== null && times.starts.length > 0;
}

// The positions (in the sorted times) of the programmes that stop at or after fromMs and start at
// or before toMs, in list order.
export function programmesBetween(guide: ChannelTimes, fromMs: number, toMs: number): number[] {
  const { starts, stops, index } = guide;
  // A programme stopping at or after fromMs starts no earlier than fromMs less the longest length.
  let lo = 0;
  let hi = starts.length;
  const earliest = fromMs - guide.longestMs;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (starts[mid]! < earliest) lo = mid + 1;
    else hi = mid;
  }
  const out: number[] = [];
  for (let k = lo; k < starts.length && starts[k]! <= toMs; k++) {
    if (stops[k]! >= fromMs) out.push(k);
  }
  if (index && out.length > 1) out.sort((x, y) => index[x]! - index[y]!);
  return out;
}

export interface ProgrammeBlock extends BlockBox {
  key: number; // position in the channel's list
  startMs: number;
  stopMs: number;
  progress: number;
  onAir: boolean;
}

const MINUTE_MS = 60_000;

// The blocks of one row for the window at baseMs, at nowMs, in list order.
export function rowBlocks(guide: ChannelTimes, baseMs: number, nowMs: number): ProgrammeBlock[] {
  const blocks: ProgrammeBlock[] = [];
  for (const k of programmesBetween(guide, baseMs, baseMs + EPG_WINDOW_MINUTES * MINUTE_MS)) {
    const startMs = guide.starts[k]!;
    const stopMs = guide.stops[k]!;
    const box = placeBlock(startMs, stopMs, baseMs);
    if (!box) continue;
    const key = guide.index ? guide.index[k]! : k;
    const progress = programmeProgress(startMs, stopMs, nowMs);
    blocks.push({ ...box, key, startMs, stopMs, progress, onAir: isOnAir(progress) });
  }
  return blocks;
}
