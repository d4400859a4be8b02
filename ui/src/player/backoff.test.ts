import { describe, expect, it } from 'vitest';
import { backoffWait, DEAD_CHANNEL_BACKOFF_MS, WATCHED_BACKOFF_MS } from './backoff';

const waits = (schedule: readonly number[], n: number) => Array.from({ length: n }, (_, i) => backoffWait(schedule, i + 1));

describe('back-off', () => {
  it.each([
    ['the watched channel grows to 15 s and stays there', WATCHED_BACKOFF_MS, [3_000, 6_000, 12_000, 15_000, 15_000, 15_000, 15_000, 15_000]],
    ['a dead channel grows on to a minute', DEAD_CHANNEL_BACKOFF_MS, [3_000, 6_000, 12_000, 24_000, 48_000, 60_000, 60_000, 60_000]],
  ])('%s', (_, schedule, expected) => {
    expect(waits(schedule, expected.length)).toEqual(expected);
  });

  it('never waits longer than about 15 s for the watched channel, however long it fails', () => {
    expect(Math.max(...waits(WATCHED_BACKOFF_MS, 1_000))).toBeLessThanOrEqual(15_000);
  });

  it.each([
    [0, 3_000],
    [-5, 3_000],
    [2.7, 6_000],
    [Number.MAX_SAFE_INTEGER, 15_000],
  ])('a count of %s failures waits %s ms', (n, wait) => {
    expect(backoffWait(WATCHED_BACKOFF_MS, n)).toBe(wait);
  });

  it('an empty schedule tries again at once', () => {
    expect(backoffWait([], 3)).toBe(0);
  });
});
