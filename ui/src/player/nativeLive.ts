// One live stream on one of the program's native players, drawn under the transparent page at a
// rectangle of it (CSS pixels). The page's own players (Live TV, the guide's preview, the
// Multiview cells) use it instead of a video element: the web engine's media source can lock up
// the web process on our platform, and decoding there costs many times more.
//
//   const player = new NativeLivePlayer(LIVE_TV_RULES, (view) => render(view));
//   player.setRect({ x, y, width, height });     // where the picture goes, before or after start
//   player.setVolume(100);                        // 0 to 150 (above 100 raises the sound)
//   player.start(url);                            // again with another URL to change channel
//   ...
//   player.close();                               // the native player is destroyed
//
// Health: the player is asked for its properties once per poll, one question at a time. A start
// that shows no progress within the rules' time fails (LIVE_TV) or is reloaded; a stream that
// played and then stops making progress is reloaded after a wait that grows with every reload in
// a row (up to the rules' cap), and starts over once the stream has played steadily for a while.
// From the first failure until the picture moves again the view says 'reconnecting', through the
// waits and the tries alike.
//
// Answers that arrive for an earlier start, or after close, change nothing.
import { backoffWait, DEAD_CHANNEL_BACKOFF_MS, WATCHED_BACKOFF_MS, type BackoffSchedule } from './backoff';
import { nextFrameMark } from './frameMark';
import { invokeMpv, isUnsupportedStreamAddress, newPlayerId } from './platform';
import { SerialPoll } from './serialPoll';
import type { PlayerProperties, TechStats } from './types';

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const NO_RECT: Rect = Object.freeze({ x: 0, y: 0, width: 0, height: 0 });

export function sameRect(a: Rect, b: Rect): boolean {
  return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

// starting: loaded, no progress seen yet; reconnecting: a load failed or stalled, and the stream
// is waited for or tried again until it moves; failed: the start never played (or the player
// could not be made) and nothing more is tried until start().
export type LiveStatus = 'idle' | 'starting' | 'playing' | 'reconnecting' | 'failed';

export interface LiveView {
  status: LiveStatus;
  position: number;
  duration: number;
  paused: boolean;
}

export interface LiveRules {
  pollMs: number;
  // The pace of the polls after a load until the picture moves (or IDLE_GRACE_MS is over): the
  // page uncovers the picture on the answer that first carries a position, so at pollMs it would
  // show up to a whole poll after libmpv drew it.
  startPollMs: number;
  // No first progress within this time after a load: the start has failed.
  firstPictureMs: number;
  // No progress within this time while playing (and not paused by the user): the stream stalled.
  stallMs: number;
  // What a start that never played leads to: 'fail' stops and shows it, 'reconnect' tries again.
  startFailure: 'fail' | 'reconnect';
  // The waits before the reloads in a row of a stream that played.
  backoffMs: BackoffSchedule;
  // The waits before the tries in a row of a start that never played ('reconnect' only).
  startBackoffMs: BackoffSchedule;
  // Played this long without a stall: the next stall waits the first wait again.
  steadyMs: number;
}

// How long after a load an idle or ended player counts as a load that failed or ended (libmpv is
// idle for a moment before it opens the address).
export const IDLE_GRACE_MS = 2_000;
const IDLE_POLLS_FOR_FAILURE = 2;

export const LIVE_TV_RULES: LiveRules = Object.freeze({
  pollMs: 1_000,
  startPollMs: 100,
  firstPictureMs: 20_000,
  stallMs: 10_000,
  startFailure: 'fail',
  backoffMs: WATCHED_BACKOFF_MS,
  startBackoffMs: DEAD_CHANNEL_BACKOFF_MS,
  steadyMs: 30_000,
});

// The guide's preview stays dark when its channel never starts.
export const PREVIEW_RULES: LiveRules = LIVE_TV_RULES;

// A Multiview cell keeps trying its channel for as long as it has one.
export const CELL_RULES: LiveRules = Object.freeze({
  ...LIVE_TV_RULES,
  startFailure: 'reconnect',
});

export type MpvCall = <T = null>(cmd: string, args: Record<string, unknown>) => Promise<T>;

const ignore = () => {};

export class NativeLivePlayer {
  readonly playerId: string;
  private view: LiveView = { status: 'idle', position: 0, duration: 0, paused: false };
  private rect: Rect = NO_RECT;
  private sentRect: Rect | null = null;
  private volume = 100;
  private sentVolume: number | null = null;
  private creating: Promise<boolean> | null = null;
  private created = false;
  private closed = false;
  // Every start and every reload is a new run; answers of an older run are dropped.
  private run = 0;
  private url: string | null = null;
  private loadedAt: number | null = null;
  private lastProgressAt = 0;
  private lastPosition = 0;
  // The position moved since the last load.
  private moving = false;
  private playingSince: number | null = null;
  private idlePolls = 0;
  private everPlayed = false;
  private reloads = 0;
  private userPaused = false;
  private poll: SerialPoll | null = null;
  private reloadTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly rules: LiveRules,
    private readonly onView: (view: LiveView) => void,
    private readonly call: MpvCall = invokeMpv,
    playerId: string = newPlayerId(),
  ) {
    this.playerId = playerId;
  }

  get status(): LiveStatus {
    return this.view.status;
  }

  // Where the picture goes; a rectangle without area hides it.
  setRect(rect: Rect): void {
    this.rect = { ...rect };
    if (this.created && !this.closed) this.sendRect();
  }

  // 0 to 150; 0 is silence.
  setVolume(volume: number): void {
    this.volume = Math.min(Math.max(volume, 0), 150);
    if (this.created && !this.closed) this.sendVolume();
  }

  setPaused(paused: boolean): void {
    if (this.closed || paused === this.userPaused) return;
    this.userPaused = paused;
    // Progress is counted again from the moment the stream goes on.
    if (!paused) this.lastProgressAt = Date.now();
    this.update({ paused });
    if (this.created) this.call(paused ? 'mpv_pause' : 'mpv_resume', { playerId: this.playerId }).catch(ignore);
  }

  seek(position: number): void {
    if (this.created && !this.closed) this.call('mpv_seek', { playerId: this.playerId, position: Math.max(0, position) }).catch(ignore);
  }

  // Starts the URL (a channel change, or the same channel again after a failure).
  start(url: string): void {
    if (this.closed) return;
    this.url = url;
    this.everPlayed = false;
    this.reloads = 0;
    this.load();
  }

  retry(): void {
    if (this.url !== null) this.start(this.url);
  }

  async techStats(): Promise<TechStats | null> {
    if (!this.created || this.closed) return null;
    try {
      return await this.call<TechStats>('player_get_tech_stats', { playerId: this.playerId });
    } catch {
      return null;
    }
  }

  // Any other player command for this player (tracks, subtitles); rejected while none exists.
  command<T = null>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    if (!this.created || this.closed) return Promise.reject('player not found');
    return this.call<T>(cmd, { playerId: this.playerId, ...args });
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.run += 1;
    this.poll?.stop();
    this.poll = null;
    this.clearReload();
    // A player still being made is destroyed once it exists (ensureCreated).
    if (this.created) {
      this.created = false;
      this.call('mpv_destroy', { playerId: this.playerId }).catch(ignore);
    }
  }

  // ---- inside ----------------------------------------------------------------------------------

  private update(change: Partial<LiveView>): void {
    const next = { ...this.view, ...change };
    const v = this.view;
    if (next.status === v.status && next.position === v.position && next.duration === v.duration && next.paused === v.paused) return;
    this.view = next;
    if (!this.closed) this.onView(next);
  }

  private sendRect(): void {
    if (this.sentRect && sameRect(this.sentRect, this.rect)) return;
    this.sentRect = this.rect;
    this.call('mpv_resize', { playerId: this.playerId, ...this.rect, frame: nextFrameMark() }).catch(ignore);
  }

  private sendVolume(): void {
    if (this.sentVolume === this.volume) return;
    this.sentVolume = this.volume;
    this.call('mpv_set_volume', { playerId: this.playerId, volume: this.volume }).catch(ignore);
  }

  // The program runs one player's calls in the order the page makes them, so the calls that
  // follow a creation (its volume, the load) go out behind it at once instead of after its answer
  // came back: the stream opens while the program is still setting the picture up.
  private ensureCreated(): Promise<boolean> {
    if (!this.creating) {
      const rect = this.rect;
      const made = this.call('mpv_create', { playerId: this.playerId, ...rect, live: true });
      // Before any load, so a muted player is never heard.
      this.sentVolume = this.volume;
      this.call('mpv_set_volume', { playerId: this.playerId, volume: this.volume }).catch(ignore);
      this.creating = made.then(
        () => {
          if (this.closed) {
            // Left while it was being made: it never plays.
            this.call('mpv_destroy', { playerId: this.playerId }).catch(ignore);
            return false;
          }
          this.created = true;
          this.sentRect = rect;
          this.sendRect();
          this.sendVolume();
          return true;
        },
        () => {
          this.creating = null;
          this.sentVolume = null;
          return false;
        },
      );
    }
    return this.creating;
  }

  private clearReload(): void {
    if (this.reloadTimer !== null) clearTimeout(this.reloadTimer);
    this.reloadTimer = null;
  }

  private load(): void {
    this.clearReload();
    const run = ++this.run;
    const url = this.url;
    if (url === null) return;
    this.loadedAt = null;
    this.playingSince = null;
    this.lastPosition = 0;
    this.moving = false;
    this.idlePolls = 0;
    // A reload keeps saying so until the picture moves: the user sees one outage, not its tries.
    this.update({ status: this.reloads > 0 ? 'reconnecting' : 'starting', position: 0, duration: 0 });
    const made = this.ensureCreated();
    // A failed load is looked at only once the player exists.
    const loaded = this.call('mpv_load_url', { playerId: this.playerId, url }).then(
      () => null,
      (e: unknown) => ({ error: e }),
    );
    void (async () => {
      if (!(await made)) {
        if (run === this.run && !this.closed) this.update({ status: 'failed' });
        return;
      }
      if (run !== this.run) return;
      const failed = await loaded;
      if (failed) {
        const e = failed.error;
        if (run !== this.run || this.closed) return;
        // A refused address fails for good; trying it again would only be refused again.
        if (isUnsupportedStreamAddress(e)) this.update({ status: 'failed' });
        else this.stalled();
        return;
      }
      if (run !== this.run) return;
      if (this.userPaused) this.call('mpv_pause', { playerId: this.playerId }).catch(ignore);
      this.loadedAt = Date.now();
      this.lastProgressAt = this.loadedAt;
      if (!this.poll) {
        this.poll = new SerialPoll(this.rules.startPollMs, () => this.pollOnce());
        this.poll.start();
      } else {
        this.poll.setPace(this.rules.startPollMs);
      }
    })();
  }

  private async pollOnce(): Promise<void> {
    const run = this.run;
    if (this.closed || !this.created || this.loadedAt === null) return;
    const p = await this.call<PlayerProperties | null>('player_get_properties', { playerId: this.playerId });
    if (run !== this.run || this.closed || !p) return;
    this.answer(p);
  }

  private answer(p: PlayerProperties): void {
    const now = Date.now();
    const position = typeof p.position === 'number' && Number.isFinite(p.position) ? p.position : 0;
    const duration = typeof p.duration === 'number' && Number.isFinite(p.duration) ? p.duration : 0;
    // Progress is a position that changed between two answers of one load: a frozen stream
    // reports the same position for ever. 0 is the answer while there is no position; below 0 is
    // a real one: a live stream whose clock went back (an encoder restart, a splice) plays on
    // before its start.
    const moved = position !== 0 && this.lastPosition !== 0 && position !== this.lastPosition;
    this.lastPosition = position;
    const loadedAt = this.loadedAt ?? now;
    if (moved || now - loadedAt >= IDLE_GRACE_MS) this.poll?.setPace(this.rules.pollMs);
    this.update({ position, duration });
    const status = this.view.status;
    if (status === 'idle' || status === 'failed') return;

    if (moved) {
      this.lastProgressAt = now;
      this.idlePolls = 0;
      if (!this.moving) {
        this.moving = true;
        this.everPlayed = true;
        this.playingSince = now;
        this.update({ status: 'playing' });
      } else if (this.playingSince !== null && now - this.playingSince >= this.rules.steadyMs) {
        this.reloads = 0;
      }
      return;
    }
    if (this.userPaused) {
      this.lastProgressAt = now;
      return;
    }
    // Idle: libmpv gave the address up. Paused without the user: it reached the stream's end
    // and holds its last picture there. Either way nothing more comes from this load.
    const over = p.idle ? !this.moving : p.paused;
    if (over && now - loadedAt >= IDLE_GRACE_MS) {
      this.idlePolls += 1;
      if (this.idlePolls >= IDLE_POLLS_FOR_FAILURE) return this.stalled();
    } else {
      this.idlePolls = 0;
    }
    const limit = this.moving ? this.rules.stallMs : this.rules.firstPictureMs;
    if (now - this.lastProgressAt >= limit) this.stalled();
  }

  private stalled(): void {
    if (this.closed) return;
    this.run += 1;
    this.loadedAt = null;
    if (!this.everPlayed && this.rules.startFailure === 'fail') {
      this.update({ status: 'failed' });
      return;
    }
    this.reloads += 1;
    const wait = backoffWait(this.everPlayed ? this.rules.backoffMs : this.rules.startBackoffMs, this.reloads);
    this.update({ status: 'reconnecting' });
    this.reloadTimer = setTimeout(() => {
      this.reloadTimer = null;
      if (!this.closed) this.load();
    }, wait);
  }
}
