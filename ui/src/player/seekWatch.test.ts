import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FreshElementBudget, STUCK_SEEK_FRESH_ELEMENTS, STUCK_SEEK_MS, watchStuckSeek } from './seekWatch';

// An element whose seeks end only when the test says so; setting currentTime starts a seek.
class FakeMedia extends EventTarget {
  seeking = false;
  ranges: [number, number][] = [];
  private time = 0;
  get currentTime(): number {
    return this.time;
  }
  set currentTime(t: number) {
    this.time = t;
    this.seeking = true;
    this.dispatchEvent(new Event('seeking'));
  }
  get buffered(): TimeRanges {
    const r = this.ranges;
    return { length: r.length, start: (i: number) => r[i]![0], end: (i: number) => r[i]![1] } as TimeRanges;
  }
  endSeek(): void {
    this.seeking = false;
    this.dispatchEvent(new Event('seeked'));
  }
}

const asMedia = (m: FakeMedia) => m as unknown as HTMLMediaElement;

describe('watchStuckSeek', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('tells once when a seek over buffered data does not end, after seeks that did', () => {
    const media = new FakeMedia();
    media.ranges = [[0.021, 30]];
    const onStuck = vi.fn();
    watchStuckSeek(asMedia(media), onStuck);
    media.currentTime = 3;
    vi.advanceTimersByTime(STUCK_SEEK_MS - 1);
    media.endSeek();
    media.currentTime = 0.1;
    vi.advanceTimersByTime(STUCK_SEEK_MS - 1);
    expect(onStuck).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(onStuck).toHaveBeenCalledTimes(1);
    // The page takes over: later seeks on this element are not watched.
    media.currentTime = 0.2;
    vi.advanceTimersByTime(STUCK_SEEK_MS * 10);
    expect(onStuck).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the seek ends in time', [[0, 30]], 'seeked'],
    ['the watch is stopped (the stream was left)', [[0, 30]], 'stop'],
    ['the position is not buffered yet (waiting for data)', [[20, 30]], null],
    ['nothing is buffered', [], null],
  ] as const)('leaves a seek alone when %s', (_name, ranges, then) => {
    const media = new FakeMedia();
    media.ranges = ranges.map((r) => [r[0], r[1]]);
    const onStuck = vi.fn();
    const stop = watchStuckSeek(asMedia(media), onStuck);
    media.currentTime = 5;
    if (then === 'seeked') media.endSeek();
    if (then === 'stop') stop();
    vi.advanceTimersByTime(STUCK_SEEK_MS * 10);
    expect(onStuck).not.toHaveBeenCalled();
  });
});

describe('FreshElementBudget', () => {
  it('allows a few fresh elements in a row for one stream, more once it played or for another stream', () => {
    const budget = new FreshElementBudget();
    const takes = (key: string, n: number) => Array.from({ length: n }, () => budget.take(key));
    expect(takes('a', STUCK_SEEK_FRESH_ELEMENTS + 1)).toEqual([...Array(STUCK_SEEK_FRESH_ELEMENTS).fill(true), false]);
    budget.played();
    expect(budget.take('a')).toBe(true);
    expect(takes('b', STUCK_SEEK_FRESH_ELEMENTS + 1).filter(Boolean)).toHaveLength(STUCK_SEEK_FRESH_ELEMENTS);
  });
});
