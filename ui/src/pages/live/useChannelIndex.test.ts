import { describe, expect, it } from 'vitest';
import { runInSlices, type Schedule } from '../../lib/slices';
import type { Channel } from '../../stores/types';
import type { StepSizes } from './categoryOrder';
import { ALL_CATEGORY, ChannelIndex, ChannelIndexBuilder, categoriesOfGroups, groupOf } from './channelLists';
import { channelIndexKind, LatestBuild, type BuildKind } from './useChannelIndex';

let n = 0;
const ch = (name: string, group_title?: string | null): Channel => ({ id: `c${++n}`, name, stream_url: `http://h/${n}.ts`, group_title, playlist_id: 'p1' });

// The index as one task built it before it was sliced: each group's members in list order, the
// distinct groups sorted by code units, "|US|" groups first for Live TV.
function oneTask(channels: readonly Channel[]) {
  const members = new Map<string, Channel[]>();
  for (const c of channels) {
    const g = groupOf(c);
    const list = members.get(g);
    if (list) list.push(c);
    else members.set(g, [c]);
  }
  const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  const us: string[] = [];
  const rest: string[] = [];
  for (const g of members.keys()) (g.toLowerCase().includes('|us|') ? us : rest).push(g);
  const categories = [...us.sort(byCodeUnits), ...rest.sort(byCodeUnits)];
  return { categories, plain: [...categories].sort(byCodeUnits), members };
}

// A task queue run by hand.
function taskQueue() {
  const tasks: (() => void)[] = [];
  const schedule: Schedule = (fn) => {
    tasks.push(fn);
    return () => {
      const at = tasks.indexOf(fn);
      if (at >= 0) tasks.splice(at, 1);
    };
  };
  const runOne = () => tasks.shift()!();
  const drain = (bound = 1_000_000) => {
    let ran = 0;
    while (tasks.length > 0 && ran++ < bound) runOne();
    return ran;
  };
  return { tasks, schedule, runOne, drain };
}

// Every border crossed with a handful of names: groups of 3 channels, blocks of 2, merges cut off
// after 3 names, 2 names split per step.
const TINY: StepSizes = { group: 3, block: 2, blocksPerStep: 1, merge: 3, split: 2 };

// Many groups in a scrambled order, mixing letter case, "|US|" and names sharing prefixes.
function manyGroups(count: number): Channel[] {
  const out: Channel[] = [];
  for (let i = 0; i < count; i++) {
    const k = (i * 7919) % count;
    const prefix = ['|US| ', '|us| ', 'US ', '', 'a', 'A', 'Ä', '😀'][k % 8];
    out.push(ch(`Ch ${i}`, `${prefix}G${k % 997}`));
  }
  return out;
}

const LISTS: [string, Channel[]][] = [
  ['empty', []],
  ['one group', [ch('a', 'News'), ch('b', 'News'), ch('c', 'News')]],
  ['mixed case', [ch('a', 'b'), ch('b', 'B'), ch('c', 'a'), ch('d', 'A'), ch('e', '|uS| x'), ch('f', 'UK |US|'), ch('g', '|US')]],
  ['duplicates', [ch('same', 'Sports'), ch('same', 'News'), ch('same', 'Sports'), ch('x', 'News'), ch('same', 'Sports')]],
  ['unicode', [ch('1', 'Ä'), ch('2', 'Z'), ch('3', 'ä'), ch('4', '😀 Emoji'), ch('5', '\uffff last BMP'), ch('6', 'İstanbul'), ch('7', '|ÜS| no'), ch('8', 'ΣΠΟΡ |us|')]],
  ['no group', [ch('a', null), ch('b'), ch('c', ''), ch('d', 'Other'), ch('e', 'other'), ch('f', 'News')]],
  ['favourites and All as group titles', [ch('a', 'Favorites'), ch('b', '__favorites__'), ch('c', 'ALL'), ch('d', 'All'), ch('e', null)]],
  ['a group per channel', manyGroups(2_500)],
];

function expectSameIndex(index: ChannelIndex, channels: readonly Channel[]) {
  const want = oneTask(channels);
  expect(index.categories).toEqual(want.categories);
  expect(index.plainCategories).toEqual(want.plain);
  expect(index.inCategory(ALL_CATEGORY)).toBe(channels);
  // A group titled "ALL" is listed, but choosing it shows every channel, as it always has.
  for (const [g, members] of want.members) if (g !== ALL_CATEGORY) expect(index.inCategory(g)).toEqual(members);
  expect(index.categories.length).toBe(want.members.size);
}

describe('the channel index built in slices', () => {
  it.each(LISTS)('%s: equals the one-task build', (_, channels) => {
    for (const sizes of [TINY, undefined]) {
      const q = taskQueue();
      const builder = new ChannelIndexBuilder(channels, sizes);
      let finished = 0;
      runInSlices(builder, { schedule: q.schedule, finished: () => finished++ });
      q.drain();
      expect(finished).toBe(1);
      expectSameIndex(builder.finish(), channels);
      // The one-task build goes the same way.
      expectSameIndex(new ChannelIndex(channels), channels);
    }
  });

  it('takes many bounded steps for a list of many groups', () => {
    const q = taskQueue();
    const channels = manyGroups(2_500);
    runInSlices(new ChannelIndexBuilder(channels, TINY), { schedule: q.schedule });
    // 834 grouping steps alone, then the blocks, 11 merge passes and the split.
    expect(q.drain()).toBeGreaterThan(2_500);
  });

  it("orders an overview's group titles as the list's index does", () => {
    for (const [, channels] of LISTS) {
      const groups = [...new Set(channels.map((c) => c.group_title ?? null))];
      expect(categoriesOfGroups(groups)).toEqual(oneTask(channels).categories);
    }
  });
});

describe('the latest list indexed', () => {
  const big = (tag: string) => Array.from({ length: 40 }, (_, i) => ch(`${tag} ${i}`, `${tag} G${i % 13}`));

  // Indexes lists over 4 channels in slices, counting the steps taken for each list.
  function setup() {
    const q = taskQueue();
    const steps = new Map<readonly Channel[], number>();
    const kind = channelIndexKind(TINY, 4);
    const counted: BuildKind<readonly Channel[], ChannelIndex> = {
      atOnce: kind.atOnce,
      made: kind.made,
      start: (channels) => {
        const b = kind.start(channels);
        return {
          get done() {
            return b.done;
          },
          step: () => {
            steps.set(channels, (steps.get(channels) ?? 0) + 1);
            b.step();
          },
          finish: () => b.finish(),
        };
      },
    };
    let built = 0;
    const builds = new LatestBuild(counted, () => built++, { schedule: q.schedule, budgetMs: 0 });
    return { q, steps, builds, built: () => built, counted };
  }

  it('indexes a small list at once, with no task', () => {
    const { q, builds } = setup();
    const small = [ch('x', 'B'), ch('y', 'A')];
    expect(builds.resultFor(small)?.categories).toEqual(['A', 'B']);
    builds.follow(small);
    expect(q.tasks).toHaveLength(0);
  });

  it('answers nothing for a large list until its build is done, then its own index', () => {
    const { q, builds, built } = setup();
    const list = big('a');
    builds.follow(list);
    expect(builds.resultFor(list)).toBeNull();
    q.runOne();
    expect(builds.resultFor(list)).toBeNull();
    q.drain();
    expect(built()).toBe(1);
    expectSameIndex(builds.resultFor(list)!, list);
    // Following the same list again builds nothing more.
    builds.follow(list);
    expect(q.tasks).toHaveLength(0);
  });

  it.each([
    ['stopped first, as a page does when its list changes', true],
    ['not stopped first', false],
  ])('a newer list cancels the older build (%s)', (_, stopFirst) => {
    const { q, steps, builds, built } = setup();
    const older = big('old');
    const newer = big('new');
    builds.follow(older);
    q.runOne();
    q.runOne();
    const olderSteps = steps.get(older);
    if (stopFirst) builds.stop();
    builds.follow(newer);
    q.drain();
    expect(steps.get(older)).toBe(olderSteps);
    expect(built()).toBe(1);
    expect(builds.resultFor(older)).toBeNull();
    expectSameIndex(builds.resultFor(newer)!, newer);
  });

  it('a newer list replaces an index already built, never answering the older one for it', () => {
    const { q, builds } = setup();
    const older = big('old');
    const newer = big('new');
    builds.follow(older);
    q.drain();
    builds.follow(newer);
    expect(builds.resultFor(newer)).toBeNull();
    q.drain();
    expect(builds.resultFor(newer)!.channels).toBe(newer);
  });

  it("another page given the same list has the index at once, the same one", () => {
    const { q, builds, counted } = setup();
    const list = big('a');
    builds.follow(list);
    q.drain();
    const other = new LatestBuild(counted, () => {}, { schedule: q.schedule, budgetMs: 0 });
    expect(other.resultFor(list)).toBe(builds.resultFor(list));
    other.follow(list);
    expect(q.tasks).toHaveLength(0);
  });

  it('leaving the page stops the build and leaves no task behind', () => {
    const { q, steps, builds, built } = setup();
    const list = big('a');
    builds.follow(list);
    q.runOne();
    builds.stop();
    expect(q.tasks).toHaveLength(0);
    expect(steps.get(list)).toBe(1);
    expect(built()).toBe(0);
    expect(builds.resultFor(list)).toBeNull();
  });
});
