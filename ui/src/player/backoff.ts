// The waits between the tries of a stream that keeps failing: they grow, so that a provider that
// is down is not asked every few seconds for ever, and stop growing at a cap.
//
// The channel on screen that played until it stopped is most likely a provider's outage or a
// network's, which end: its waits stop at about 15 s, so the picture is back at most that long
// after the provider is. A start that never played is most likely a dead channel, which a
// Multiview cell keeps trying for as long as it holds it: its waits grow on to a minute.

// The waits before the tries in a row; the last one repeats.
export type BackoffSchedule = readonly number[];

export const WATCHED_BACKOFF_MS: BackoffSchedule = Object.freeze([3_000, 6_000, 12_000, 15_000]);

export const DEAD_CHANNEL_BACKOFF_MS: BackoffSchedule = Object.freeze([3_000, 6_000, 12_000, 24_000, 48_000, 60_000]);

// The wait before the try that follows `failedInARow` failures (1 for the first failure).
export function backoffWait(schedule: BackoffSchedule, failedInARow: number): number {
  if (schedule.length === 0) return 0;
  const i = Math.min(Math.max(Math.floor(failedInARow), 1), schedule.length) - 1;
  return schedule[i] ?? 0;
}
