// Resume positions for the home page, newest first. The backend answers in no defined order.
import { create } from 'zustand';
import { invoke } from '../lib/bridge';
import type { ResumeEntry } from './types';

export interface ResumeState {
  entries: ResumeEntry[];
}

export interface ResumeActions {
  loadResumeEntries(): Promise<void>;
  clearEntry(key: string): Promise<void>;
}

export const initialResumeState: ResumeState = { entries: [] };

// Newest first; entries saved in the same second keep the backend's order (the sort is stable).
export function newestFirst(entries: readonly ResumeEntry[]): ResumeEntry[] {
  return [...entries].sort((a, b) => b.updated_at - a.updated_at);
}

export const useResumeStore = create<ResumeState & ResumeActions>()((set, get) => ({
  ...initialResumeState,

  async loadResumeEntries() {
    let list: ResumeEntry[];
    try {
      list = await invoke<ResumeEntry[]>('list_resume_entries');
    } catch {
      return;
    }
    set({ entries: newestFirst(list) });
  },

  async clearEntry(key) {
    await invoke<null>('clear_resume_position', { key });
    set({ entries: get().entries.filter((e) => e.key !== key) });
  },
}));
