// For virtualised lists: measures the scroll area now, whenever it changes size, and after a new
// resetKey has scrolled it back to the top.
import { useLayoutEffect, type RefObject } from 'react';

export function useScrollMeasure(scroller: RefObject<HTMLElement | null>, measure: () => void, resetKey: string): void {
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el) el.scrollTop = 0;
  }, [resetKey, scroller]);

  useLayoutEffect(() => {
    measure();
    const el = scroller.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [measure, resetKey, scroller]);
}
