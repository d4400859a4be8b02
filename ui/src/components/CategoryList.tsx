// The categories of a channel list as the Live TV, guide and Multiview panels show them. Provider
// lists with a group per channel have hundreds of thousands, so only the rows in view (and a few
// around them) exist in the document; the list keeps the height of all of them. The list scrolls
// with the panel it sits in, below the panel's own controls.
import { memo, useCallback, useLayoutEffect, useRef, useState } from 'react';
import { sameRange, visibleRows, type RowRange } from '../pages/live/virtualRows';

// Every entry is one line, so rows are fixed: 30 px of entry and the panels' 2 px between entries.
export const CATEGORY_ROW_HEIGHT = 32;
const OVERSCAN = 8;

interface Props {
  categories: readonly string[];
  selected: string;
  onSelect(category: string): void;
  // The page's own class for its entries.
  itemClass: string;
}

// The nearest ancestor that scrolls: the panel.
function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === 'auto' || y === 'scroll') return p;
  }
  return null;
}

// Kept apart from the panel's other controls, so that typing in a search or a playing cell's
// redraw redraws none of the entries.
const CategoryList = memo(function CategoryList({ categories, selected, onSelect, itemClass }: Props) {
  const list = useRef<HTMLDivElement>(null);
  const count = categories.length;
  // Before the first measure: as many as a tall panel shows.
  const [range, setRange] = useState<RowRange>(() => visibleRows(0, 1200, CATEGORY_ROW_HEIGHT, count, OVERSCAN));

  const measure = useCallback(() => {
    const el = list.current;
    const scroller = el && scrollParent(el);
    if (!el || !scroller) return;
    // How far the viewport's top lies below the list's top.
    const below = scroller.getBoundingClientRect().top - el.getBoundingClientRect().top;
    const next = visibleRows(below, scroller.clientHeight, CATEGORY_ROW_HEIGHT, count, OVERSCAN);
    setRange((prev) => (sameRange(prev, next) ? prev : next));
  }, [count]);

  useLayoutEffect(() => {
    measure();
    const el = list.current;
    const scroller = el && scrollParent(el);
    if (!scroller) return;
    scroller.addEventListener('scroll', measure, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(scroller);
    return () => {
      scroller.removeEventListener('scroll', measure);
      observer?.disconnect();
    };
  }, [measure]);

  const rows = [];
  for (let i = range.first; i < Math.min(range.end, count); i++) {
    const c = categories[i]!;
    rows.push(
      <button
        key={c}
        type="button"
        className={`category-item category-list-row ${itemClass}${selected === c ? ' active' : ''}`}
        style={{ transform: `translateY(${i * CATEGORY_ROW_HEIGHT}px)` }}
        title={c}
        onClick={() => onSelect(c)}
      >
        <span className="cat-dot" />
        <span className="truncate">{c}</span>
      </button>,
    );
  }
  return (
    <div className="category-list" ref={list} style={{ height: count * CATEGORY_ROW_HEIGHT }} data-count={count}>
      {rows}
    </div>
  );
});

export default CategoryList;
