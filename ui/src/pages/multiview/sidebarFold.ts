// The Multiview sidebar folds itself away: expanded, collapsed, or collapsed and shown above the
// grid as an overlay. Once the user pins it open with the collapse button it stays until the user
// folds it with the same button: the fold timer is for a sidebar nobody asked to keep. Nor does
// it fold or hide while the user types in one of its fields, and a panel chosen from the grid
// while it is folded brings it back, since the channel list that opens lives inside it.

export const FOLD_AFTER_MS = 5_000;
export const OVERLAY_HIDE_MS = 400;

export interface FoldState {
  collapsed: boolean;
  overlay: boolean;
  pinned: boolean; // expanded by the button: the fold timer leaves it alone
  typing: boolean; // a text field of the panels had the focus when a timer fired: it closes nothing
}

export const EXPANDED: FoldState = Object.freeze({ collapsed: false, overlay: false, pinned: false, typing: false });

export type FoldEvent =
  | 'fold-timer' // no pointer over the panels for FOLD_AFTER_MS
  | 'trigger-enter' // the pointer entered the strip at the left edge
  | 'hide-timer' // the pointer left the panels OVERLAY_HIDE_MS ago
  | 'toggle' // the collapse button
  | 'panel-chosen' // a cell of the grid was chosen for a channel
  | 'typing' // a timer is due and a text field of the panels has the focus
  | 'typed'; // a timer is due and none has

export function foldNext(s: FoldState, event: FoldEvent): FoldState {
  switch (event) {
    case 'fold-timer':
      return s.pinned || s.typing ? s : { ...s, collapsed: true, overlay: false };
    case 'trigger-enter':
    case 'panel-chosen':
      return s.collapsed && !s.overlay ? { ...s, overlay: true, pinned: false } : s;
    case 'hide-timer':
      return s.overlay && !s.typing ? { ...s, overlay: false } : s;
    case 'toggle':
      return s.collapsed ? { ...s, collapsed: false, overlay: false, pinned: true } : { ...s, collapsed: true, overlay: false, pinned: false };
    case 'typing':
    case 'typed':
      return s.typing === (event === 'typing') ? s : { ...s, typing: event === 'typing' };
  }
}

// The fold timer runs while the panels can be seen and were not pinned (while the user types in
// them it runs on, and folds nothing when it fires).
export function foldTimerRuns(s: FoldState): boolean {
  return !s.pinned && (!s.collapsed || s.overlay);
}

export function collapseButton(s: FoldState): { glyph: string; title: string } {
  return { glyph: s.collapsed && s.overlay ? '›' : '‹', title: s.collapsed ? 'Pin sidebar' : 'Hide sidebar' };
}

export function screenClass(s: FoldState): string {
  return `mv-screen${s.collapsed ? ' mv-sidebar-collapsed' : ''}${s.collapsed && s.overlay ? ' mv-sidebar-overlay' : ''}`;
}
