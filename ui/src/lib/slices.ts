// Long loops run a slice at a time so the page keeps drawing and answering input in between.

// The longest a slice keeps the page's thread before it gives way.
export const SLICE_BUDGET_MS = 5;

// The page's one channel for giving way, and the yields waiting on it in the order they posted
// (a port delivers its messages in order). A channel opened per yield costs the web view a
// couple of milliseconds each time, as much as a slice's own work under load.
let channel: MessageChannel | null = null;
const waiting: Array<() => void> = [];

function yieldChannel(): MessageChannel {
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => waiting.shift()?.();
    // Outside a page (tests) the open port must not keep the process alive.
    (channel.port1 as { unref?: () => void }).unref?.();
  }
  return channel;
}

// Resolves after the page had a chance to run its other tasks (a message round trip, which
// browsers do not clamp the way they clamp nested timers).
export function yieldToPage(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((r) => setTimeout(r, 0));
  return new Promise((resolve) => {
    waiting.push(resolve);
    yieldChannel().port2.postMessage(null);
  });
}

export class Cancelled extends Error {
  constructor() {
    super('cancelled');
  }
}

export interface SliceOptions {
  budgetMs?: number;
  // Checked between slices; a cancelled run rejects with Cancelled.
  cancelled?: () => boolean;
  now?: () => number;
}

// Calls step(i) for i in [0, count), giving way to the page whenever a slice used its budget.
export async function inSlices(count: number, step: (i: number) => void, opts: SliceOptions = {}): Promise<void> {
  const budget = opts.budgetMs ?? SLICE_BUDGET_MS;
  const now = opts.now ?? (() => performance.now());
  let i = 0;
  while (i < count) {
    if (opts.cancelled?.()) throw new Cancelled();
    const until = now() + budget;
    do {
      const end = Math.min(count, i + 32);
      for (; i < end; i++) step(i);
    } while (i < count && now() < until);
    if (i < count) await yieldToPage();
  }
  if (opts.cancelled?.()) throw new Cancelled();
}

// Work that advances by one bounded slice per step.
export interface Stepper {
  readonly done: boolean;
  step(): void;
}

// Runs fn as a later task; answers a function that cancels it.
export type Schedule = (fn: () => void) => () => void;

export function nextTask(fn: () => void): () => void {
  const timer = setTimeout(fn, 0);
  return () => clearTimeout(timer);
}

// A later task without the clamping browsers put on chains of timers, for work of many slices.
export function afterPageTasks(fn: () => void): () => void {
  let live = true;
  void yieldToPage().then(() => {
    if (live) fn();
  });
  return () => {
    live = false;
  };
}

export interface StepOptions {
  schedule?: Schedule;
  // How long one task keeps stepping; 0 (the default) takes one step per task.
  budgetMs?: number;
  now?: () => number;
  // Called in the task that took the last step.
  finished?: () => void;
}

// Steps the work in later tasks until it is done; answers a function that stops it.
export function runInSlices(work: Stepper, opts: StepOptions = {}): () => void {
  const schedule = opts.schedule ?? nextTask;
  const budget = opts.budgetMs ?? 0;
  const now = opts.now ?? (() => performance.now());
  let cancel = () => {};
  const run = () => {
    const until = budget > 0 ? now() + budget : 0;
    do {
      if (work.done) {
        opts.finished?.();
        return;
      }
      work.step();
    } while (budget > 0 && now() < until);
    cancel = schedule(run);
  };
  cancel = schedule(run);
  return () => cancel();
}
