// A wrapping grid of equal cards over a list of any length: only the rows in view (and a few
// around them) exist in the document; the scroll area keeps the height of the whole list.
import { useCallback, useRef, useState, type ReactNode } from 'react';
import { useScrollMeasure } from '../../lib/useScrollMeasure';
import { rowCountFor, sameRange, visibleRows, type RowRange } from '../live/virtualRows';
import { gridColumns } from './gridLayout';

const OVERSCAN = 2;

interface Props<T> {
  items: readonly T[];
  // Card box in CSS pixels (the picture and anything under it) and the gap between cards.
  cardWidth: number;
  cardHeight: number;
  gap: number;
  // A new value scrolls back to the top (another category or search).
  resetKey: string;
  keyOf(item: T, index: number): string;
  render(item: T): ReactNode;
  className?: string;
}

export default function VirtualGrid<T>({ items, cardWidth, cardHeight, gap, resetKey, keyOf, render, className }: Props<T>) {
  const scroller = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const columns = gridColumns(width, cardWidth, gap);
  const rowHeight = cardHeight + gap;
  const rowCount = rowCountFor(items.length, columns);
  const [range, setRange] = useState<RowRange>({ first: 0, end: Math.min(rowCount, 4) });

  const measure = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    // The cards fit in the content box: the scroll area's width less its side padding.
    const style = getComputedStyle(el);
    const inner = el.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
    setWidth((w) => (w === inner ? w : inner));
    const next = visibleRows(el.scrollTop, el.clientHeight, rowHeight, rowCount, OVERSCAN);
    setRange((prev) => (sameRange(prev, next) ? prev : next));
  }, [rowHeight, rowCount]);

  useScrollMeasure(scroller, measure, resetKey);

  const rows: ReactNode[] = [];
  const end = Math.min(range.end, rowCount);
  for (let r = range.first; r < end; r++) {
    const cards: ReactNode[] = [];
    for (let i = r * columns; i < Math.min((r + 1) * columns, items.length); i++) {
      const item = items[i]!;
      cards.push(
        <div key={keyOf(item, i)} className="vgrid-cell" style={{ width: cardWidth }}>
          {render(item)}
        </div>,
      );
    }
    rows.push(
      <div key={r} className="vgrid-row" style={{ transform: `translateY(${r * rowHeight}px)`, gap, height: cardHeight }}>
        {cards}
      </div>,
    );
  }

  return (
    <div className={`vgrid-scroll${className ? ` ${className}` : ''}`} ref={scroller} onScroll={measure}>
      <div className="vgrid-body" style={{ height: rowCount * rowHeight }} data-rows={rowCount} data-columns={columns}>
        {rows}
      </div>
    </div>
  );
}
