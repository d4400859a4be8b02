// What the Movies and Series pages draw from a catalogue list (derived once per list, shared with
// Home): the rows of the titles a search leaves, one category's titles a search leaves, the
// "Trending Now" row, movie-database titles matched to the list, and similar titles by genre.
//
// Everything that walks a whole list runs a slice at a time; a keystroke or an opened detail
// never holds the page for long.
import { inSlices, SLICE_BUDGET_MS, yieldToPage, type SliceOptions } from '../../lib/slices';
import { categoryLabels, PlaceGrouper, ratingValue, yearValue, type CatalogueItem, type CatalogueKind, type DerivedCatalogue, type RowSource } from '../../lib/titles/catalogue';
import { matchGenreCategory } from '../../lib/titles/genreCategory';
import { OTHER_ROW, RowSorter, TRENDING_ROW, type CategoryRow, type Grouped } from '../../lib/titles/grouping';
import type { TitleIndex } from '../../lib/titles/titleIndex';
import { topRated, trendingRow, type TrendingPlaceholder } from '../../lib/titles/trending';
import type { TmdbItem } from '../../lib/tmdbTypes';
import { NameHaystackBuilder, type NameHaystack } from '../live/channelLists';

export const ROW_CARD_LIMIT = 30;
export const SIMILAR_LIMIT = 20;

type Item = CatalogueItem & { poster?: string | null; backdrop?: string | null };

export type { RowSource };

// The grouped titles of the items at the given places (a search's hits), and their rows.
export async function subsetRows<T extends CatalogueItem>(
  derived: DerivedCatalogue<T>,
  places: readonly number[],
  kind: CatalogueKind,
  opts: SliceOptions = {},
): Promise<RowSource<T>> {
  const grouper = new PlaceGrouper<T>(derived);
  for (const i of places) grouper.add(i);
  const grouped: Grouped<T>[] = new Array(grouper.size);
  const sorter = new RowSorter<Grouped<T>>(categoryLabels(kind));
  await inSlices(grouper.size, (k) => {
    const item = grouper.grouped(k);
    grouped[k] = item;
    sorter.add(item, derived.categoryAt(grouper.chosen(k)));
  }, opts);
  return { grouped, rows: (first) => sorter.rows(first) };
}

// One category row's titles among the items a search leaves, without grouping the whole list at
// every keystroke. A title can only be in the row when one of its versions is placed there, so
// the index of a row holds every version of those titles (their names made searchable once); a
// search groups the versions it finds there and keeps the titles whose chosen version the row
// takes: the row the whole list's search would give.
export interface CategoryIndex {
  readonly label: string;
  readonly places: Int32Array;
  readonly names: NameHaystack;
}

const categoryIndexes = new WeakMap<object, Map<string, Promise<CategoryIndex>>>();

// The index of a category row of the list (a label of the kind's table, or "Other"), made once
// and kept with the derivation; null for another row (such as "Trending Now").
export function categoryIndex<T extends CatalogueItem>(derived: DerivedCatalogue<T>, label: string): Promise<CategoryIndex> | null {
  const wanted = label === OTHER_ROW ? null : label;
  if (wanted !== null && !categoryLabels(derived.kind).includes(wanted)) return null;
  let byLabel = categoryIndexes.get(derived);
  if (!byLabel) {
    byLabel = new Map();
    categoryIndexes.set(derived, byLabel);
  }
  let made = byLabel.get(label);
  if (!made) {
    made = makeCategoryIndex(derived, label, wanted);
    byLabel.set(label, made);
  }
  return made;
}

async function makeCategoryIndex<T extends CatalogueItem>(derived: DerivedCatalogue<T>, label: string, wanted: string | null): Promise<CategoryIndex> {
  const { items, groupOf } = derived;
  const inRow = new Uint8Array(derived.groupCount);
  await inSlices(items.length, (i) => {
    if (derived.categoryAt(i) === wanted) inRow[groupOf[i]!] = 1;
  });
  const places: number[] = [];
  for (let i = 0; i < items.length; i++) if (inRow[groupOf[i]!]) places.push(i);
  const builder = new NameHaystackBuilder((k) => items[places[k]!]!.name, places.length);
  while (!builder.done) {
    const until = performance.now() + SLICE_BUDGET_MS;
    do builder.step();
    while (!builder.done && performance.now() < until);
    if (!builder.done) await yieldToPage();
  }
  return { label, places: Int32Array.from(places), names: builder.finish() };
}

// The titles of the row among the items whose lower-cased name holds the lower-cased text.
export async function categoryHits<T extends CatalogueItem>(derived: DerivedCatalogue<T>, index: CategoryIndex, text: string, opts: SliceOptions = {}): Promise<Grouped<T>[]> {
  const wanted = index.label === OTHER_ROW ? null : index.label;
  const grouper = new PlaceGrouper<T>(derived);
  for (const k of index.names.matches(text.toLowerCase())) grouper.add(index.places[k]!);
  const out: Grouped<T>[] = [];
  await inSlices(grouper.size, (k) => {
    if (derived.categoryAt(grouper.chosen(k)) === wanted) out.push(grouper.grouped(k));
  }, opts);
  return out;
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
  items: readonly T[],
  titleIndex: TitleIndex,
  kind: CatalogueKind,
  excludeId: string | null = null,
): Matched<T>[] {
  if (titles.length === 0) return [];
  let index = titleIndex;
  if (excludeId !== null) {
    const excluded = items.findIndex((m) => m.id === excludeId);
    if (excluded >= 0) {
      index = { firstMatch: (form, accept) => titleIndex.firstMatch(form, (i) => i !== excluded && accept(i)) } as TitleIndex;
    }
  }
  return trendingRow(titles, { items, index }, kind) as Matched<T>[];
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
