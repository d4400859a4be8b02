// The player page's own video element, fed from the stream address: the element itself for
// plain files, hls.js for playlists (through the local proxy) and as the first try for other
// addresses, mpegts.js after that. Live streams are rebuilt after an error, their end, or ten
// seconds without progress.
import Hls from 'hls.js';
import mpegts from 'mpegts.js';
import { aacCodecPatch } from './codecPatch';
import { withProxyLoader } from './proxyLoader';
import { pageHlsConfig, pageMpegtsConfig, unplayableAudioWarning } from './engineSettings';
import { askProxyPort } from './proxyPort';
import { classifyPageUrl, transportAsPlaylist } from './streamUrl';
import { clearVideoSource, hasVideoSource, playMutedUntilPlaying, setVideoSource } from './videoSource';

aacCodecPatch();

export const STALL_MS = 10_000;
export const RECONNECT_MS = 3_000;
export const CODEC_WARNING_MS = 6_000;

export interface HtmlPlaybackEvents {
  position(seconds: number): void;
  duration(seconds: number): void;
  paused(paused: boolean): void;
  // The element paused: the page saves the resume position.
  pausedByElement(): void;
  // A stream that is not live ended.
  ended(): void;
  reconnecting(shown: boolean): void;
  codecWarning(text: string | null): void;
  // The resume step: a position to seek to once the stream is known, or null. Runs before the
  // first engine starts.
  resumePosition(): Promise<number | null>;
  // Whether the user muted the sound (the engines unmute only to that).
  userMuted(): boolean;
}

export interface HtmlPlaybackOptions {
  url: string;
  live: boolean;
  android: boolean;
  // The proxy port the page read at mount, or null.
  proxyPort: number | null;
}

export class HtmlPlayback {
  private hls: Hls | null = null;
  private mpegts: mpegts.Player | null = null;
  private stallTimer: ReturnType<typeof setTimeout> | null = null;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private warningTimer: ReturnType<typeof setTimeout> | null = null;
  private forgetPlaying: (() => void) | null = null;
  private port: number | null;
  private closed = false;
  private generation = 0;
  private resumed = false;
  private readonly listeners: [string, EventListener][] = [];

  constructor(
    private readonly video: HTMLVideoElement,
    private readonly options: HtmlPlaybackOptions,
    private readonly on: HtmlPlaybackEvents,
  ) {
    this.port = options.proxyPort;
    this.listen();
  }

  // Builds the engine; again after every reconnect.
  async start(): Promise<void> {
    const generation = ++this.generation;
    this.teardownEngine();
    const stillMine = () => !this.closed && generation === this.generation;
    let seekTo: number | null = null;
    if (!this.resumed) {
      this.resumed = true;
      seekTo = await this.on.resumePosition();
      if (!stillMine()) return;
    }
    if (seekTo !== null && seekTo > 0) this.seekOnceKnown(seekTo);
    this.setWarning(null);

    const { url, android } = this.options;
    const hlsOk = Hls.isSupported();
    switch (classifyPageUrl(url, android)) {
      case 'playlist':
        if (hlsOk) await this.viaHls(url, true, null, stillMine);
        else this.elementSource(url, false);
        break;
      case 'direct':
        this.elementSource(url, true);
        break;
      case 'mpegts':
        this.viaMpegts(url);
        break;
      case 'transport':
        if (hlsOk) await this.viaHls(transportAsPlaylist(url), false, () => this.viaMpegts(url), stillMine);
        else this.viaMpegts(url);
        break;
      default:
        if (hlsOk) await this.viaHls(url, false, () => this.viaMpegts(url), stillMine);
        else this.viaMpegts(url);
    }
  }

  // Leaving the page: everything stops and nothing starts any more.
  close(): void {
    this.closed = true;
    this.generation++;
    this.teardownEngine();
    this.clearStall();
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    if (this.warningTimer !== null) clearTimeout(this.warningTimer);
    for (const [type, fn] of this.listeners) this.video.removeEventListener(type, fn);
    this.listeners.length = 0;
  }

  get reconnectPending(): boolean {
    return this.reconnectTimer !== null;
  }

  scheduleReconnect(): void {
    if (this.closed || this.reconnectTimer !== null) return;
    this.clearStall();
    this.on.reconnecting(true);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.on.reconnecting(false);
      void this.start();
    }, RECONNECT_MS);
  }

  private teardownEngine(): void {
    this.forgetPlaying?.();
    this.forgetPlaying = null;
    if (this.hls) {
      this.hls.destroy();
      this.hls = null;
    }
    this.endMpegts();
    clearVideoSource(this.video);
    this.clearStall();
  }

  private endMpegts(): void {
    const player = this.mpegts;
    this.mpegts = null;
    destroyMpegts(player);
  }

  private unmuteToUser = () => {
    this.video.muted = this.on.userMuted();
  };

  private elementSource(url: string, muteUntilPlaying: boolean): void {
    setVideoSource(this.video, url);
    if (muteUntilPlaying) {
      this.forgetPlaying = playMutedUntilPlaying(this.video, this.unmuteToUser);
    } else {
      this.video.play()?.catch(() => {});
    }
  }

  private async viaHls(url: string, useProxy: boolean, fallback: (() => void) | null, stillMine: () => boolean): Promise<void> {
    if (useProxy && this.port === null) {
      this.port = await askProxyPort();
      if (!stillMine()) return;
    }
    const base = pageHlsConfig(this.options.live);
    const config = useProxy && this.port !== null ? withProxyLoader(base, this.port) : base;
    const hls = new Hls(config);
    this.hls = hls;
    hls.on(Hls.Events.MANIFEST_PARSED, () => {
      if (this.hls !== hls) return;
      this.video.muted = true;
      const settle = () => {
        if (this.hls === hls) this.unmuteToUser();
      };
      const p = this.video.play();
      if (p) p.then(settle, settle);
      else settle();
    });
    hls.on(Hls.Events.ERROR, (_e, data) => {
      if (!data.fatal || this.hls !== hls) return;
      hls.destroy();
      this.hls = null;
      if (fallback) fallback();
      else if (this.options.live) this.scheduleReconnect();
    });
    hls.loadSource(url);
    hls.attachMedia(this.video);
  }

  private viaMpegts(url: string): void {
    if (this.closed) return;
    if (!mpegts.isSupported()) return this.elementSource(url, true);
    const player = mpegts.createPlayer(
      { type: 'mpegts', url, isLive: this.options.live, hasAudio: true, hasVideo: true },
      pageMpegtsConfig(this.options.live),
    );
    this.mpegts = player;
    player.on(mpegts.Events.MEDIA_INFO, (info: { audioCodec?: string }) => {
      if (this.mpegts !== player) return;
      const warning = unplayableAudioWarning(info?.audioCodec);
      if (warning === null) return;
      this.video.muted = true;
      this.setWarning(warning);
    });
    player.on(mpegts.Events.ERROR, () => {
      if (this.mpegts !== player) return;
      this.endMpegts();
      this.forgetPlaying?.();
      clearVideoSource(this.video);
      this.elementSource(url, true);
    });
    player.attachMediaElement(this.video);
    player.load();
    this.video.muted = true;
    this.forgetPlaying = playMutedUntilPlaying(this.video, () => {
      if (!this.warningTimer) this.unmuteToUser();
    });
    // A play cut short by a pause or a new source rejects; that is no failure of the stream.
    player.play()?.catch(() => {});
  }

  private setWarning(text: string | null): void {
    if (this.warningTimer !== null) clearTimeout(this.warningTimer);
    this.warningTimer = null;
    this.on.codecWarning(text);
    if (text !== null) {
      this.warningTimer = setTimeout(() => {
        this.warningTimer = null;
        this.on.codecWarning(null);
      }, CODEC_WARNING_MS);
    }
  }

  private seekOnceKnown(position: number): void {
    const onMeta = () => {
      if (!this.closed && this.video.seekable.length > 0) this.video.currentTime = position;
    };
    this.video.addEventListener('loadedmetadata', onMeta, { once: true });
  }

  private clearStall(): void {
    if (this.stallTimer !== null) clearTimeout(this.stallTimer);
    this.stallTimer = null;
  }

  private startStall(): void {
    this.stallTimer = setTimeout(() => {
      this.stallTimer = null;
      this.scheduleReconnect();
    }, STALL_MS);
  }

  private listen(): void {
    const v = this.video;
    const live = this.options.live;
    const add = (type: string, fn: () => void) => {
      v.addEventListener(type, fn);
      this.listeners.push([type, fn]);
    };
    // Only progress ends a stall: the browser may report the same time once more after "waiting".
    let lastTime = -1;
    add('timeupdate', () => {
      this.on.position(v.currentTime);
      if (v.currentTime !== lastTime) this.clearStall();
      lastTime = v.currentTime;
    });
    add('durationchange', () => this.on.duration(v.duration));
    add('play', () => this.on.paused(false));
    add('pause', () => {
      this.on.paused(true);
      this.on.pausedByElement();
    });
    add('playing', () => {
      this.clearStall();
      this.on.reconnecting(false);
    });
    add('ended', () => {
      if (live) this.scheduleReconnect();
      else this.on.ended();
    });
    add('stalled', () => {
      if (!live) return;
      this.clearStall();
      this.startStall();
    });
    add('waiting', () => {
      if (live && this.stallTimer === null) this.startStall();
    });
    add('error', () => {
      // An element left without a source reports an error that is no failed stream.
      if (live && hasVideoSource(v)) this.scheduleReconnect();
    });
  }
}

// Unloads, detaches and destroys an mpegts.js player.
function destroyMpegts(player: mpegts.Player | null): void {
  if (!player) return;
  try {
    player.unload();
    player.detachMediaElement();
    player.destroy();
  } catch {
    // A player that failed half-way may refuse parts of its tear-down; it is dropped either way.
  }
}
