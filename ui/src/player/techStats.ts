// The texts of the "Tech Stats" panel, from the native player's figures or the video element.
import type { TechStats } from './types';

export interface TechStatsDisplay {
  resolution: string;
  codec: string;
  fps: string;
  bitrate: string;
  pixelFormat: string;
  hwDecode: string;
  audioCodec: string;
  audioBitrate: string;
  audioChannels: string;
  buffer: string;
  droppedFrames: string;
}

const DASH = '—';

export const EMPTY_TECH_STATS: TechStatsDisplay = {
  resolution: DASH,
  codec: DASH,
  fps: DASH,
  bitrate: DASH,
  pixelFormat: DASH,
  hwDecode: DASH,
  audioCodec: DASH,
  audioBitrate: DASH,
  audioChannels: DASH,
  buffer: DASH,
  droppedFrames: DASH,
};

const pos = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0;
const text = (s: unknown, empty: string) => (typeof s === 'string' && s !== '' ? s : empty);
const kbps = (n: number) => `${Math.round(n / 1000)} Kbps`;

export function channelsText(n: unknown): string {
  if (n === 2) return 'Stereo';
  if (n === 1) return 'Mono';
  return pos(n) ? `${n}ch` : DASH;
}

export function nativeTechStats(s: Partial<TechStats>): TechStatsDisplay {
  return {
    resolution: pos(s.width) ? `${s.width}×${s.height ?? 0}` : DASH,
    codec: text(s.video_codec, DASH),
    fps: pos(s.fps) ? String(Math.round(s.fps)) : DASH,
    bitrate: pos(s.video_bitrate) ? kbps(s.video_bitrate) : 'N/A',
    pixelFormat: text(s.pixel_format, DASH),
    hwDecode: text(s.hwdec_active, 'none'),
    audioCodec: text(s.audio_codec, DASH),
    audioBitrate: pos(s.audio_bitrate) ? kbps(s.audio_bitrate) : DASH,
    audioChannels: channelsText(s.audio_channels),
    buffer: pos(s.demuxer_cache_duration) ? `${s.demuxer_cache_duration.toFixed(1)}s` : DASH,
    droppedFrames: String(typeof s.dropped_frames === 'number' ? s.dropped_frames : 0),
  };
}

// What the video element tells; the audio texts it cannot tell keep their previous values.
export interface VideoFigures {
  videoWidth: number;
  videoHeight: number;
  bufferedEnd: number | null;
  currentTime: number;
  droppedFrames: number | null;
}

export function htmlTechStats(prev: TechStatsDisplay, v: VideoFigures): TechStatsDisplay {
  return {
    ...prev,
    resolution: v.videoWidth > 0 ? `${v.videoWidth}×${v.videoHeight}` : DASH,
    fps: DASH,
    bitrate: 'N/A',
    pixelFormat: DASH,
    hwDecode: DASH,
    buffer: v.bufferedEnd === null ? DASH : `${(v.bufferedEnd - v.currentTime).toFixed(1)}s`,
    droppedFrames: String(v.droppedFrames ?? 0),
  };
}

export function readVideoFigures(video: HTMLVideoElement): VideoFigures {
  const b = video.buffered;
  const quality = typeof video.getVideoPlaybackQuality === 'function' ? video.getVideoPlaybackQuality() : null;
  return {
    videoWidth: video.videoWidth,
    videoHeight: video.videoHeight,
    bufferedEnd: b.length > 0 ? b.end(b.length - 1) : null,
    currentTime: video.currentTime,
    droppedFrames: quality ? quality.droppedVideoFrames : null,
  };
}

export type StatColour = 'ts-orange' | 'ts-green' | 'ts-red';

// Red below two seconds of buffer; a dash counts as no number.
export function bufferColour(buffer: string): StatColour {
  const n = parseFloat(buffer);
  return Number.isFinite(n) && n < 2 ? 'ts-red' : 'ts-orange';
}

export function droppedColour(dropped: string): StatColour {
  return dropped === '0' ? 'ts-green' : 'ts-red';
}
