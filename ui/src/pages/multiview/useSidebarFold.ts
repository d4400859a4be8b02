// The timers of the folding sidebar: it folds FOLD_AFTER_MS after it was shown or the pointer last
// moved over it (unless pinned), and an overlay hides OVERLAY_HIDE_MS after the pointer left it.
// Both stop when the page is left.
import { useCallback, useEffect, useRef, useState } from 'react';
import { EXPANDED, FOLD_AFTER_MS, foldNext, foldTimerRuns, OVERLAY_HIDE_MS, type FoldEvent, type FoldState } from './sidebarFold';

export interface SidebarFold {
  state: FoldState;
  // Pointer entered or moved over the left panels.
  onPanelsPointer(): void;
  onPanelsLeave(): void;
  onTriggerEnter(): void;
  toggle(): void;
}

export function useSidebarFold(): SidebarFold {
  const [state, setState] = useState<FoldState>(EXPANDED);
  const stateRef = useRef(state);
  const foldTimer = useRef<number | undefined>(undefined);
  const hideTimer = useRef<number | undefined>(undefined);

  const apply = useCallback((event: FoldEvent) => {
    const next = foldNext(stateRef.current, event);
    if (next === stateRef.current) return;
    stateRef.current = next;
    setState(next);
  }, []);

  const restartFold = useCallback(() => {
    window.clearTimeout(foldTimer.current);
    foldTimer.current = foldTimerRuns(stateRef.current) ? window.setTimeout(() => apply('fold-timer'), FOLD_AFTER_MS) : undefined;
  }, [apply]);

  // Entering the expanded or overlay state starts the fold timer; collapsing or pinning stops it.
  useEffect(() => {
    restartFold();
  }, [state.collapsed, state.overlay, state.pinned, restartFold]);

  useEffect(
    () => () => {
      window.clearTimeout(foldTimer.current);
      window.clearTimeout(hideTimer.current);
    },
    [],
  );

  const cancelHide = () => window.clearTimeout(hideTimer.current);

  return {
    state,
    onPanelsPointer: () => {
      cancelHide();
      restartFold();
    },
    onPanelsLeave: () => {
      cancelHide();
      hideTimer.current = window.setTimeout(() => apply('hide-timer'), OVERLAY_HIDE_MS);
    },
    onTriggerEnter: () => {
      cancelHide();
      apply('trigger-enter');
      restartFold();
    },
    toggle: () => {
      cancelHide();
      apply('toggle');
    },
  };
}
