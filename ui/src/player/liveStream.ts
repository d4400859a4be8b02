// The engine of the page's own players (Live TV, Multiview cells, the guide's preview): one stream
// per video element, tried with hls.js first (through the local proxy for HLS playlists), then
// mpegts.js, then the element itself.
//
//   const ports = new ProxyPortCache(); void ports.fill();
//   const handle = attachLiveStream(video, url, { hlsConfig: LIVE_TV_HLS_CONFIG, ports,
//     onPlaylistFailure: () => {}, onFirstPlaying: (v) => { v.muted = false; } });
//   ...
//   detachLiveStream(handle);
//
// onFailure (optional) is told once when the stream's last path has failed: the element itself
// could not play the address (after hls.js and mpegts.js gave up). A playlist hls.js cannot play
// is the page's to decide (onPlaylistFailure).
//
// Starting a stream on an element ends the element's previous one, also while that one still
// waits for the proxy port, so two engines never share an element.
import Hls from 'hls.js';
import type { HlsConfig } from 'hls.js';
import mpegts from 'mpegts.js';
import { aacCodecPatch } from './codecPatch';
import { withProxyLoader } from './proxyLoader';
import type { ProxyPortCache } from './proxyPort';
import { watchStuckSeek } from './seekWatch';
import { classifyLiveUrl, transportAsPlaylist } from './streamUrl';
import { clearVideoSource, playMutedUntilPlaying, setVideoSource } from './videoSource';

aacCodecPatch();

export type LiveHlsConfig = Readonly<Partial<HlsConfig>>;

const HLS_COMMON = {
  enableWorker: true,
  lowLatencyMode: false,
  backBufferLength: 60,
  maxBufferLength: 60,
  maxMaxBufferLength: 120,
  maxBufferHole: 0.5,
  startLevel: -1,
  abrEwmaDefaultEstimate: 500_000,
} as const;

export const LIVE_TV_HLS_CONFIG: LiveHlsConfig = Object.freeze({
  ...HLS_COMMON,
  fragLoadingTimeOut: 10_000,
  manifestLoadingTimeOut: 5_000,
  levelLoadingTimeOut: 5_000,
});

export const PANEL_HLS_CONFIG: LiveHlsConfig = Object.freeze({
  ...HLS_COMMON,
  fragLoadingTimeOut: 20_000,
  manifestLoadingTimeOut: 10_000,
  levelLoadingTimeOut: 10_000,
});

// No worker: see pageMpegtsConfig (engineSettings.ts).
export const LIVE_MPEGTS_CONFIG = Object.freeze({
  enableWorker: false,
  enableStashBuffer: true,
  stashInitialSize: 1024 * 1024,
  liveBufferLatencyChasing: false,
  liveBufferLatencyMaxLatency: 45,
  liveBufferLatencyMinRemain: 10,
});

export type LivePath = 'hls' | 'mpegts' | 'direct';

export interface LiveStreamOptions {
  hlsConfig: LiveHlsConfig;
  ports: ProxyPortCache;
  // An HLS playlist that hls.js cannot play; playDirect hands the address to the element itself.
  onPlaylistFailure: (playDirect: () => void) => void;
  // The player's mute rule, applied on the stream's first "playing"; without it the element
  // stays muted.
  onFirstPlaying?: (video: HTMLVideoElement) => void;
  // Told whenever the stream moves to a path (the audio boost needs to know what plays).
  onPath?: (path: LivePath, url: string) => void;
  // Told once when the last path has failed (see above).
  onFailure?: () => void;
  // Told once when the web engine never ends a seek over buffered data (seekWatch.ts): the page
  // starts the stream again on a fresh element.
  onStuckSeek?: () => void;
}

export interface LiveStreamHandle {
  readonly video: HTMLVideoElement;
  readonly url: string;
  hls: Hls | null;
  mpegts: mpegts.Player | null;
  cancelled: boolean;
  path: LivePath | null;
  forgetPlaying: (() => void) | null;
  // Ends the watch for seeks the web engine never ends (seekWatch.ts).
  stopSeekWatch: (() => void) | null;
}

const current = new WeakMap<HTMLVideoElement, LiveStreamHandle>();
// What ends a handle's watch on its element's errors.
const errorWatch = new WeakMap<LiveStreamHandle, () => void>();

export function liveStreamOf(video: HTMLVideoElement): LiveStreamHandle | null {
  return current.get(video) ?? null;
}

export function attachLiveStream(video: HTMLVideoElement, url: string, options: LiveStreamOptions): LiveStreamHandle {
  const previous = current.get(video);
  if (previous) detachLiveStream(previous);
  clearVideoSource(video);
  const handle: LiveStreamHandle = {
    video,
    url,
    hls: null,
    mpegts: null,
    cancelled: false,
    path: null,
    forgetPlaying: null,
    stopSeekWatch: null,
  };
  current.set(video, handle);

  const startPlayback = () => {
    handle.forgetPlaying?.();
    const rule = options.onFirstPlaying;
    handle.forgetPlaying = playMutedUntilPlaying(video, rule && (() => !handle.cancelled && rule(video)));
  };
  const onStuckSeek = options.onStuckSeek;
  if (onStuckSeek) handle.stopSeekWatch = watchStuckSeek(video, () => !handle.cancelled && onStuckSeek());
  const enter = (path: LivePath, at: string) => {
    handle.path = path;
    options.onPath?.(path, at);
  };

  // The element is the last path: its error is the stream's failure.
  const watchErrors = () => {
    if (!options.onFailure || errorWatch.has(handle)) return;
    const onError = () => {
      if (handle.cancelled || handle.path !== 'direct' || !video.error) return;
      errorWatch.get(handle)?.();
      options.onFailure?.();
    };
    video.addEventListener('error', onError);
    errorWatch.set(handle, () => {
      video.removeEventListener('error', onError);
      errorWatch.delete(handle);
    });
  };

  const direct = (at: string) => {
    if (handle.cancelled) return;
    enter('direct', at);
    watchErrors();
    setVideoSource(video, at);
    startPlayback();
  };

  const viaMpegts = (at: string) => {
    if (handle.cancelled) return;
    if (!mpegts.isSupported()) return direct(at);
    enter('mpegts', at);
    const player = mpegts.createPlayer(
      { type: 'mpegts', url: at, isLive: true, hasAudio: true, hasVideo: true },
      { ...LIVE_MPEGTS_CONFIG },
    );
    handle.mpegts = player;
    player.on(mpegts.Events.ERROR, () => {
      if (handle.cancelled || handle.mpegts !== player) return;
      endMpegts(handle);
      direct(at);
    });
    player.attachMediaElement(video);
    player.load();
    startPlayback();
  };

  const viaHls = async (at: string, useProxy: boolean, onFailure: () => void) => {
    if (!Hls.isSupported()) return onFailure();
    const port = useProxy ? (options.ports.port ?? (await options.ports.fill())) : null;
    if (handle.cancelled) return;
    enter('hls', at);
    const config = port !== null ? withProxyLoader(options.hlsConfig, port) : { ...options.hlsConfig };
    const hls = new Hls(config);
    handle.hls = hls;
    hls.on(Hls.Events.MANIFEST_PARSED, () => {
      if (!handle.cancelled && handle.hls === hls) startPlayback();
    });
    hls.on(Hls.Events.ERROR, (_e, data) => {
      if (!data.fatal || handle.cancelled || handle.hls !== hls) return;
      // The kind of failure only: the address may hold the account's password.
      console.warn(`[player] hls.js gave up: ${data.type} ${data.details}`);
      hls.destroy();
      handle.hls = null;
      onFailure();
    });
    hls.loadSource(at);
    hls.attachMedia(video);
  };

  switch (classifyLiveUrl(url)) {
    case 'playlist':
      void viaHls(url, true, () => !handle.cancelled && options.onPlaylistFailure(() => direct(url)));
      break;
    case 'transport':
      void viaHls(transportAsPlaylist(url), false, () => viaMpegts(url));
      break;
    default:
      void viaHls(url, false, () => viaMpegts(url));
  }
  return handle;
}

function endMpegts(handle: LiveStreamHandle): void {
  const player = handle.mpegts;
  handle.mpegts = null;
  destroyMpegts(player);
}

// Unloads, detaches and destroys an mpegts.js player.
export function destroyMpegts(player: mpegts.Player | null): void {
  if (!player) return;
  try {
    player.unload();
    player.detachMediaElement();
    player.destroy();
  } catch {
    // A player that failed half-way may refuse parts of its tear-down; it is dropped either way.
  }
}

export function detachLiveStream(handle: LiveStreamHandle | null | undefined): void {
  if (!handle) return;
  handle.cancelled = true;
  errorWatch.get(handle)?.();
  handle.forgetPlaying?.();
  handle.forgetPlaying = null;
  handle.stopSeekWatch?.();
  handle.stopSeekWatch = null;
  if (handle.hls) {
    handle.hls.destroy();
    handle.hls = null;
  }
  endMpegts(handle);
  if (current.get(handle.video) === handle) current.delete(handle.video);
}
