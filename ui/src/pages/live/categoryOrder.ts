// The categories of a channel list, worked out a bounded slice at a time. Lists with a group per
// channel have hundreds of thousands of groups; grouping and ordering them in one task holds the
// page for up to a second, so each step does a fixed amount of work and the caller decides when
// the next one runs (lib/slices: runInSlices).
import type { Stepper } from '../../lib/slices';

// How much one step does: items grouped, names put in order in blocks (then merged), names placed
// by a merge, names tested for "|US|". Tests shrink them to cross every border with a few names.
export interface StepSizes {
  group: number;
  block: number;
  blocksPerStep: number;
  merge: number;
  split: number;
}

export const STEP_SIZES: StepSizes = { group: 4096, block: 256, blocksPerStep: 16, merge: 16384, split: 4096 };

// Plain code-unit order, whatever the language the page runs in.
export const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

const isUs = (name: string) => name.toLowerCase().includes('|us|');

// Both orders the pages show: `live` puts the names holding "|US|" (any letter case) first, each
// part in code-unit order (Live TV); `plain` is code-unit order alone (the guide and Multiview).
export interface Ordered {
  live: string[];
  plain: string[];
}

// Sorts names by code units in blocks, merges the blocks pass by pass, then splits the sorted
// names into those naming "|US|" and the rest, which keeps each part in order. Equal names stay
// (one after the other), as a sort of the whole array keeps them.
export class CategoryOrder implements Stepper {
  private a: string[];
  private b: string[];
  private phase: 'blocks' | 'merge' | 'split' | 'done' = 'blocks';
  private at = 0;
  private width: number;
  // The merge under way: runs [lo, mid) and [mid, hi) of a, read at i and j, written to b at k.
  private lo = 0;
  private mid = 0;
  private hi = 0;
  private i = 0;
  private j = 0;
  private k = 0;
  private readonly us: string[] = [];
  private readonly rest: string[] = [];
  private result: Ordered | null = null;

  // Takes the array over: it is sorted in place.
  constructor(
    names: string[],
    private readonly sizes: StepSizes = STEP_SIZES,
  ) {
    this.a = names;
    this.b = new Array<string>(names.length);
    this.width = Math.max(1, sizes.block);
  }

  get done(): boolean {
    return this.phase === 'done';
  }

  step(): void {
    if (this.phase === 'blocks') this.sortBlocks();
    else if (this.phase === 'merge') this.merge();
    else if (this.phase === 'split') this.split();
  }

  finish(): Ordered {
    while (!this.done) this.step();
    if (!this.result) this.result = { live: this.us.concat(this.rest), plain: this.a };
    return this.result;
  }

  private sortBlocks(): void {
    const a = this.a;
    const n = a.length;
    for (let blocks = 0; blocks < Math.max(1, this.sizes.blocksPerStep) && this.at < n; blocks++) {
      const end = Math.min(n, this.at + this.width);
      const part = a.slice(this.at, end).sort(byCodeUnits);
      for (let x = 0; x < part.length; x++) a[this.at + x] = part[x]!;
      this.at = end;
    }
    if (this.at >= n) this.startMerges();
  }

  private startMerges(): void {
    this.lo = this.mid = this.hi = this.i = this.j = this.k = 0;
    this.at = 0;
    this.phase = this.width >= this.a.length ? 'split' : 'merge';
  }

  // Places up to `sizes.merge` names; a merge cut off here goes on from where it was.
  private merge(): void {
    const n = this.a.length;
    let left = Math.max(1, this.sizes.merge);
    while (left > 0) {
      if (this.k >= this.hi) {
        if (this.hi >= n) {
          // A pass ended: its runs are twice as long.
          const sorted = this.b;
          this.b = this.a;
          this.a = sorted;
          this.width *= 2;
          this.hi = 0;
          if (this.width >= n) {
            this.startMerges();
            return;
          }
        }
        this.lo = this.hi;
        this.mid = Math.min(n, this.lo + this.width);
        this.hi = Math.min(n, this.lo + 2 * this.width);
        this.i = this.lo;
        this.j = this.mid;
        this.k = this.lo;
      }
      const src = this.a;
      const dst = this.b;
      const { mid, hi } = this;
      let { i, j, k } = this;
      const end = Math.min(hi, k + left);
      left -= end - k;
      while (k < end) {
        if (i < mid && (j >= hi || src[i]! <= src[j]!)) dst[k++] = src[i++]!;
        else dst[k++] = src[j++]!;
      }
      this.i = i;
      this.j = j;
      this.k = k;
    }
  }

  private split(): void {
    const a = this.a;
    const end = Math.min(a.length, this.at + Math.max(1, this.sizes.split));
    for (let x = this.at; x < end; x++) (isUs(a[x]!) ? this.us : this.rest).push(a[x]!);
    this.at = end;
    if (this.at >= a.length) this.phase = 'done';
  }
}

// The groups of a list and their order, a slice at a time: first each item is put under its group
// (in list order), then the distinct groups are ordered. With `keepMembers` off only the distinct
// groups are kept (a list known by its group titles alone).
export class GroupBuilder<T> implements Stepper {
  readonly members = new Map<string, T[]>();
  private readonly names: string[] = [];
  private next = 0;
  private order: CategoryOrder | null = null;

  constructor(
    private readonly items: readonly T[],
    private readonly groupOf: (item: T) => string,
    private readonly keepMembers: boolean,
    private readonly sizes: StepSizes = STEP_SIZES,
  ) {}

  get done(): boolean {
    return this.order !== null && this.order.done;
  }

  step(): void {
    if (this.order) {
      this.order.step();
      return;
    }
    const { items, members, names } = this;
    const end = Math.min(items.length, this.next + Math.max(1, this.sizes.group));
    for (let x = this.next; x < end; x++) {
      const item = items[x]!;
      const g = this.groupOf(item);
      const list = members.get(g);
      if (list === undefined) {
        members.set(g, this.keepMembers ? [item] : NO_MEMBERS);
        names.push(g);
      } else if (this.keepMembers) list.push(item);
    }
    this.next = end;
    if (this.next >= items.length) this.order = new CategoryOrder(names, this.sizes);
  }

  finish(): Ordered {
    while (!this.order) this.step();
    return this.order.finish();
  }
}

const NO_MEMBERS: never[] = [];
