// The Multiview layouts and the panels a layout holds.

export type LayoutKey = '2H' | '2V' | '3' | '4';

// In display order.
export const LAYOUT_KEYS: readonly LayoutKey[] = ['2H', '2V', '3', '4'];

export const LAYOUT_PANEL_COUNT: Readonly<Record<LayoutKey, number>> = Object.freeze({ '2H': 2, '2V': 2, '3': 3, '4': 4 });

export const LAYOUT_TITLES: Readonly<Record<LayoutKey, string>> = Object.freeze({
  '2H': 'Side by Side',
  '2V': 'Stacked',
  '3': '1 Large + 2 Small',
  '4': '2 × 2 Grid',
});

export interface MultiviewPanel {
  id: number; // 0-3, also the cell's position
  url: string; // '' for an empty cell
  title: string;
  reconnecting: boolean;
}

export function makePanels(count: number, firstId = 0): MultiviewPanel[] {
  const out: MultiviewPanel[] = [];
  for (let i = 0; i < count; i++) out.push({ id: firstId + i, url: '', title: '', reconnecting: false });
  return out;
}

export interface LayoutChange {
  panels: MultiviewPanel[];
  dropped: number[]; // ids of the cells that go away
  focus: number;
}

// Choosing a layout: empty panels appended up to its count, or the panels from its count on
// dropped; a focus on a dropped cell goes to the first.
export function changeLayout(panels: readonly MultiviewPanel[], focus: number, layout: LayoutKey): LayoutChange {
  const n = LAYOUT_PANEL_COUNT[layout];
  const kept = panels.filter((p) => p.id < n);
  const dropped = panels.filter((p) => p.id >= n).map((p) => p.id);
  const next = kept.length < n ? [...kept, ...makePanels(n - kept.length, kept.length)] : kept;
  return { panels: next, dropped, focus: focus >= n ? 0 : focus };
}

// A cell's new address: a channel's, or one typed by the user.
export function assignPanel(panels: readonly MultiviewPanel[], id: number, url: string, title: string): MultiviewPanel[] {
  return panels.map((p) => (p.id === id ? { id, url, title, reconnecting: false } : p));
}

// The same list when nothing changes, so a redraw is not asked for.
export function setReconnecting(panels: readonly MultiviewPanel[], id: number, on: boolean): readonly MultiviewPanel[] {
  if (!panels.some((p) => p.id === id && p.reconnecting !== on)) return panels;
  return panels.map((p) => (p.id === id ? { ...p, reconnecting: on } : p));
}

// The text of the manual address field as it is played, or null when there is nothing to play.
export function typedAddress(text: string): string | null {
  const t = text.trim();
  return t === '' ? null : t;
}
