import { describe, expect, it } from 'vitest';
import { byCodeUnits, CategoryOrder, type StepSizes } from './categoryOrder';

// A fixed pseudo-random sequence, so a failure repeats.
function random(seed: number) {
  let s = seed;
  return () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s / 2147483648;
  };
}

const LETTERS = ['a', 'B', 'b', '|US|', '|us|', 'Ä', '😀', '\uffff', ' ', 'z'];

describe('category order in slices', () => {
  const sizes: StepSizes[] = [
    { group: 1, block: 1, blocksPerStep: 1, merge: 1, split: 1 },
    { group: 3, block: 2, blocksPerStep: 2, merge: 5, split: 3 },
    { group: 8, block: 7, blocksPerStep: 1, merge: 64, split: 16 },
  ];
  it.each([0, 1, 2, 3, 7, 64, 65, 300])('%i names, duplicates among them, sort as one sort of the whole array does', (count) => {
    const next = random(count + 1);
    for (const s of sizes) {
      const names = Array.from({ length: count }, () => Array.from({ length: 1 + Math.floor(next() * 3) }, () => LETTERS[Math.floor(next() * LETTERS.length)]).join(''));
      const order = new CategoryOrder([...names], s);
      let steps = 0;
      while (!order.done && steps < 100_000) {
        order.step();
        steps++;
      }
      const plain = [...names].sort(byCodeUnits);
      const us = (x: string) => x.toLowerCase().includes('|us|');
      expect(order.finish()).toEqual({ plain, live: [...plain.filter(us), ...plain.filter((x) => !us(x))] });
    }
  });
});
