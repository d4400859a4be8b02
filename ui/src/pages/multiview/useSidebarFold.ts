// The timers of the folding sidebar: it folds FOLD_AFTER_MS after it was shown or the pointer last
// moved over it (unless pinned, or while one of its text fields has the focus), and an overlay
// hides OVERLAY_HIDE_MS after the pointer left it. Both stop when the page is left.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { EXPANDED, FOLD_AFTER_MS, foldNext, foldTimerRuns, OVERLAY_HIDE_MS, type FoldEvent, type FoldState } from './sidebarFold';

export interface SidebarFold {
  state: FoldState;
  // Pointer entered or moved over the left panels.
  onPanelsPointer(): void;
  onPanelsLeave(): void;
  onTriggerEnter(): void;
  toggle(): void;
  // A cell of the grid was chosen for a channel: its list, inside the panels, must be seen.
  panelChosen(): void;
  // The left panels' element, where the user may be typing.
  panelsRef: RefObject<HTMLDivElement>;
}

// Whether the element takes typed text (the channel search, the pasted address).
function isTextField(el: EventTarget | null): boolean {
  return el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement;
}

export function useSidebarFold(): SidebarFold {
  const [state, setState] = useState<FoldState>(EXPANDED);
  const stateRef = useRef(state);
  const foldTimer = useRef<number | undefined>(undefined);
  const hideTimer = useRef<number | undefined>(undefined);
  const panelsRef = useRef<HTMLDivElement>(null);

  const apply = useCallback((event: FoldEvent) => {
    const next = foldNext(stateRef.current, event);
    if (next === stateRef.current) return;
    stateRef.current = next;
    setState(next);
  }, []);

  // Read when a timer fires rather than followed by focus events: a field that goes away with the
  // focus (the list closed, the address played) sends no event that says so.
  const noteTyping = useCallback(() => {
    const el = document.activeElement;
    apply(isTextField(el) && panelsRef.current !== null && panelsRef.current.contains(el) ? 'typing' : 'typed');
  }, [apply]);

  const restartFold = useCallback(() => {
    window.clearTimeout(foldTimer.current);
    foldTimer.current = foldTimerRuns(stateRef.current) ? window.setTimeout(foldDue, FOLD_AFTER_MS) : undefined;
    function foldDue() {
      noteTyping();
      apply('fold-timer');
      // Still open (the user types): the timer runs on.
      if (!stateRef.current.collapsed || stateRef.current.overlay) restartFold();
    }
  }, [apply, noteTyping]);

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
  // Stable, for the grid's memoised cells.
  const panelChosen = useCallback(() => {
    window.clearTimeout(hideTimer.current);
    apply('panel-chosen');
    restartFold();
  }, [apply, restartFold]);

  return {
    state,
    onPanelsPointer: () => {
      cancelHide();
      restartFold();
    },
    onPanelsLeave: () => {
      cancelHide();
      hideTimer.current = window.setTimeout(() => {
        noteTyping();
        apply('hide-timer');
      }, OVERLAY_HIDE_MS);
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
    panelChosen,
    panelsRef,
  };
}
