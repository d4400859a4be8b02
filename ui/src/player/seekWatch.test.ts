import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { STUCK_SEEK_MS, STUCK_SEEK_RETRIES, watchStuckSeeks } from './seekWatch';

// An element whose seeks end only when the test says so; setting currentTime starts a seek.
class FakeMedia extends EventTarget {
  seeking = false;
  ranges: [number, number][] = [];
  seeks: number[] = [];
  private time = 0;
  get currentTime(): number {
    return this.time;
  }
  set currentTime(t: number) {
    this.time = t;
    this.seeks.push(t);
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

describe('watchStuckSeeks', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('makes a seek stuck over buffered data again, a little further on, a few times at most', () => {
    const media = new FakeMedia();
    media.ranges = [[0.021, 30]];
    const stop = watchStuckSeeks(media as unknown as HTMLMediaElement);
    media.currentTime = 0.1;
    vi.advanceTimersByTime(STUCK_SEEK_MS - 1);
    expect(media.seeks).toEqual([0.1]);
    vi.advanceTimersByTime(1);
    expect(media.seeks).toHaveLength(2);
    expect(media.seeks[1]).toBeCloseTo(0.15);
    vi.advanceTimersByTime(STUCK_SEEK_MS * 10);
    expect(media.seeks).toHaveLength(1 + STUCK_SEEK_RETRIES);
    // Once a seek ends, a later stuck one gets its retries again.
    media.endSeek();
    media.currentTime = 10;
    vi.advanceTimersByTime(STUCK_SEEK_MS);
    expect(media.seeks[media.seeks.length - 1]).toBeCloseTo(10.05);
    stop();
    vi.advanceTimersByTime(STUCK_SEEK_MS * 10);
    expect(media.seeks).toHaveLength(3 + STUCK_SEEK_RETRIES);
  });

  it.each([
    ['the seek ends in time', [[0, 30]], true],
    ['the position is not buffered yet (waiting for data)', [[20, 30]], false],
    ['nothing is buffered', [], false],
  ] as const)('leaves a seek alone when %s', (_name, ranges, ends) => {
    const media = new FakeMedia();
    media.ranges = ranges.map((r) => [r[0], r[1]]);
    watchStuckSeeks(media as unknown as HTMLMediaElement);
    media.currentTime = 5;
    if (ends) media.endSeek();
    vi.advanceTimersByTime(STUCK_SEEK_MS * 10);
    expect(media.seeks).toEqual([5]);
  });

  it('stays inside the buffered range when it ends just after the position', () => {
    const media = new FakeMedia();
    media.ranges = [[0, 5.02]];
    watchStuckSeeks(media as unknown as HTMLMediaElement);
    media.currentTime = 5;
    vi.advanceTimersByTime(STUCK_SEEK_MS);
    expect(media.seeks[1]).toBeGreaterThan(5);
    expect(media.seeks[1]).toBeLessThan(5.02);
  });
});
