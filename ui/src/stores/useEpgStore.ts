// Guide sources and the programmes fetched from them, by channel id.
//
// A fetched document replaces the lists of the channels it covers and leaves the others alone, so
// the source fetched last wins for a channel two sources share, and fetching again never doubles.
// Removing a source takes the lists its address gave along (unless another source names the same
// address), and an answer for it still on its way is dropped.
import { create } from 'zustand';
import { invoke } from '../lib/bridge';
import { markMoment } from '../lib/marks';
import { fillInSlices, groupAnswerInSlices, ProgrammeGuide } from './compactGuide';
import { EarlyChannels } from './earlyChannels';
import { guideFetchLog } from './guideFetchLog';
import type { NowAndNext } from './guideTime';
import type { EpgProgramme, EpgSource } from './types';

export interface EpgState {
  sources: EpgSource[];
  // The programmes by channel id (compactGuide.ts).
  programs: ProgrammeGuide;
  // While a fetched answer is grouped: the channels in view looked up on their own
  // (earlyChannels.ts); null otherwise.
  early: ProgrammeGuide | null;
}

export interface EpgActions {
  loadSources(): Promise<void>;
  addSource(name: string, url: string): Promise<void>;
  removeSource(id: string): Promise<void>;
  fetchEpg(url: string): Promise<void>;
  // `at` (milliseconds since the epoch) defaults to the current time.
  getNowAndNext(channelId: string, at?: number): NowAndNext;
  // Channels in view that `programs` does not list: looked up while an answer is grouped.
  wantEarly(channelIds: Iterable<string>): void;
}

export const initialEpgState: EpgState = { sources: [], programs: ProgrammeGuide.empty, early: null };

// Answers are grouped a slice at a time, so two that arrive close together could finish out of
// order: they go through one queue, and each is merged in the order it arrived.
let merging: Promise<unknown> = Promise.resolve();
// The channels of the merged answers still being copied out of them, in the background.
let filling: Promise<unknown> = Promise.resolve();

// Addresses of sources removed in this run that no source names again: answers for them are late.
const removedAddresses = new Set<string>();

// Resolves once every merged answer is held in compact form and let go.
export function guideFilled(): Promise<void> {
  return filling.then(() => undefined);
}

export const useEpgStore = create<EpgState & EpgActions>()((set, get) => {
  const early = new EarlyChannels(
    (channelId) => invoke<EpgProgramme[]>('get_epg_for_channel', { channelId }),
    (guide) => set({ early: guide }),
  );
  return {
    ...initialEpgState,

    async loadSources() {
      const sources = await invoke<EpgSource[]>('list_epg_sources');
      set({ sources });
    },

    async addSource(name, url) {
      const source = await invoke<EpgSource>('add_epg_source', { name, url });
      removedAddresses.delete(source.url);
      set({ sources: [...get().sources, source] });
      await get().fetchEpg(url);
    },

    async removeSource(id) {
      await invoke<null>('remove_epg_source', { id });
      const { sources, programs } = get();
      const kept = sources.filter((s) => s.id !== id);
      const gone = sources.filter((s) => s.id === id && !kept.some((k) => k.url === s.url)).map((s) => s.url);
      let guide = programs;
      for (const url of gone) {
        removedAddresses.add(url);
        guideFetchLog.forget(url);
        guide = guide.without(url);
      }
      set({ sources: kept, programs: guide });
      early.forget();
    },

    async fetchEpg(url) {
      guideFetchLog.began(url);
      let ok = false;
      try {
        markMoment('fetch_epg asked');
        const fetched = await invoke<EpgProgramme[]>('fetch_epg', { sourceUrl: url });
        markMoment('fetch_epg decoded');
        early.begin();
        const merged = merging.then(async () => {
          try {
            const grouped = await groupAnswerInSlices(fetched);
            markMoment('fetch_epg grouped');
            if (removedAddresses.has(url)) return;
            set({ programs: get().programs.merged(grouped, url) });
            filling = filling.then(() => fillInSlices(grouped)).catch(() => {});
          } finally {
            early.end();
          }
        });
        merging = merged.catch(() => {});
        await merged;
        ok = true;
      } catch {
        // The programmes held before stay; the next visit of the guide asks again.
      } finally {
        guideFetchLog.ended(url, ok, Date.now());
      }
    },

    getNowAndNext(channelId, at = Date.now()) {
      return get().programs.nowAndNext(channelId, at);
    },

    wantEarly(channelIds) {
      early.want(channelIds);
    },
  };
});
