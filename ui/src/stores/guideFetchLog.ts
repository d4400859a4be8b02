// When each guide address was last fetched, so that a page coming back does not download a
// document of up to a gigabyte again when the programmes from it are at most an hour old. Kept in
// memory for the page's life, like the programmes themselves.

export const GUIDE_FRESH_MS = 60 * 60_000;

export class GuideFetchLog {
  private readonly fetchedAt = new Map<string, number>();
  private readonly running = new Map<string, number>();
  private readonly tried = new Set<string>();

  began(url: string): void {
    this.tried.add(url);
    this.running.set(url, (this.running.get(url) ?? 0) + 1);
  }

  // Whether a download of the address began in this run, whatever came of it.
  triedBefore(url: string): boolean {
    return this.tried.has(url);
  }

  // Whether the address's last finished download succeeded.
  fetchedBefore(url: string): boolean {
    return this.fetchedAt.has(url);
  }

  // A failed fetch forgets nothing it had: the programmes of an earlier success are still held,
  // but the address is asked for again on the next visit.
  ended(url: string, ok: boolean, atMs: number): void {
    const n = (this.running.get(url) ?? 1) - 1;
    if (n > 0) this.running.set(url, n);
    else this.running.delete(url);
    if (ok) this.fetchedAt.set(url, atMs);
    else this.fetchedAt.delete(url);
  }

  // Whether the address should be downloaded now: not while a download of it runs, nor within an
  // hour of a successful one.
  wanted(url: string, nowMs: number): boolean {
    if (this.running.has(url)) return false;
    const at = this.fetchedAt.get(url);
    return at === undefined || nowMs - at >= GUIDE_FRESH_MS || nowMs < at;
  }

  // The address's source was removed: added again, it is downloaded again.
  forget(url: string): void {
    this.fetchedAt.delete(url);
    this.tried.delete(url);
  }

  clear(): void {
    this.fetchedAt.clear();
    this.running.clear();
    this.tried.clear();
  }
}

export const guideFetchLog = new GuideFetchLog();
