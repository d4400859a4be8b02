// Texts of the Live TV player's controls and statistics panel.
import { bufferColour, droppedColour, type StatColour, type VideoFigures } from '../../player/techStats';

// Whole minutes, a colon and two-digit seconds; minutes are never folded into hours (61:05).
export function liveClock(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return '0:00';
  const total = Math.floor(seconds);
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}

export function hasFiniteDuration(duration: number): boolean {
  return Number.isFinite(duration) && duration > 0;
}

// "LIVE" for a stream without a known length, else both times.
export function timeText(current: number, duration: number): string {
  return hasFiniteDuration(duration) ? `${liveClock(current)} / ${liveClock(duration)}` : 'LIVE';
}

// The level in percent while it raises the volume above the element's own full level.
export function boostLabel(level: number, muted: boolean): string | null {
  return !muted && level > 1 ? `${Math.round(level * 100)}%` : null;
}

// The seek bar's position in percent (0 to 100).
export function seekPercent(current: number, duration: number): number {
  if (!hasFiniteDuration(duration) || !Number.isFinite(current)) return 0;
  return Math.min(Math.max((current / duration) * 100, 0), 100);
}

// A jump by delta seconds from the element's time, never before the start.
export function skipTarget(current: number, delta: number): number {
  return Math.max(0, (Number.isFinite(current) ? current : 0) + delta);
}

export interface LiveTvTechStats {
  resolution: string;
  codec: string;
  fps: string;
  bitrate: string;
  buffer: string;
  droppedFrames: string;
  audioCodec: string;
  audioChannels: string;
}

const DASH = '—';

export const EMPTY_LIVE_STATS: LiveTvTechStats = Object.freeze({
  resolution: DASH,
  codec: DASH,
  fps: DASH,
  bitrate: DASH,
  buffer: DASH,
  droppedFrames: DASH,
  audioCodec: DASH,
  audioChannels: DASH,
});

// What the video element can tell; the rest stays a dash.
export function liveTechStats(v: VideoFigures): LiveTvTechStats {
  const ahead = v.bufferedEnd === null ? null : v.bufferedEnd - v.currentTime;
  return {
    ...EMPTY_LIVE_STATS,
    resolution: v.videoWidth > 0 ? `${v.videoWidth}×${v.videoHeight}` : DASH,
    buffer: ahead === null || !Number.isFinite(ahead) ? DASH : `${ahead.toFixed(1)}s`,
    droppedFrames: String(v.droppedFrames ?? 0),
  };
}

export interface LiveStatColours {
  resolution: StatColour;
  buffer: StatColour;
  droppedFrames: StatColour;
}

export function liveStatColours(s: Pick<LiveTvTechStats, 'buffer' | 'droppedFrames'>): LiveStatColours {
  return { resolution: 'ts-orange', buffer: bufferColour(s.buffer), droppedFrames: droppedColour(s.droppedFrames) };
}
