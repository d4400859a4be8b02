// Counting the native poll answers: when the picture may show, and when a stream that never
// started is declared unavailable (ten idle answers with no duration, from the sixth poll on).
import type { PlayerProperties } from './types';

export interface PollCounters {
  polls: number;
  idle: number;
  streamError: boolean;
}

export const FRESH_COUNTERS: PollCounters = { polls: 0, idle: 0, streamError: false };

const FIRST_COUNTED_POLL = 6;
const IDLE_POLLS_FOR_ERROR = 10;

export function countPoll(c: PollCounters, p: PlayerProperties): PollCounters {
  const polls = c.polls + 1;
  if (polls >= FIRST_COUNTED_POLL && p.idle && p.duration === 0) {
    const idle = c.idle + 1;
    return { polls, idle, streamError: c.streamError || idle >= IDLE_POLLS_FOR_ERROR };
  }
  const progressing = knowsStream(p) || p.position > 0;
  return { polls, idle: 0, streamError: progressing ? false : c.streamError };
}

// A length, or none because the stream is live: either way the player has the stream open.
function knowsStream(p: PlayerProperties): boolean {
  return p.duration === null || p.duration > 0;
}

// The picture is there once the player shows progress, or knows a stream while playing a file.
export function showsPicture(p: PlayerProperties): boolean {
  return p.position > 0 || (knowsStream(p) && !p.idle);
}
