// The decisions that keep a Multiview cell alive: what a video event does to the stall timer,
// when the watchdog steps in, and how long a failing stream waits before it is tried again.

export const STALL_TIMEOUT_MS = 10_000;
export const WATCHDOG_INTERVAL_MS = 10_000;
export const NO_PROGRESS_LIMIT_MS = 20_000;
export const RECONNECT_FIRST_MS = 3_000;
export const RECONNECT_MAX_MS = 60_000;

// The events of a cell's video element that the page listens to.
export const CELL_VIDEO_EVENTS = ['timeupdate', 'playing', 'waiting', 'stalled', 'error', 'ended'] as const;
export type CellVideoEvent = (typeof CELL_VIDEO_EVENTS)[number];

export type StallAction =
  | 'progress' // cancel the stall timer; the stream moved
  | 'recovered' // as progress, and the cell is no longer reconnecting
  | 'arm' // start the stall timer unless one is pending
  | 'rearm' // start the stall timer afresh
  | 'reconnect'; // reconnect at once

const ACTIONS: Readonly<Record<CellVideoEvent, StallAction>> = {
  timeupdate: 'progress',
  playing: 'recovered',
  waiting: 'arm',
  stalled: 'rearm',
  error: 'rearm',
  ended: 'reconnect',
};

export function stallAction(event: CellVideoEvent): StallAction {
  return ACTIONS[event];
}

export interface WatchedCell {
  hasUrl: boolean;
  reconnecting: boolean;
  video: { paused: boolean; ended: boolean } | null;
  lastProgress: number;
}

// A cell that should be playing but has shown no progress for longer than the limit.
export function watchdogDue(cell: WatchedCell, now: number): boolean {
  if (!cell.hasUrl || cell.reconnecting || !cell.video) return false;
  if (cell.video.paused || cell.video.ended) return false;
  return now - cell.lastProgress > NO_PROGRESS_LIMIT_MS;
}

// The wait before the next try of a stream that has failed `failures` times in a row since it
// last played or was assigned: 3 s, doubling, at most 60 s.
export function reconnectDelay(failures: number): number {
  const n = Math.max(0, Math.floor(failures));
  return n >= 5 ? RECONNECT_MAX_MS : Math.min(RECONNECT_MAX_MS, RECONNECT_FIRST_MS * 2 ** n);
}
