// The guide's programmes, held compactly. A guide runs to a million programmes; held as a million
// objects (and two million time texts read again on every look), they cost the collector pauses of
// tens of milliseconds while the guide scrolls. Here one answer of `fetch_epg` becomes one batch:
// typed arrays with each programme's start and stop in milliseconds and, per text field, an index
// into the batch's one table of distinct texts (titles, time texts and categories repeat a lot).
// A channel is a span of the batch, its programmes in document order. A programme becomes a record
// again only when a page asks for one: a drawn block, a click, now and next.
//
// The answer is grouped by channel in one pass that records where each channel's runs lie (no copy
// of the programmes); a channel's span is filled the first time it is read, or by the background
// pass that fills the rest, after which the answer itself is let go.
import { SLICE_BUDGET_MS, yieldToPage } from '../lib/slices';
import { parseGuideTime, type NowAndNext } from './guideTime';
import type { EpgProgramme } from './types';

// Field slots per programme, each an index into the batch's texts, or one of these two.
const ABSENT = -1;
const NULL = -2;
const F_TITLE = 0;
const F_START = 1;
const F_STOP = 2;
const F_DESCRIPTION = 3;
const F_CATEGORY = 4;
const F_ICON = 5;
const FIELDS = 6;

// One channel's programmes with readable times, sorted by start (ties in list order), for placing
// them on the guide's time axis. `index` gives each one's position in the channel's list; null
// when that is its own position (every time readable and the list already sorted, the rule).
export interface ChannelTimes {
  readonly starts: Float64Array;
  readonly stops: Float64Array;
  readonly index: Int32Array | null;
  readonly longestMs: number; // the longest stop - start, at least 0
}

// One answer's programmes.
class Batch {
  readonly starts: Float64Array;
  readonly stops: Float64Array;
  readonly fields: Int32Array;
  readonly texts: unknown[] = [];
  private answer: readonly EpgProgramme[] | null;
  private textIndex: Map<unknown, number> | null = new Map();
  private timeOfText: Map<number, number> | null = new Map();
  private used = 0;
  private unfilled = 0;
  private lastStopText: unknown = undefined;
  private lastStopIndex = ABSENT;

  constructor(answer: readonly EpgProgramme[]) {
    this.answer = answer;
    const n = answer.length;
    this.starts = new Float64Array(n);
    this.stops = new Float64Array(n);
    this.fields = new Int32Array(n * FIELDS);
  }

  get done(): boolean {
    return this.answer === null;
  }

  adopt(): void {
    this.unfilled++;
  }

  // Copies a channel's runs out of the answer into the next free places.
  fill(ranges: readonly number[]): { from: number; count: number } {
    const answer = this.answer!;
    const from = this.used;
    for (let r = 0; r < ranges.length; r += 2) {
      for (let i = ranges[r]!; i < ranges[r + 1]!; i++) this.put(this.used++, answer[i]!);
    }
    if (--this.unfilled === 0) {
      // Every channel is in the arrays: the answer, and what was only needed to read it, can go.
      this.answer = null;
      this.textIndex = null;
      this.timeOfText = null;
    }
    return { from, count: this.used - from };
  }

  private put(k: number, p: EpgProgramme): void {
    const f = k * FIELDS;
    const fields = this.fields;
    // A programme usually starts where the one before it stopped.
    const start = p.start === this.lastStopText && this.lastStopIndex !== ABSENT ? this.lastStopIndex : this.text(p.start);
    const stop = this.text(p.stop);
    this.lastStopText = p.stop;
    this.lastStopIndex = stop;
    fields[f + F_TITLE] = this.text(p.title);
    fields[f + F_START] = start;
    fields[f + F_STOP] = stop;
    fields[f + F_DESCRIPTION] = this.text(p.description);
    fields[f + F_CATEGORY] = this.text(p.category);
    fields[f + F_ICON] = this.text(p.icon);
    this.starts[k] = this.time(start);
    this.stops[k] = this.time(stop);
  }

  private text(value: unknown): number {
    if (value === undefined) return ABSENT;
    if (value === null) return NULL;
    const index = this.textIndex!;
    let i = index.get(value);
    if (i === undefined) {
      i = this.texts.length;
      this.texts.push(value);
      index.set(value, i);
    }
    return i;
  }

  // A time text as milliseconds; NaN (never current, never placed) when it is not a date-time.
  private time(i: number): number {
    if (i < 0) return NaN;
    const cache = this.timeOfText!;
    let ms = cache.get(i);
    if (ms === undefined) {
      const text = this.texts[i];
      ms = (typeof text === 'string' ? parseGuideTime(text) : null) ?? NaN;
      cache.set(i, ms);
    }
    return ms;
  }

  textAt(k: number, field: number): unknown {
    const i = this.fields[k * FIELDS + field]!;
    return i === ABSENT ? undefined : i === NULL ? null : this.texts[i];
  }

  record(k: number, channelId: string): EpgProgramme {
    const p: EpgProgramme = { channel_id: channelId, title: this.textAt(k, F_TITLE) as string, start: this.textAt(k, F_START) as string, stop: this.textAt(k, F_STOP) as string };
    const optional: [keyof EpgProgramme, number][] = [
      ['description', F_DESCRIPTION],
      ['icon', F_ICON],
      ['category', F_CATEGORY],
    ];
    for (const [name, field] of optional) {
      const v = this.textAt(k, field);
      if (v !== undefined) (p as unknown as Record<string, unknown>)[name] = v;
    }
    return p;
  }
}

// One channel of one answer.
export class GuideChannel {
  private ranges: number[] | null = [];
  private from = 0;
  private n = 0;
  private times: ChannelTimes | null = null;

  constructor(
    readonly id: string,
    private readonly batch: Batch,
  ) {
    batch.adopt();
  }

  addRun(from: number, to: number): void {
    const r = this.ranges!;
    // Runs that touch are one run.
    if (r.length > 0 && r[r.length - 1] === from) r[r.length - 1] = to;
    else r.push(from, to);
  }

  fill(): void {
    if (this.ranges === null) return;
    const { from, count } = this.batch.fill(this.ranges);
    this.from = from;
    this.n = count;
    this.ranges = null;
  }

  get filled(): boolean {
    return this.ranges === null;
  }

  get count(): number {
    this.fill();
    return this.n;
  }

  // The programme at a position of the channel's list, as a record.
  programme(position: number): EpgProgramme {
    this.fill();
    return this.batch.record(this.from + position, this.id);
  }

  title(position: number): unknown {
    this.fill();
    return this.batch.textAt(this.from + position, F_TITLE);
  }

  startText(position: number): unknown {
    this.fill();
    return this.batch.textAt(this.from + position, F_START);
  }

  list(): EpgProgramme[] {
    this.fill();
    const out: EpgProgramme[] = [];
    for (let i = 0; i < this.n; i++) out.push(this.batch.record(this.from + i, this.id));
    return out;
  }

  // The first programme in list order on air at nowMs, and then the first in list order starting
  // at or after its stop. Unreadable times are NaN, which no comparison takes.
  nowAndNext(nowMs: number): NowAndNext {
    this.fill();
    const { starts, stops } = this.batch;
    const end = this.from + this.n;
    let now = -1;
    for (let k = this.from; k < end; k++) {
      if (starts[k]! <= nowMs && stops[k]! > nowMs) {
        now = k;
        break;
      }
    }
    if (now < 0) return { now: null, next: null };
    const nowStop = stops[now]!;
    let next = -1;
    for (let k = this.from; k < end; k++) {
      if (starts[k]! >= nowStop) {
        next = k;
        break;
      }
    }
    return { now: this.batch.record(now, this.id), next: next < 0 ? null : this.batch.record(next, this.id) };
  }

  // The programmes the time axis can place, sorted by start; read once per channel.
  placeable(): ChannelTimes {
    if (this.times) return this.times;
    this.fill();
    this.times = sortedTimes(this.batch.starts.subarray(this.from, this.from + this.n), this.batch.stops.subarray(this.from, this.from + this.n));
    return this.times;
  }
}

function sortedTimes(starts: Float64Array, stops: Float64Array): ChannelTimes {
  const n = starts.length;
  let longest = 0;
  let readable = 0;
  let sorted = true;
  let last = -Infinity;
  for (let k = 0; k < n; k++) {
    const s = starts[k]!;
    const e = stops[k]!;
    if (Number.isNaN(s) || Number.isNaN(e)) continue;
    if (s < last) sorted = false;
    last = s;
    longest = Math.max(longest, e - s);
    readable++;
  }
  if (sorted && readable === n) return { starts, stops, index: null, longestMs: longest };
  // Guides come sorted as a rule; otherwise the readable ones, sorted by start, ties in list order.
  const order: number[] = [];
  for (let k = 0; k < n; k++) if (!Number.isNaN(starts[k]!) && !Number.isNaN(stops[k]!)) order.push(k);
  order.sort((x, y) => starts[x]! - starts[y]! || x - y);
  return {
    starts: Float64Array.from(order, (k) => starts[k]!),
    stops: Float64Array.from(order, (k) => stops[k]!),
    index: Int32Array.from(order),
    longestMs: longest,
  };
}

// Channel ids come from the provider; a Map keeps them as plain keys.
function channelKey(p: EpgProgramme): string {
  if (p === null || typeof p !== 'object') throw new TypeError('a guide answer is a list of programmes');
  const id = p.channel_id as unknown;
  return typeof id === 'string' ? id : String(id);
}

// An answer grouped by channel, its channels not yet filled.
export interface GroupedAnswer {
  readonly channels: GuideChannel[];
}

function grouper(answer: readonly EpgProgramme[]) {
  if (!Array.isArray(answer)) throw new TypeError('a guide answer is a list of programmes');
  const batch = new Batch(answer);
  const byId = new Map<string, GuideChannel>();
  const channels: GuideChannel[] = [];
  let i = 0;
  // Documents list a channel's programmes together as a rule: the map is asked once per run.
  const step = (until: number) => {
    const n = answer.length;
    while (i < n && i < until) {
      const id = channelKey(answer[i]!);
      const raw = answer[i]!.channel_id;
      let j = i + 1;
      while (j < n && answer[j]!.channel_id === raw && typeof raw === 'string') j++;
      let c = byId.get(id);
      if (!c) {
        c = new GuideChannel(id, batch);
        byId.set(id, c);
        channels.push(c);
      }
      c.addRun(i, j);
      i = j;
    }
    return i >= n;
  };
  return { step, result: (): GroupedAnswer => ({ channels }) };
}

export function groupAnswer(answer: readonly EpgProgramme[]): GroupedAnswer {
  const g = grouper(answer);
  g.step(Infinity);
  return g.result();
}

// As groupAnswer, a slice at a time so that the page keeps drawing.
export async function groupAnswerInSlices(answer: readonly EpgProgramme[], budgetMs = SLICE_BUDGET_MS): Promise<GroupedAnswer> {
  const g = grouper(answer);
  for (;;) {
    const until = performance.now() + budgetMs;
    let done = false;
    // A slice takes runs of up to a few thousand programmes before it looks at the clock.
    let upTo = 0;
    while (!done && performance.now() < until) {
      upTo += 4096;
      done = g.step(upTo);
    }
    if (done) return g.result();
    await yieldToPage();
  }
}

// Fills the channels still waiting, a slice at a time.
export async function fillInSlices(grouped: GroupedAnswer, budgetMs = SLICE_BUDGET_MS): Promise<void> {
  const { channels } = grouped;
  let k = 0;
  while (k < channels.length) {
    const until = performance.now() + budgetMs;
    while (k < channels.length && performance.now() < until) channels[k++]!.fill();
    if (k < channels.length) await yieldToPage();
  }
}

// The programmes of every guide fetched so far, by channel id: what the store's `programs` holds.
// A merge makes a new guide; a guide never changes once made (filling a channel changes how it is
// held, not what it answers). Each channel remembers the guide address its list came from, so
// that a removed source takes its lists along.
export class ProgrammeGuide {
  static readonly empty = new ProgrammeGuide(new Map(), new Map());

  private constructor(
    private readonly channels: ReadonlyMap<string, GuideChannel>,
    private readonly sources: ReadonlyMap<string, string>,
  ) {}

  // This guide with every channel of the answer (fetched from `source`) replaced by its list.
  merged(grouped: GroupedAnswer, source = ''): ProgrammeGuide {
    const next = new Map(this.channels);
    const sources = new Map(this.sources);
    for (const c of grouped.channels) {
      next.set(c.id, c);
      sources.set(c.id, source);
    }
    return new ProgrammeGuide(next, sources);
  }

  // This guide without the channels whose lists came from the address; itself when none did.
  without(source: string): ProgrammeGuide {
    const next = new Map(this.channels);
    const sources = new Map(this.sources);
    for (const [id, from] of this.sources) {
      if (from !== source) continue;
      next.delete(id);
      sources.delete(id);
    }
    return next.size === this.channels.size ? this : new ProgrammeGuide(next, sources);
  }

  static of(answer: readonly EpgProgramme[]): ProgrammeGuide {
    return ProgrammeGuide.empty.merged(groupAnswer(answer));
  }

  get size(): number {
    return this.channels.size;
  }

  ids(): IterableIterator<string> {
    return this.channels.keys();
  }

  channel(id: string): GuideChannel | null {
    return this.channels.get(id) ?? null;
  }

  // The channel's programmes as records, in document order; undefined for a channel no guide
  // listed.
  list(id: string): EpgProgramme[] | undefined {
    return this.channels.get(id)?.list();
  }

  nowAndNext(id: string, nowMs: number): NowAndNext {
    const c = this.channels.get(id);
    return c ? c.nowAndNext(nowMs) : { now: null, next: null };
  }
}
