import { describe, expect, it } from 'vitest';
import { HOLD_MS, SeekHold } from './seekHold';

describe('SeekHold', () => {
  it('shows reported positions as they come while no seek waits', () => {
    const h = new SeekHold();
    expect(h.shown(12.5, 0)).toBe(12.5);
    expect(h.shown(0, 10)).toBe(0);
  });

  // [reported after a seek to 22.5 at t=0, when, shown]
  const cases: [number, number, number][] = [
    [12.5, 100, 22.5], // the old position, from a question asked before the seek
    [13.4, 900, 22.5], // libmpv still before its play loop took the seek
    [21.5, 1_000, 21.5], // just before the target: the seek has landed on a keyframe
    [22.5, 300, 22.5],
    [25.9, 1_200, 25.9], // played on from the target
    [40, 1_200, 22.5], // far after: not this seek
    [12.5, HOLD_MS, 12.5], // the stream refused the seek: the truth after the bound
  ];
  it.each(cases)('reported %d at %d ms shows %d', (reported, now, shown) => {
    const h = new SeekHold();
    h.hold(22.5, 0);
    expect(h.shown(reported, now)).toBe(shown);
  });

  it('lets go once the seek arrived: later positions show as reported, also old ones', () => {
    const h = new SeekHold();
    h.hold(22.5, 0);
    expect(h.shown(12.5, 100)).toBe(22.5);
    expect(h.shown(23, 1_000)).toBe(23);
    expect(h.shown(12.5, 1_100)).toBe(12.5);
  });

  it('a second seek replaces the first', () => {
    const h = new SeekHold();
    h.hold(22.5, 0);
    h.hold(32.5, 500);
    expect(h.shown(23, 600)).toBe(32.5);
    expect(h.shown(32.8, 1_500)).toBe(32.8);
  });
});
