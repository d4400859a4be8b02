// A repeating call that never piles up: a tick that comes while the previous call is unanswered
// waits for that answer, and at most one tick waits.
export class SerialPoll {
  private timer: ReturnType<typeof setInterval> | null = null;
  private busy = false;
  private waiting = false;
  private stopped = false;

  constructor(
    private intervalMs: number,
    private readonly tick: () => Promise<unknown>,
  ) {}

  start(): void {
    if (this.timer !== null || this.stopped) return;
    this.timer = setInterval(() => this.fire(), this.intervalMs);
  }

  // Ticks every intervalMs from now on. A call still out keeps the next one waiting for it.
  setPace(intervalMs: number): void {
    if (intervalMs === this.intervalMs) return;
    this.intervalMs = intervalMs;
    if (this.timer === null) return;
    clearInterval(this.timer);
    this.timer = setInterval(() => this.fire(), this.intervalMs);
  }

  stop(): void {
    this.stopped = true;
    this.waiting = false;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  private fire(): void {
    if (this.stopped) return;
    if (this.busy) {
      this.waiting = true;
      return;
    }
    this.busy = true;
    let call: Promise<unknown>;
    try {
      call = Promise.resolve(this.tick());
    } catch (e) {
      call = Promise.reject(e);
    }
    call
      .catch(() => {})
      .finally(() => {
        this.busy = false;
        if (this.waiting && !this.stopped) {
          this.waiting = false;
          this.fire();
        }
      });
  }
}
