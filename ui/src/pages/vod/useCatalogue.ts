// Hooks the Movies and Series pages share: the rows a search leaves, one category's titles a
// search leaves, the weekly trending titles, and the content area's scroll position.
import { useEffect, useRef, useState } from 'react';
import { useLocation } from 'react-router-dom';
import { Cancelled } from '../../lib/slices';
import type { CatalogueItem, CatalogueKind, DerivedCatalogue } from '../../lib/titles/catalogue';
import type { Grouped } from '../../lib/titles/grouping';
import { categoryHits, categoryIndex, subsetRows, type RowSource } from './catalogueView';
import { fetchTmdbTrending, type MediaType, type TmdbItem } from './metadata';
import { matchingIndices, prepareListSearch } from './search';

// The grouped titles and rows of the items whose name contains the search text (all of them for
// an empty text). While a new search is worked out, the last rows stay.
export function useRowSource<T extends CatalogueItem>(derived: DerivedCatalogue<T> | null, search: string, kind: CatalogueKind): RowSource<T> | null {
  const [source, setSource] = useState<RowSource<T> | null>(null);
  useEffect(() => {
    if (!derived) return;
    // Ahead of the first keystroke, the names are made searchable in the background.
    return prepareListSearch(derived.items);
  }, [derived]);
  useEffect(() => {
    if (!derived) {
      setSource(null);
      return;
    }
    let cancelled = false;
    (search === '' ? derived.whole() : subsetRows(derived, matchingIndices(derived.items, search), kind, { cancelled: () => cancelled }))
      .then((s) => {
        if (!cancelled) setSource(s);
      })
      .catch((e) => {
        if (!(e instanceof Cancelled)) throw e;
      });
    return () => {
      cancelled = true;
    };
  }, [derived, search, kind]);
  return source;
}

// The titles of one category row among the items whose name contains the search text, from the
// row's index; null for an empty text or a row without an index (the caller then takes the row
// from the rows). While a new search is worked out, the last titles stay.
export function useCategoryHits<T extends CatalogueItem>(derived: DerivedCatalogue<T> | null, label: string | null, search: string): readonly Grouped<T>[] | null {
  const [hits, setHits] = useState<{ key: string; of: DerivedCatalogue<T>; items: Grouped<T>[] } | null>(null);
  // Made when the grid opens, ahead of the first keystroke.
  const index = derived && label !== null ? categoryIndex(derived, label) : null;
  useEffect(() => {
    if (!derived || !index || label === null || search === '') return;
    let cancelled = false;
    index
      .then((idx) => categoryHits(derived, idx, search, { cancelled: () => cancelled }))
      .then((items) => {
        if (!cancelled) setHits({ key: label, of: derived, items });
      })
      .catch((e) => {
        if (!(e instanceof Cancelled)) throw e;
      });
    return () => {
      cancelled = true;
    };
  }, [derived, index, label, search]);
  if (!index || search === '') return null;
  return hits && hits.key === label && hits.of === derived ? hits.items : null;
}

// The movie database's weekly trending titles, asked once per mounting; empty when that fails.
export function useTrending(mediaType: MediaType): TmdbItem[] {
  const [trending, setTrending] = useState<TmdbItem[]>([]);
  useEffect(() => {
    let alive = true;
    fetchTmdbTrending(mediaType)
      .then((list) => {
        if (alive && Array.isArray(list)) setTrending(list);
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [mediaType]);
  return trending;
}

// The scrolling content area around the page, and a scroll position restored on the next frame.
export function useContentScroll() {
  const root = useRef<HTMLDivElement>(null);
  const frame = useRef<number | null>(null);
  useEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );
  const area = () => root.current?.closest('.content-area') ?? null;
  return {
    root,
    position: () => area()?.scrollTop ?? 0,
    toTop: () => {
      const el = area();
      if (el) el.scrollTop = 0;
    },
    restore: (top: number) => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = requestAnimationFrame(() => {
        frame.current = null;
        const el = area();
        if (el) el.scrollTop = top;
      });
    },
  };
}

// Titles handed over by another page in the navigation state: `preSelectedItem` opens whenever
// the state changes; `preSelectedId` (ignored beside an item) opens once the list holds it.
// Answers whether the open detail came from there (its Back then goes back in history).
export function useHandedOver<T extends { id: string; name: string }>(items: readonly T[], open: (item: T) => void): boolean {
  const location = useLocation();
  const [fromRoute, setFromRoute] = useState(false);
  const openRef = useRef(open);
  openRef.current = open;
  const state = (location.state && typeof location.state === 'object' ? location.state : {}) as { preSelectedItem?: unknown; preSelectedId?: unknown };
  const item = state.preSelectedItem;
  const handedItem = item && typeof item === 'object' && typeof (item as T).name === 'string' ? (item as T) : null;
  const id = !item && typeof state.preSelectedId === 'string' ? state.preSelectedId : null;

  useEffect(() => {
    if (!handedItem) return;
    setFromRoute(true);
    openRef.current(handedItem);
  }, [location.key]); // the state's item is read when the state changes, not on every redraw

  const idDone = useRef<string | null>(null);
  useEffect(() => {
    if (!id || idDone.current === location.key) return;
    const found = items.find((m) => m.id === id);
    if (!found) return;
    idDone.current = location.key;
    setFromRoute(true);
    openRef.current(found);
  }, [id, items, location.key]);

  return fromRoute;
}
