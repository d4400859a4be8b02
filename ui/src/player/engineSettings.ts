// The settings the player page's HTML mode hands to hls.js and mpegts.js, and the audio it cannot
// play. Kept apart from the engine so they can be checked without the libraries.
import type { HlsConfig } from 'hls.js';
import type mpegts from 'mpegts.js';

const UNPLAYABLE_AUDIO = ['truehd', 'dts', 'mlp'];

export function unplayableAudioWarning(codec: string | null | undefined): string | null {
  const name = codec ?? '';
  const lower = name.toLowerCase();
  if (!UNPLAYABLE_AUDIO.some((c) => lower.includes(c))) return null;
  return `Audio codec (${name || 'unknown'}) unsupported — video only`;
}

// Both engines would ask for a worker made from a blob: address, which the page's policy refuses
// (a refusal reported at every start). They do their work in the page instead.
export function pageHlsConfig(live: boolean): Partial<HlsConfig> {
  return {
    enableWorker: false,
    lowLatencyMode: false,
    backBufferLength: live ? 30 : 90,
    maxBufferLength: live ? 30 : 60,
    maxMaxBufferLength: live ? 60 : 120,
  };
}

// The browser refuses mpegts.js's worker without an exception, and mpegts.js would then wait on a
// worker that never runs.
export function pageMpegtsConfig(live: boolean): mpegts.Config {
  const config: mpegts.Config = { enableWorker: false, enableStashBuffer: true, liveBufferLatencyChasing: false };
  if (live) {
    config.stashInitialSize = 512 * 1024;
    config.liveBufferLatencyMaxLatency = 30;
    config.liveBufferLatencyMinRemain = 8;
  }
  return config;
}
