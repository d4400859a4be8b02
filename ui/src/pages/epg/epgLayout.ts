// Where things go in the guide grid: which rows are drawn, and the programme blocks of one row.
//
// Guides run to a million programmes, so a channel's times are read once into a compact form
// (typed arrays sorted by start) the first time its row is drawn after a merge (GuideCache).
// Drawing a row then finds the programmes of the window by bisection instead of reading every
// time text again.
import { parseGuideTime } from '../../stores/guideTime';
import type { EpgProgramme } from '../../stores/types';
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

// One channel's programmes with readable times, sorted by start (ties in list order). Programmes
// whose start or stop is not a date-time with its zone have no place on the axis and are left out.
export interface ChannelGuide {
  readonly index: Int32Array; // position in the channel's list
  readonly starts: Float64Array;
  readonly stops: Float64Array;
  readonly longestMs: number; // the longest stop - start, at least 0
}

// The compact forms read for one guide (one `programs` map of the store): a merge makes a new map
// and so a new cache, and each list is read at most once per merge. A plain map rather than a weak
// one: it goes as a whole with its guide, and the collector has no weak entries to trace.
export class GuideCache {
  private readonly guides = new Map<readonly EpgProgramme[], ChannelGuide>();

  of(list: readonly EpgProgramme[]): ChannelGuide {
    let guide = this.guides.get(list);
    if (!guide) {
      guide = buildChannelGuide(list);
      this.guides.set(list, guide);
    }
    return guide;
  }
}

export function buildChannelGuide(list: readonly EpgProgramme[]): ChannelGuide {
  const n = list.length;
  const index = new Int32Array(n);
  const times = new Float64Array(2 * n);
  let count = 0;
  let sorted = true;
  let longest = 0;
  for (let i = 0; i < n; i++) {
    const p = list[i]!;
    const start = typeof p.start === 'string' ? parseGuideTime(p.start) : null;
    const stop = typeof p.stop === 'string' ? parseGuideTime(p.stop) : null;
    if (start === null || stop === null) continue;
    if (count > 0 && start < times[count - 1]!) sorted = false;
    index[count] = i;
    times[count] = start;
    times[n + count] = stop;
    longest = Math.max(longest, stop - start);
    count++;
  }
  const guide = { index: index.subarray(0, count), starts: times.subarray(0, count), stops: times.subarray(n, n + count), longestMs: longest };
  if (!sorted) sortByStart(guide);
  return guide;
}

// Guides come sorted as a rule; otherwise sort by start, keeping list order among equals.
function sortByStart(guide: ChannelGuide): void {
  const { index, starts, stops } = guide;
  const was = { index: index.slice(), starts: starts.slice(), stops: stops.slice() };
  const order = Array.from({ length: index.length }, (_, k) => k).sort((x, y) => was.starts[x]! - was.starts[y]! || x - y);
  order.forEach((k, at) => {
    index[at] = was.index[k]!;
    starts[at] = was.starts[k]!;
    stops[at] = was.stops[k]!;
  });
}

// Whether a channel has any programme the grid can place.
export function hasPlaceableProgrammes(guide: ChannelGuide | null): boolean {
  return guide !== null && guide.index.length > 0;
}

// The positions (in the compact form) of the programmes that stop at or after fromMs and start at
// or before toMs, in list order.
export function programmesBetween(guide: ChannelGuide, fromMs: number, toMs: number): number[] {
  const { starts, stops } = guide;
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
  if (out.length > 1) out.sort((x, y) => guide.index[x]! - guide.index[y]!);
  return out;
}

export interface ProgrammeBlock extends BlockBox {
  programme: EpgProgramme;
  key: number; // position in the channel's list
  startMs: number;
  stopMs: number;
  progress: number;
  onAir: boolean;
}

const MINUTE_MS = 60_000;

// The blocks of one row for the window at baseMs, at nowMs, in list order.
export function rowBlocks(list: readonly EpgProgramme[], guide: ChannelGuide, baseMs: number, nowMs: number): ProgrammeBlock[] {
  const blocks: ProgrammeBlock[] = [];
  for (const k of programmesBetween(guide, baseMs, baseMs + EPG_WINDOW_MINUTES * MINUTE_MS)) {
    const startMs = guide.starts[k]!;
    const stopMs = guide.stops[k]!;
    const box = placeBlock(startMs, stopMs, baseMs);
    if (!box) continue;
    const key = guide.index[k]!;
    const progress = programmeProgress(startMs, stopMs, nowMs);
    blocks.push({ ...box, programme: list[key]!, key, startMs, stopMs, progress, onAir: isOnAir(progress) });
  }
  return blocks;
}
