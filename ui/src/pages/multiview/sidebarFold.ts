// The Multiview sidebar folds itself away: expanded, collapsed, or collapsed and shown above the
// grid as an overlay. Once the user pins it open with the collapse button it stays until the user
// folds it with the same button: the fold timer is for a sidebar nobody asked to keep.

export const FOLD_AFTER_MS = 5_000;
export const OVERLAY_HIDE_MS = 400;

export interface FoldState {
  collapsed: boolean;
  overlay: boolean;
  pinned: boolean; // expanded by the button: the fold timer leaves it alone
}

export const EXPANDED: FoldState = Object.freeze({ collapsed: false, overlay: false, pinned: false });
const COLLAPSED: FoldState = Object.freeze({ collapsed: true, overlay: false, pinned: false });
const PINNED: FoldState = Object.freeze({ collapsed: false, overlay: false, pinned: true });

export type FoldEvent =
  | 'fold-timer' // no pointer over the panels for FOLD_AFTER_MS
  | 'trigger-enter' // the pointer entered the strip at the left edge
  | 'hide-timer' // the pointer left the panels OVERLAY_HIDE_MS ago
  | 'toggle'; // the collapse button

export function foldNext(s: FoldState, event: FoldEvent): FoldState {
  switch (event) {
    case 'fold-timer':
      return s.pinned ? s : COLLAPSED;
    case 'trigger-enter':
      return s.collapsed ? { collapsed: true, overlay: true, pinned: false } : s;
    case 'hide-timer':
      return s.overlay ? { ...s, overlay: false } : s;
    case 'toggle':
      return s.collapsed ? PINNED : COLLAPSED;
  }
}

// The fold timer runs while the panels can be seen and were not pinned.
export function foldTimerRuns(s: FoldState): boolean {
  return !s.pinned && (!s.collapsed || s.overlay);
}

export function collapseButton(s: FoldState): { glyph: string; title: string } {
  return { glyph: s.collapsed && s.overlay ? '›' : '‹', title: s.collapsed ? 'Pin sidebar' : 'Hide sidebar' };
}

export function screenClass(s: FoldState): string {
  return `mv-screen${s.collapsed ? ' mv-sidebar-collapsed' : ''}${s.collapsed && s.overlay ? ' mv-sidebar-overlay' : ''}`;
}
