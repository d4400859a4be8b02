import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import {
  buildTimeSlots,
  epgWindowStart,
  followNowScrollLeft,
  formatClock,
  formatDuration,
  isOnAir,
  minutesBetween,
  nowLinePosition,
  nowLineShown,
  programmeProgress,
  resetClockFormat,
} from './epgTime';

// Clock texts are local: the tests run on a fixed zone an hour east of UTC in winter.
const useZone = (zone: string) => {
  vi.stubEnv('TZ', zone);
  resetClockFormat();
};
beforeAll(() => useZone('Europe/Berlin'));
afterAll(() => {
  vi.unstubAllEnvs();
  resetClockFormat();
});

// Local Berlin wall time in January (+01:00).
const local = (hhmm: string, day = '2026-01-15') => Date.parse(`${day}T${hhmm}:00+01:00`);
const MIN = 60_000;

describe('epgWindowStart', () => {
  it.each([
    ['14:47:00', '14:00'],
    ['14:20:00', '13:30'],
    ['14:30:00', '14:00'],
    ['14:29:59.999', '13:30'],
    ['14:00:00', '13:30'],
    ['00:10:00', '23:30'],
    ['23:59:59', '23:00'],
  ])('at %s the window starts at %s', (now, start) => {
    const base = epgWindowStart(Date.parse(`2026-01-15T${now}+01:00`));
    expect(formatClock(base)).toBe(start);
    expect(new Date(base).getSeconds()).toBe(0);
    expect(new Date(base).getMilliseconds()).toBe(0);
  });

  it('rounds the local time, not UTC, in a zone whose offset is not whole half hours', () => {
    useZone('Asia/Kathmandu');
    try {
      // 14:10 at +05:45 is 08:25 UTC: rounding UTC would give 13:15 local.
      expect(epgWindowStart(Date.parse('2026-01-15T14:10:00+05:45'))).toBe(Date.parse('2026-01-15T13:30:00+05:45'));
    } finally {
      useZone('Europe/Berlin');
    }
  });
});

describe('formatClock', () => {
  it.each([
    ['00:05', '00:05'],
    ['09:05', '09:05'],
    ['12:00', '12:00'],
    ['23:59', '23:59'],
  ])('%s reads %s on a 24-hour clock that never says 24', (t, text) => {
    expect(formatClock(local(t))).toBe(text);
  });

  it('writes a time given with another offset in local time', () => {
    expect(formatClock(Date.parse('2026-01-15T20:00:00+03:00'))).toBe('18:00');
  });
});

describe('buildTimeSlots', () => {
  it('at 14:47 gives nine slots from 14:00 to 18:00, 120 px apart', () => {
    const slots = buildTimeSlots(epgWindowStart(local('14:47')));
    expect(slots.map((s) => s.label)).toEqual(['14:00', '14:30', '15:00', '15:30', '16:00', '16:30', '17:00', '17:30', '18:00']);
    expect(slots.map((s) => s.offsetPx)).toEqual([0, 120, 240, 360, 480, 600, 720, 840, 960]);
  });

  it.each([
    [240, 9],
    [30, 2],
    [31, 3],
    [0, 1],
  ])('a window of %i minutes has %i slots', (minutes, count) => {
    expect(buildTimeSlots(local('10:00'), minutes)).toHaveLength(count);
  });

  it('crosses midnight as 23:30, 00:00, 00:30', () => {
    expect(buildTimeSlots(local('23:30'), 60).map((s) => s.label)).toEqual(['23:30', '00:00', '00:30']);
  });
});

describe('formatDuration', () => {
  it.each([
    [90, '1h 30m'],
    [120, '2h'],
    [45, '45m'],
    [0, '0m'],
    [59.4, '59m'],
    [59.5, '1h'],
    [60, '1h'],
    [61, '1h 1m'],
    [1500, '25h'],
    [-30, '0m'],
  ])('%s minutes read %s', (minutes, text) => {
    const start = local('10:00');
    expect(formatDuration(start, start + minutes * MIN)).toBe(text);
  });
});

describe('programmeProgress', () => {
  const start = local('14:00');
  const stop = local('15:00');
  it.each([
    ['before the start', local('13:59'), 0, false],
    ['at the start', start, 0, false],
    ['a second in', start + 1000, 0, false],
    ['a quarter in', local('14:15'), 25, true],
    ['rounded to whole numbers', start + 20 * MIN, 33, true],
    ['just before the end', stop - 10_000, 100, false],
    ['at the stop', stop, 100, false],
    ['after the stop', local('15:30'), 100, false],
  ])('%s', (_what, now, pct, onAir) => {
    expect(programmeProgress(start, stop, now)).toBe(pct);
    expect(isOnAir(programmeProgress(start, stop, now))).toBe(onAir);
  });

  it('never answers NaN for a programme without length', () => {
    expect(programmeProgress(start, start, start)).toBe(100);
    expect(programmeProgress(start, start - MIN, start)).toBe(100);
    expect(programmeProgress(start, start, start - 1)).toBe(0);
  });
});

describe('the now line', () => {
  it('stands at 188 px at 14:47 in the window from 14:00', () => {
    const base = epgWindowStart(local('14:47'));
    expect(nowLinePosition(local('14:47'), base)).toBe(188);
    expect(minutesBetween(local('14:47'), base)).toBe(47);
  });

  it.each([
    [0, false],
    [1, true],
    [959, true],
    [960, false],
    [-4, false],
  ])('at %i px it is shown: %s', (px, shown) => {
    expect(nowLineShown(px)).toBe(shown);
  });

  it('rounds to whole px', () => {
    const base = local('14:00');
    expect(nowLinePosition(base + 10_000, base)).toBe(1);
    expect(nowLinePosition(base + 5_000, base)).toBe(0);
  });

  it.each([
    [188, 800, 0],
    [400, 800, 200],
    [900, 400, 800],
  ])('line at %i px in a %i px view scrolls to %i', (px, width, left) => {
    expect(followNowScrollLeft(px, width)).toBe(left);
  });
});
