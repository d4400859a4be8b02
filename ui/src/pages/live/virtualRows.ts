// Which rows of a long list of fixed-height rows are drawn: those in the viewport and a few on
// either side, so the document holds a few dozen cards whatever the list's length.

export interface RowRange {
  first: number; // first drawn row
  end: number; // one past the last drawn row
}

export function visibleRows(scrollTop: number, viewportHeight: number, rowHeight: number, rowCount: number, overscan: number): RowRange {
  if (rowCount <= 0 || rowHeight <= 0) return { first: 0, end: 0 };
  const top = Math.max(0, Number.isFinite(scrollTop) ? scrollTop : 0);
  const height = Math.max(0, Number.isFinite(viewportHeight) ? viewportHeight : 0);
  const first = Math.min(rowCount - 1, Math.floor(top / rowHeight));
  const last = Math.min(rowCount, Math.ceil((top + height) / rowHeight));
  return { first: Math.max(0, first - overscan), end: Math.min(rowCount, Math.max(last, first + 1) + overscan) };
}

export function rowCountFor(items: number, perRow: number): number {
  return Math.ceil(Math.max(0, items) / perRow);
}

export function sameRange(a: RowRange, b: RowRange): boolean {
  return a.first === b.first && a.end === b.end;
}
