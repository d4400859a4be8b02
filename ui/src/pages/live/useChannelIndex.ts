// The channel index the Live TV, guide and Multiview pages draw from, and the Live TV page's
// categories from a playlist's overview. A small list is indexed at once, in the render that
// first needs it; a large one a slice per task while the page goes on drawing and answering, and
// the page shows it as still loading until it is done.
import { useEffect, useReducer, useState } from 'react';
import { afterPageTasks, runInSlices, SLICE_BUDGET_MS, type StepOptions, type Stepper } from '../../lib/slices';
import type { Channel } from '../../stores/types';
import { STEP_SIZES, type Ordered, type StepSizes } from './categoryOrder';
import { ChannelIndex, ChannelIndexBuilder, groupTitleCategories } from './channelLists';

// Up to this many channels are indexed at once (a few milliseconds, even one group each).
export const AT_ONCE_CHANNELS = 5000;

// Something made from a source a step at a time; finish() makes the rest at once.
export interface SlicedBuild<R> extends Stepper {
  finish(): R;
}

export interface BuildKind<S extends object, R> {
  atOnce(source: S): boolean;
  start(source: S): SlicedBuild<R>;
  // What was made, kept while its source is: another page given the same list has it at once.
  readonly made: WeakMap<S, R>;
}

const stopNothing = () => {};

// The result for the latest source a page was given. The build of an older source is stopped
// when a newer one comes (or the page goes) and never applied; a result is answered only for the
// very source it was made from. Results are kept with the kind, so the pages share them.
export class LatestBuild<S extends object, R> {
  private building: { source: S } | null = null;
  private stopBuild = stopNothing;

  constructor(
    private readonly kind: BuildKind<S, R>,
    private readonly built: () => void,
    private readonly run: Omit<StepOptions, 'finished'> = {},
  ) {}

  // The result for source; null while it is built.
  resultFor(source: S): R | null {
    const made = this.kind.made.get(source);
    if (made !== undefined) return made;
    if (!this.kind.atOnce(source)) return null;
    const result = this.kind.start(source).finish();
    this.kind.made.set(source, result);
    return result;
  }

  // Starts building source unless its result is made or on its way; calls `built` when done.
  follow(source: S): void {
    if (this.resultFor(source) !== null || this.building?.source === source) return;
    this.stop();
    const work = this.kind.start(source);
    const building = { source };
    this.building = building;
    this.stopBuild = runInSlices(work, {
      schedule: afterPageTasks,
      budgetMs: SLICE_BUDGET_MS,
      ...this.run,
      finished: () => {
        if (this.building !== building) return;
        this.building = null;
        this.stopBuild = stopNothing;
        this.kind.made.set(source, work.finish());
        this.built();
      },
    });
  }

  // Stops a build under way.
  stop(): void {
    this.stopBuild();
    this.stopBuild = stopNothing;
    this.building = null;
  }
}

export function channelIndexKind(sizes: StepSizes = STEP_SIZES, atOnce = AT_ONCE_CHANNELS): BuildKind<readonly Channel[], ChannelIndex> {
  return {
    atOnce: (channels) => channels.length <= atOnce,
    start: (channels) => new ChannelIndexBuilder(channels, sizes),
    made: new WeakMap(),
  };
}

type Groups = readonly (string | null | undefined)[];

const GROUP_CATEGORIES: BuildKind<Groups, Ordered> = {
  atOnce: (groups) => groups.length <= AT_ONCE_CHANNELS,
  start: (groups) => groupTitleCategories(groups),
  made: new WeakMap(),
};

function useLatestBuild<S extends object, R>(kind: BuildKind<S, R>, source: S): R | null {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const [builds] = useState(() => new LatestBuild(kind, redraw));
  useEffect(() => {
    builds.follow(source);
    return () => builds.stop();
  }, [builds, source]);
  return builds.resultFor(source);
}

const CHANNEL_INDEX = channelIndexKind();

// The index of the list; null while a large list is indexed. Once it is there, its names are
// made searchable in the background, so the first keystroke does not wait.
export function useChannelIndex(channels: readonly Channel[]): ChannelIndex | null {
  const index = useLatestBuild(CHANNEL_INDEX, channels);
  useEffect(() => index?.prepareSearch(), [index]);
  return index;
}

const NO_GROUPS: Groups = [];

// The Live TV categories of an overview's group titles; null without titles or while they are
// ordered.
export function useGroupCategories(groups: Groups | null): readonly string[] | null {
  const ordered = useLatestBuild(GROUP_CATEGORIES, groups ?? NO_GROUPS);
  return groups && ordered ? ordered.live : null;
}
