// What the Movies and Series pages draw from a catalogue list: the derivation kept per list (so a
// return to the page does not derive again), the rows of the titles a search leaves, the
// "Trending Now" row, movie-database titles matched to the list, and similar titles by genre.
//
// Everything that walks a whole list runs a slice at a time; a keystroke or an opened detail
// never holds the page for long.
import { inSlices, type SliceOptions } from '../../lib/slices';
import { categoryLabels, categoryOf, deriveCatalogue, ratingValue, yearValue, type CatalogueItem, type CatalogueKind, type DerivedCatalogue } from '../../lib/titles/catalogue';
import { matchGenreCategory } from '../../lib/titles/genreCategory';
import { RowSorter, TRENDING_ROW, VersionGrouper, type CategoryRow, type Grouped } from '../../lib/titles/grouping';
import type { TitleIndex } from '../../lib/titles/titleIndex';
import { topRated, trendingRow, type TrendingPlaceholder } from '../../lib/titles/trending';
import type { TmdbItem } from '../../lib/tmdbTypes';

export const ROW_CARD_LIMIT = 30;
export const SIMILAR_LIMIT = 20;

type Item = CatalogueItem & { poster?: string | null; backdrop?: string | null };

// One derivation per list the store has held.
const derivations = new WeakMap<readonly object[], Promise<DerivedCatalogue<Item>>>();

export function derivedCatalogue<T extends Item>(items: readonly T[], kind: CatalogueKind): Promise<DerivedCatalogue<T>> {
  let p = derivations.get(items);
  if (!p) {
    p = deriveCatalogue<Item>(items, kind);
    derivations.set(items, p);
  }
  return p as Promise<DerivedCatalogue<T>>;
}

// The grouped titles of the items at the given places (a search's hits), and their rows.
export interface RowSource<T extends CatalogueItem> {
  grouped: readonly Grouped<T>[];
  rows(first: CategoryRow<Grouped<T>>): CategoryRow<Grouped<T>>[];
}

export async function subsetRows<T extends CatalogueItem>(
  derived: DerivedCatalogue<T>,
  places: readonly number[],
  kind: CatalogueKind,
  opts: SliceOptions = {},
): Promise<RowSource<T>> {
  const grouper = new VersionGrouper<T>();
  await inSlices(places.length, (k) => {
    const i = places[k]!;
    const f = derived.facts[i]!;
    grouper.add(derived.items[i]!, f.groupKey, f.version, i);
  }, opts);
  const grouped: Grouped<T>[] = new Array(grouper.size);
  const sorter = new RowSorter<Grouped<T>>(categoryLabels(kind));
  await inSlices(grouper.size, (g) => {
    const item = grouper.grouped(g);
    grouped[g] = item;
    const source = grouper.sourceOf(g);
    sorter.add(item, categoryOf(kind, derived.facts[source]!.categoryKey, derived.items[source]!.genre));
  }, opts);
  return { grouped, rows: (first) => sorter.rows(first) };
}

// "Trending Now" without the movie database: the 30 grouped titles rated highest above 0.
export function topRatedRow<T extends CatalogueItem>(grouped: readonly Grouped<T>[]): CategoryRow<Grouped<T>> {
  return { title: TRENDING_ROW, items: topRated(grouped, (i) => ratingValue(grouped[i]!.rating), ROW_CARD_LIMIT, true) };
}

// While a list is still being derived: the same row from the ungrouped items, so the page draws
// its first row at once; the grouped row replaces it when the derivation ends.
export function provisionalTopRatedRow<T extends CatalogueItem>(items: readonly T[]): CategoryRow<T> {
  return { title: TRENDING_ROW, items: topRated(items, (i) => ratingValue(items[i]!.rating), ROW_CARD_LIMIT, true) };
}

export type Matched<T> = T | TrendingPlaceholder;

export function isPlaceholder(item: { id: string; playlist_id?: string }): boolean {
  return item.playlist_id === '' && (item.id.startsWith('tmdb-movie-') || item.id.startsWith('tmdb-tv-'));
}

// Movie-database titles matched against the ungrouped list, each list item used once, one entry
// per title (a placeholder where none matches). `excludeId`: an item that may not be used (the
// open title).
export function matchTitles<T extends Item>(
  titles: readonly TmdbItem[],
  derived: DerivedCatalogue<T>,
  kind: CatalogueKind,
  excludeId: string | null = null,
): Matched<T>[] {
  if (titles.length === 0) return [];
  let index: TitleIndex = derived.index;
  if (excludeId !== null) {
    const excluded = derived.items.findIndex((m) => m.id === excludeId);
    if (excluded >= 0) {
      const inner = derived.index;
      index = { firstMatch: (form, accept) => inner.firstMatch(form, (i) => i !== excluded && accept(i)) } as TitleIndex;
    }
  }
  return trendingRow(titles, { items: derived.items, facts: derived.facts, index }, kind) as Matched<T>[];
}

// The items as the list holds them for matched entries (without the movie database's pictures),
// in order; placeholders dropped.
export function undressed<T extends Item>(matched: readonly Matched<T>[], items: readonly T[]): T[] {
  const wanted = new Set<string>();
  for (const m of matched) if (!isPlaceholder(m)) wanted.add(m.id);
  const byId = new Map<string, T>();
  if (wanted.size > 0) for (const it of items) if (wanted.has(it.id) && !byId.has(it.id)) byId.set(it.id, it);
  const out: T[] = [];
  for (const m of matched) {
    const it = isPlaceholder(m) ? undefined : byId.get(m.id);
    if (it) out.push(it);
  }
  return out;
}

// The genre category of an item: from its genre text, else from its name.
export function genreCategoryOf(item: Pick<CatalogueItem, 'genre' | 'name'>): string | null {
  return matchGenreCategory(item.genre) ?? matchGenreCategory(item.name);
}

// Every item's genre category, worked out once per list in slices; genre texts repeat, so each
// distinct text is normalised once.
const genreCategories = new WeakMap<readonly object[], Promise<Array<string | null>>>();

export function genreCategoriesOf(items: readonly Item[], opts: SliceOptions = {}): Promise<Array<string | null>> {
  let p = genreCategories.get(items);
  if (!p) {
    const byGenre = new Map<string, string | null>();
    const out: Array<string | null> = new Array(items.length);
    p = inSlices(items.length, (i) => {
      const it = items[i]!;
      const g = typeof it.genre === 'string' ? it.genre : '';
      let c: string | null | undefined = null;
      if (g !== '') {
        c = byGenre.get(g);
        if (c === undefined) {
          c = matchGenreCategory(g);
          byGenre.set(g, c);
        }
      }
      out[i] = c ?? matchGenreCategory(it.name);
    }, opts).then(() => out);
    genreCategories.set(items, p);
  }
  return p;
}

// Similar titles without the movie database: the other items of the open title's genre category,
// by whole-number year, newest first (no year counts as 0), at most 20.
export function similarByGenre<T extends Item>(items: readonly T[], categories: readonly (string | null)[], open: T): T[] {
  const category = genreCategoryOf(open);
  if (category === null) return [];
  const same: T[] = [];
  for (let i = 0; i < items.length; i++) if (categories[i] === category && items[i]!.id !== open.id) same.push(items[i]!);
  return topRated(same, (i) => yearValue(same[i]!.year) ?? 0, SIMILAR_LIMIT);
}
