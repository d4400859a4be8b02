import { describe, expect, it } from 'vitest';
import { MARK_BASE, MARK_NUMBERS, markColour } from './frameMark';

function channels(colour: string): number[] {
  const m = /^rgb\((\d+), (\d+), (\d+)\)$/.exec(colour);
  if (!m) throw new Error(colour);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

describe('markColour', () => {
  it('gives every number its own colour, each channel within 3 of the base', () => {
    const seen = new Set<string>();
    for (let n = 0; n < MARK_NUMBERS; n += 1) {
      const c = channels(markColour(n));
      const offsets = c.map((v, i) => v - (MARK_BASE[i] ?? Number.NaN));
      expect(offsets.every((d) => d >= 0 && d <= 3)).toBe(true);
      seen.add(markColour(n));
    }
    expect(seen.size).toBe(MARK_NUMBERS);
  });

  // The program reads the number back high bits first: red, green, blue (src/player/frame_mark.h).
  it.each([
    [0, [0x10, 0x08, 0x24]],
    [27, [0x11, 0x0a, 0x27]],
    [63, [0x13, 0x0b, 0x27]],
    [64, [0x10, 0x08, 0x24]],
  ])('number %i is rgb %j', (n, rgb) => {
    expect(channels(markColour(n))).toEqual(rgb);
  });
});
