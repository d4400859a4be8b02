// The derived catalogue of a list, rebuilt a slice at a time whenever the list changes; null
// while it is being built. A build for a list that has since been replaced is abandoned.
import { useEffect, useState } from 'react';
import { Cancelled } from '../slices';
import { deriveCatalogue, type CatalogueItem, type CatalogueKind, type DerivedCatalogue } from './catalogue';

export function useDerivedCatalogue<T extends CatalogueItem>(items: readonly T[], kind: CatalogueKind): DerivedCatalogue<T> | null {
  const [derived, setDerived] = useState<DerivedCatalogue<T> | null>(null);
  useEffect(() => {
    let stale = false;
    deriveCatalogue(items, kind, { cancelled: () => stale }).then(
      (d) => {
        if (!stale) setDerived(d);
      },
      (e) => {
        if (!(e instanceof Cancelled)) throw e;
      },
    );
    return () => {
      stale = true;
    };
  }, [items, kind]);
  return derived && derived.items === items ? derived : null;
}
