// Guide sources and the programmes fetched from them, by channel id.
//
// A fetched document replaces the lists of the channels it covers and leaves the others alone, so
// the source fetched last wins for a channel two sources share, and fetching again never doubles.
import { create } from 'zustand';
import { invoke } from '../lib/bridge';
import { guideFetchLog } from './guideFetchLog';
import { nowAndNext, type NowAndNext } from './guideTime';
import type { EpgProgramme, EpgSource } from './types';

export type ProgrammeMap = Record<string, EpgProgramme[]>;

export interface EpgState {
  sources: EpgSource[];
  programs: ProgrammeMap;
}

export interface EpgActions {
  loadSources(): Promise<void>;
  addSource(name: string, url: string): Promise<void>;
  removeSource(id: string): Promise<void>;
  fetchEpg(url: string): Promise<void>;
  // `at` (milliseconds since the epoch) defaults to the current time.
  getNowAndNext(channelId: string, at?: number): NowAndNext;
}

export const initialEpgState: EpgState = { sources: [], programs: {} };

export function mergeProgrammes(old: ProgrammeMap, fetched: readonly EpgProgramme[]): ProgrammeMap {
  // Documents list a channel's programmes together as a rule: a run of one channel is copied in
  // one piece, and the map is asked once per run rather than once per programme (a guide runs to
  // a million of them).
  if (!Array.isArray(fetched)) throw new TypeError('a guide answer is a list of programmes');
  const grouped = new Map<string, EpgProgramme[]>();
  const n = fetched.length;
  let from = 0;
  while (from < n) {
    const id = fetched[from]!.channel_id;
    let to = from + 1;
    while (to < n && fetched[to]!.channel_id === id) to++;
    const list = grouped.get(id);
    if (list) for (let i = from; i < to; i++) list.push(fetched[i]!);
    else grouped.set(id, fetched.slice(from, to));
    from = to;
  }
  // A null-prototype copy: channel ids come from the provider and must not reach Object.prototype.
  const merged: ProgrammeMap = Object.assign(Object.create(null) as ProgrammeMap, old);
  for (const [id, list] of grouped) merged[id] = list;
  return merged;
}

export const useEpgStore = create<EpgState & EpgActions>()((set, get) => ({
  ...initialEpgState,

  async loadSources() {
    const sources = await invoke<EpgSource[]>('list_epg_sources');
    set({ sources });
  },

  async addSource(name, url) {
    const source = await invoke<EpgSource>('add_epg_source', { name, url });
    set({ sources: [...get().sources, source] });
    await get().fetchEpg(url);
  },

  async removeSource(id) {
    await invoke<null>('remove_epg_source', { id });
    set({ sources: get().sources.filter((s) => s.id !== id) });
  },

  async fetchEpg(url) {
    guideFetchLog.began(url);
    let ok = false;
    try {
      const fetched = await invoke<EpgProgramme[]>('fetch_epg', { sourceUrl: url });
      set({ programs: mergeProgrammes(get().programs, fetched) });
      ok = true;
    } catch {
      // The programmes held before stay; the next visit of the guide asks again.
    } finally {
      guideFetchLog.ended(url, ok, Date.now());
    }
  },

  getNowAndNext(channelId, at = Date.now()) {
    const programs = get().programs;
    const list = Object.prototype.hasOwnProperty.call(programs, channelId) ? programs[channelId] : undefined;
    return nowAndNext(list ?? [], at);
  },
}));
