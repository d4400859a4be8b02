// The Live TV volume above the element's full level: the element's sound through a Web Audio gain.
//
// The browser silences an element whose media comes from another origin without CORS once it is
// routed through Web Audio, so the graph is built only for sources it will hear: media the page
// feeds itself (hls.js, mpegts.js: blob: addresses) or a direct address of the page's own origin.
// Once built, a graph stays with its element for good (the browser cannot unroute it); a
// cross-origin direct source then needs a fresh element (see needsFreshElement).
// An audio context made before any user gesture starts suspended: it is resumed when the stream
// first plays, and whenever the level is applied.
import type { LivePath } from './liveStream';

// Scheme, host and port: URL's own origin is "null" for the program's custom scheme.
function originOf(u: URL): string {
  return `${u.protocol}//${u.host}`;
}

export function silencedByGraph(path: LivePath, url: string, pageUrl: string = location.href): boolean {
  if (path !== 'direct') return false;
  try {
    const page = new URL(pageUrl);
    return originOf(new URL(url, page)) !== originOf(page);
  } catch {
    return true;
  }
}

export class AudioBoost {
  private context: AudioContext | null = null;
  private source: MediaElementAudioSourceNode | null = null;
  private gain: GainNode | null = null;
  private failed = false;
  private level = 1;
  private muted = false;
  private path: { path: LivePath; url: string } | null = null;

  constructor(
    private readonly video: HTMLVideoElement,
    private readonly maxLevel: number,
  ) {}

  get routed(): boolean {
    return this.gain !== null;
  }

  // Whether this element can no longer play the given source audibly.
  needsFreshElement(path: LivePath, url: string): boolean {
    return this.routed && silencedByGraph(path, url);
  }

  // The path the element's stream is on now (from attachLiveStream's onPath).
  sourceChanged(path: LivePath, url: string): void {
    this.path = { path, url };
  }

  // The stream's first "playing": build the graph when the source allows it, and wake it.
  playing(): void {
    if (!this.routed && this.maxLevel > 1 && !this.failed && this.path && !silencedByGraph(this.path.path, this.path.url)) {
      this.build();
    }
    this.resume();
    this.applyToElement();
  }

  setLevel(level: number): void {
    this.level = Math.min(Math.max(level, 0), this.maxLevel);
    this.resume();
    this.applyToElement();
  }

  setMuted(muted: boolean): void {
    this.muted = muted;
    this.applyToElement();
  }

  teardown(): void {
    const quiet = (f: () => void) => {
      try {
        f();
      } catch {
        // Already gone.
      }
    };
    if (this.source) quiet(() => this.source!.disconnect());
    if (this.gain) quiet(() => this.gain!.disconnect());
    if (this.context) quiet(() => void this.context!.close().catch(() => {}));
    this.context = null;
    this.source = null;
    this.gain = null;
  }

  private build(): void {
    try {
      const context = new AudioContext();
      const source = context.createMediaElementSource(this.video);
      const gain = context.createGain();
      source.connect(gain);
      gain.connect(context.destination);
      this.context = context;
      this.source = source;
      this.gain = gain;
      this.video.volume = 1;
    } catch (e) {
      this.failed = true;
      console.warn('[LiveTV] Web Audio setup failed, falling back to native volume', e);
      this.teardown();
    }
  }

  private resume(): void {
    if (this.context && this.context.state === 'suspended') void this.context.resume().catch(() => {});
  }

  private applyToElement(): void {
    if (this.gain) {
      this.gain.gain.value = this.muted ? 0 : this.level;
      this.video.muted = false;
    } else {
      this.video.volume = Math.min(this.level, 1);
      this.video.muted = this.muted;
    }
  }
}
