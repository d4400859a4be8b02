import { describe, expect, it } from 'vitest';
import { gridColumns, rowCardWidth } from './gridLayout';

describe('category grid sizes', () => {
  it.each([
    [0, 180, 16, 1],
    [179, 180, 16, 1],
    [180, 180, 16, 1],
    [375, 180, 16, 1],
    [376, 180, 16, 2],
    [1180, 180, 16, 6],
    [NaN, 180, 16, 1],
    [1000, 0, 16, 1],
  ])('%d px holds %d-px cards with %d-px gaps: %d columns', (width, card, gap, columns) => {
    expect(gridColumns(width, card, gap)).toBe(columns);
  });

  it.each([
    [800, 180],
    [1280, 192],
    [1920, 288],
    [2560, 295],
    [NaN, 180],
  ])('a %d-px window gives %d-px cards', (w, card) => expect(rowCardWidth(w)).toBe(card));
});
