// The derived catalogue of a list (shared by every page that shows the list), null while it is
// being built; and its title index, asked for only where titles are matched.
import { useEffect, useState } from 'react';
import { derivedCatalogue, madeCatalogue, wantLists, type CatalogueItem, type CatalogueKind, type DerivedCatalogue } from './catalogue';
import type { TitleIndex } from './titleIndex';

// Not started until `wanted` (a derivation once started is shared and runs to its end). While
// wanted, a list of the kind on its way is worked on as it arrives.
export function useDerivedCatalogue<T extends CatalogueItem>(items: readonly T[], kind: CatalogueKind, wanted = true): DerivedCatalogue<T> | null {
  const made = madeCatalogue(items, kind);
  const [done, setDone] = useState<DerivedCatalogue<T> | null>(null);
  useEffect(() => (wanted ? wantLists(kind) : undefined), [kind, wanted]);
  useEffect(() => {
    if (made || !wanted) return;
    let alive = true;
    void derivedCatalogue(items, kind).then((d) => {
      if (alive) setDone(d);
    });
    return () => {
      alive = false;
    };
  }, [items, kind, made, wanted]);
  if (made) return made;
  return done && done.items === items && done.kind === kind ? done : null;
}

// The title index of a derived catalogue once it is built; not built until `wanted`.
export function useTitleIndex(derived: DerivedCatalogue<CatalogueItem> | null, wanted: boolean): TitleIndex | null {
  const [done, setDone] = useState<{ of: DerivedCatalogue<CatalogueItem>; index: TitleIndex } | null>(null);
  useEffect(() => {
    if (!derived || !wanted) return;
    let alive = true;
    void derived.titleIndex().then((index) => {
      if (alive) setDone({ of: derived, index });
    });
    return () => {
      alive = false;
    };
  }, [derived, wanted]);
  if (!derived || !wanted) return null;
  return done && done.of === derived ? done.index : derived.madeIndex();
}
