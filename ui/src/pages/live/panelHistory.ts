// The history entry pushed when the Live TV panels fold, so that the first Back unfolds them
// instead of leaving the page.
//
// The router keeps its own fields in history.state (the entry's key, index and navigation state);
// an entry without them would come back from Forward as an unknown location with its state lost
// and would upset the router's index counting, so the marker is merged into the current state.

export const PANELS_MARKER = 'liveTvPanels';

export function collapsedPanelsState(current: unknown): Record<string, unknown> {
  const base = current !== null && typeof current === 'object' && !Array.isArray(current) ? (current as Record<string, unknown>) : {};
  return { ...base, [PANELS_MARKER]: 'collapsed' };
}

export interface HistoryLike {
  readonly state: unknown;
  pushState(data: unknown, unused: string, url?: string | URL | null): void;
}

// Pushes the entry at the same address.
export function pushCollapsedPanels(history: HistoryLike = window.history): void {
  history.pushState(collapsedPanelsState(history.state), '');
}

// Whether the current entry is the one pushed when the panels folded.
export function hasCollapsedPanelsEntry(history: Pick<HistoryLike, 'state'> = window.history): boolean {
  const state = history.state;
  return state !== null && typeof state === 'object' && (state as Record<string, unknown>)[PANELS_MARKER] === 'collapsed';
}
