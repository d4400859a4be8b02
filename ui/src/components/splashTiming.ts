// When the start-up splash fades and goes: at least `minimumMs` after the layout mounted, and not
// before the playlists have loaded; the fade lasts FADE_MS, after which the splash is gone for the
// rest of the page's life (splashFinished).

export const SPLASH_MINIMUM_MS = 12_000;
export const FADE_MS = 420;

let finished = false;

// Set once the splash has faded out; a later mounting of the layout starts without it.
export function splashFinished(): boolean {
  return finished;
}

export interface SplashCallbacks {
  onFade(): void;
  onGone(): void;
}

// One mounting of the layout. playlistsLoaded() starts the countdown once; cancel() on unmount
// drops whatever is still pending, so the next mounting shows the splash again (and a started
// countdown may be started again).
export class SplashTiming {
  private fadeTimer: ReturnType<typeof setTimeout> | null = null;
  private goneTimer: ReturnType<typeof setTimeout> | null = null;
  private started = false;

  constructor(
    private readonly mountedAt: number,
    private readonly minimumMs: number,
    private readonly callbacks: SplashCallbacks,
  ) {}

  playlistsLoaded(now: number = Date.now()): void {
    if (this.started || finished) return;
    this.started = true;
    const remaining = Math.max(0, this.minimumMs - (now - this.mountedAt));
    this.fadeTimer = setTimeout(() => {
      this.fadeTimer = null;
      this.callbacks.onFade();
      this.goneTimer = setTimeout(() => {
        this.goneTimer = null;
        finished = true;
        this.callbacks.onGone();
      }, FADE_MS);
    }, remaining);
  }

  cancel(): void {
    if (this.fadeTimer !== null) clearTimeout(this.fadeTimer);
    if (this.goneTimer !== null) clearTimeout(this.goneTimer);
    this.fadeTimer = this.goneTimer = null;
    this.started = false;
  }
}

// For tests: the page-wide flag back to a fresh page load.
export function resetSplashForTests(): void {
  finished = false;
}
