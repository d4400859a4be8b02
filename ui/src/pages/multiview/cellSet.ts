// The streams of the Multiview cells: one per cell that has an address and a video element,
// started when the cell gets a new address, watched for stalls, and reconnected with a growing
// wait while it keeps failing. Lives for one mounting of the page; dispose() ends every stream,
// timer, watchdog and video listener.
//
//   const cells = new CellSet(host, engine);
//   cells.start();                    // the watchdog
//   cells.bind(id, videoElement);     // from the cell's ref (null when it goes)
//   cells.assigned(id);               // before the panel gets its new address
//   cells.sync();                     // after every change of the panels
//   cells.dispose();                  // when the page is left
import { hasVideoSource } from '../../player/videoSource';
import { CELL_VIDEO_EVENTS, reconnectDelay, STALL_TIMEOUT_MS, stallAction, WATCHDOG_INTERVAL_MS, watchdogDue, type CellVideoEvent } from './cellWatch';
import type { MultiviewPanel } from './layouts';

// What the page tells the cells, always its latest state.
export interface CellHost {
  panels(): readonly MultiviewPanel[];
  focus(): number;
  setReconnecting(id: number, on: boolean): void;
}

// The in-page stream engine as the cells use it.
export interface CellEngine<H> {
  attach(video: HTMLVideoElement, url: string, onPlaylistFailure: () => void, onFirstPlaying: (video: HTMLVideoElement) => void): H;
  detach(handle: H): void;
}

type Timer = ReturnType<typeof setTimeout>;

interface Cell<H> {
  video: HTMLVideoElement | null;
  handle: H | null;
  loadedUrl: string;
  lastProgress: number;
  stall: Timer | null;
  reconnect: Timer | null;
  failures: number;
  unlisten: (() => void) | null;
}

export const CELL_COUNT = 4;

export class CellSet<H> {
  private readonly cells: Cell<H>[] = [];
  private watchdog: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly host: CellHost,
    private readonly engine: CellEngine<H>,
  ) {
    const now = Date.now();
    for (let i = 0; i < CELL_COUNT; i++) {
      this.cells.push({ video: null, handle: null, loadedUrl: '', lastProgress: now, stall: null, reconnect: null, failures: 0, unlisten: null });
    }
  }

  start(): void {
    if (this.watchdog === null) this.watchdog = setInterval(() => this.watch(), WATCHDOG_INTERVAL_MS);
  }

  // The cell's video element came or went. An element that goes takes its stream with it.
  bind(id: number, video: HTMLVideoElement | null): void {
    const cell = this.cells[id];
    if (!cell || cell.video === video) return;
    if (cell.video) this.drop(id);
    cell.unlisten?.();
    cell.unlisten = null;
    cell.video = video;
    if (video) cell.unlisten = this.listen(id, video);
  }

  // The cell is about to get an address (a channel or a typed one, perhaps the same again): the
  // next sync starts it afresh, and a reconnect pending for the old one is forgotten.
  assigned(id: number): void {
    const cell = this.cells[id];
    if (!cell) return;
    cell.loadedUrl = '';
    cell.failures = 0;
    this.cancelReconnect(cell);
  }

  // A smaller layout drops the cell: its stream ends and its timers stop.
  drop(id: number): void {
    const cell = this.cells[id];
    if (!cell) return;
    this.cancelStall(cell);
    this.cancelReconnect(cell);
    this.endStream(cell);
    cell.loadedUrl = '';
    cell.failures = 0;
  }

  // Starts the streams of the panels whose address differs from what their cell plays.
  sync(): void {
    for (const p of this.host.panels()) {
      const cell = this.cells[p.id];
      if (!cell || p.url === '' || p.reconnecting || !cell.video || cell.reconnect !== null) continue;
      if (cell.loadedUrl === p.url) continue;
      cell.loadedUrl = p.url;
      this.startStream(p.id, p.url);
    }
  }

  // Only the focus cell is heard.
  applyFocus(): void {
    const focus = this.host.focus();
    this.cells.forEach((cell, id) => {
      if (cell.video) cell.video.muted = id !== focus;
    });
  }

  reconnect(id: number): void {
    const cell = this.cells[id];
    if (!cell) return;
    const url = cell.loadedUrl;
    // Nothing to reconnect, or a try already waits (a second request would only push it back).
    if (url === '' || cell.reconnect !== null) return;
    this.cancelStall(cell);
    const delay = reconnectDelay(cell.failures);
    cell.failures += 1;
    this.host.setReconnecting(id, true);
    cell.reconnect = setTimeout(() => {
      cell.reconnect = null;
      cell.lastProgress = Date.now();
      cell.loadedUrl = '';
      this.host.setReconnecting(id, false);
      if (!cell.video) return;
      this.startStream(id, url);
      cell.loadedUrl = url;
    }, delay);
  }

  dispose(): void {
    if (this.watchdog !== null) clearInterval(this.watchdog);
    this.watchdog = null;
    this.cells.forEach((cell, id) => {
      this.drop(id);
      cell.unlisten?.();
      cell.unlisten = null;
      cell.video = null;
    });
  }

  // What a cell plays and what it waits for (for tests).
  state(id: number): { loadedUrl: string; reconnectPending: boolean; stallPending: boolean; failures: number } | null {
    const cell = this.cells[id];
    return cell ? { loadedUrl: cell.loadedUrl, reconnectPending: cell.reconnect !== null, stallPending: cell.stall !== null, failures: cell.failures } : null;
  }

  private startStream(id: number, url: string): void {
    const cell = this.cells[id]!;
    const video = cell.video;
    if (!video) return;
    cell.lastProgress = Date.now();
    // A stall of the previous stream says nothing about this one.
    this.cancelStall(cell);
    cell.handle = this.engine.attach(
      video,
      url,
      () => this.reconnect(id),
      (v) => {
        v.muted = id !== this.host.focus();
      },
    );
  }

  private endStream(cell: Cell<H>): void {
    if (cell.handle !== null) this.engine.detach(cell.handle);
    cell.handle = null;
  }

  private listen(id: number, video: HTMLVideoElement): () => void {
    const handlers = CELL_VIDEO_EVENTS.map((name) => {
      const fn = () => this.onVideoEvent(id, name);
      video.addEventListener(name, fn);
      return [name, fn] as const;
    });
    return () => {
      for (const [name, fn] of handlers) video.removeEventListener(name, fn);
    };
  }

  private onVideoEvent(id: number, event: CellVideoEvent): void {
    const cell = this.cells[id]!;
    const video = cell.video;
    if (!video || cell.loadedUrl === '') return;
    // Emptying an element makes no stream fail.
    if (event === 'error' && !hasVideoSource(video)) return;
    const action = stallAction(event);
    if (action === 'progress' || action === 'recovered') {
      this.cancelStall(cell);
      cell.lastProgress = Date.now();
      if (action === 'recovered') {
        cell.failures = 0;
        if (cell.reconnect !== null) this.cancelReconnect(cell);
        this.host.setReconnecting(id, false);
      }
      return;
    }
    // A cell waiting for its next try has nothing left to time.
    if (cell.reconnect !== null) return;
    if (action === 'reconnect') return this.reconnect(id);
    if (action === 'arm' && cell.stall !== null) return;
    this.cancelStall(cell);
    cell.stall = setTimeout(() => {
      cell.stall = null;
      this.reconnect(id);
    }, STALL_TIMEOUT_MS);
  }

  private watch(): void {
    const now = Date.now();
    for (const p of this.host.panels()) {
      const cell = this.cells[p.id];
      if (!cell) continue;
      const due = watchdogDue(
        { hasUrl: p.url !== '', reconnecting: p.reconnecting || cell.reconnect !== null, video: cell.video, lastProgress: cell.lastProgress },
        now,
      );
      if (!due) continue;
      cell.lastProgress = now;
      this.reconnect(p.id);
    }
  }

  private cancelStall(cell: Cell<H>): void {
    if (cell.stall !== null) clearTimeout(cell.stall);
    cell.stall = null;
  }

  private cancelReconnect(cell: Cell<H>): void {
    if (cell.reconnect !== null) clearTimeout(cell.reconnect);
    cell.reconnect = null;
  }
}
