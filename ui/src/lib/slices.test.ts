import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

// The module afresh, counting the message channels it opens.
async function freshSlices() {
  vi.resetModules();
  const opened = { count: 0 };
  class CountedChannel extends MessageChannel {
    constructor() {
      super();
      opened.count++;
    }
  }
  vi.stubGlobal('MessageChannel', CountedChannel);
  return { slices: await import('./slices'), opened };
}

describe('giving way to the page', () => {
  it('opens one channel for every yield, and each yield resolves in the order it was asked', async () => {
    const { slices, opened } = await freshSlices();
    const order: number[] = [];
    await Promise.all([0, 1, 2, 3, 4].map((k) => slices.yieldToPage().then(() => order.push(k))));
    for (let k = 5; k < 50; k++) {
      await slices.yieldToPage();
      order.push(k);
    }
    expect(order).toEqual(Array.from({ length: 50 }, (_, k) => k));
    expect(opened.count).toBe(1);
  });

  it('runs every step once and in order across many slices, and stops when cancelled', async () => {
    const { slices } = await freshSlices();
    const seen: number[] = [];
    await slices.inSlices(1000, (i) => seen.push(i), { budgetMs: 0 });
    expect(seen).toEqual(Array.from({ length: 1000 }, (_, i) => i));

    let steps = 0;
    const run = slices.inSlices(1000, () => steps++, { budgetMs: 0, cancelled: () => steps >= 64 });
    await expect(run).rejects.toBeInstanceOf(slices.Cancelled);
    expect(steps).toBe(64);
  });
});
