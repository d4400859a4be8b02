// Which guide documents the page downloads when it opens and when the set of sources changes:
// every source's address at once, except those downloaded successfully within the hour or being
// downloaded right now (see stores/guideFetchLog.ts). And which the layout downloads once at
// start-up, so that Live TV names the programmes on air without the guide page being opened.
import type { GuideFetchLog } from '../../stores/guideFetchLog';
import type { EpgSource } from '../../stores/types';

// The distinct addresses of the sources, in list order.
export function guideAddresses(sources: readonly Pick<EpgSource, 'url'>[]): string[] {
  const seen = new Set<string>();
  for (const s of sources) if (typeof s.url === 'string' && s.url !== '') seen.add(s.url);
  return [...seen];
}

// Names the set of addresses, whatever their order: a new key means a new or changed set.
export function addressSetKey(urls: readonly string[]): string {
  return JSON.stringify([...urls].sort());
}

// Starts a download of every address the log wants now, side by side, and answers the ones
// started. `visit` holds the addresses started during this visit of the page: one whose download
// failed is asked for again on the next visit, not each time the page's list of sources arrives.
export function fetchStaleGuides(
  urls: readonly string[],
  log: GuideFetchLog,
  nowMs: number,
  fetchEpg: (url: string) => Promise<void>,
  visit?: Set<string>,
): string[] {
  const started = urls.filter((u) => log.wanted(u, nowMs) && !(visit?.has(u) && !log.fetchedBefore(u)));
  for (const u of started) {
    visit?.add(u);
    void fetchEpg(u);
  }
  return started;
}

// The layout's start-up download, in the background: every address that no download has begun
// for in this run. One the guide page is downloading, or has downloaded or failed, is left to it
// (the page asks again for a failed one on its next visit).
export function fetchUntriedGuides(urls: readonly string[], log: GuideFetchLog, fetchEpg: (url: string) => Promise<void>): string[] {
  const started = urls.filter((u) => !log.triedBefore(u));
  for (const u of started) void fetchEpg(u);
  return started;
}
