// What the pages derive from a catalogue list, built once per list a slice at a time: per item
// its title facts, the grouped items (one per title, with versions), the grouped items sorted
// into the category rows, and the title index used to match movie-database titles.
import { inSlices, type SliceOptions } from '../slices';
import { cleanTitle, versionLabel } from './cleanTitle';
import {
  MOVIE_CATEGORY_BY_TITLE,
  MOVIE_CATEGORY_ORDER,
  SERIES_CATEGORY_BY_TITLE,
  SERIES_CATEGORY_ORDER,
  placeMovieByGenre,
  placeSeriesByGenre,
} from './categories';
import { RowSorter, VersionGrouper, categoryKeyOf, type CategoryRow, type Grouped } from './grouping';
import { TitleIndex } from './titleIndex';
import { matchForm, type MatchForm } from './titlesMatch';

export interface CatalogueItem {
  id: string;
  name: string;
  rating?: string | null;
  year?: string | null;
  genre?: string | null;
}

export interface TitleFacts {
  // cleanTitle of the name (may be empty) and the title shown: the cleaned one or the name.
  readonly clean: string;
  readonly display: string;
  readonly groupKey: string;
  readonly version: string;
  readonly categoryKey: string;
  // The match form of the shown title in lower case (null: never matches).
  readonly match: MatchForm | null;
  // The rating read as a number (null when absent or not a number) and the year as a whole number.
  readonly rating: number | null;
  readonly year: number | null;
}

// A rating text read as a number; null when absent or not a number.
export function ratingValue(rating: unknown): number | null {
  if (typeof rating === 'number') return Number.isFinite(rating) ? rating : null;
  if (typeof rating !== 'string' || rating.trim() === '') return null;
  const n = Number(rating);
  return Number.isFinite(n) ? n : null;
}

// A year text read as a whole number ("2019", "2019-05-01"); null when it does not start with one.
export function yearValue(year: unknown): number | null {
  if (typeof year === 'number') return Number.isInteger(year) ? year : null;
  if (typeof year !== 'string') return null;
  const n = parseInt(year, 10);
  return Number.isNaN(n) ? null : n;
}

export function titleFacts(item: Pick<CatalogueItem, 'name' | 'rating' | 'year'>): TitleFacts {
  const name = typeof item.name === 'string' ? item.name : '';
  const clean = cleanTitle(name);
  const display = clean !== '' ? clean : name;
  const lowerClean = clean.toLowerCase().trim();
  return {
    clean,
    display,
    groupKey: lowerClean !== '' ? lowerClean : name.toLowerCase(),
    version: versionLabel(name),
    categoryKey: categoryKeyOf(clean, name),
    match: matchForm(display.toLowerCase()),
    rating: ratingValue(item.rating),
    year: yearValue(item.year),
  };
}

export type CatalogueKind = 'movie' | 'series';

export interface DerivedCatalogue<T extends CatalogueItem> {
  readonly items: readonly T[];
  readonly facts: readonly TitleFacts[];
  readonly grouped: readonly Grouped<T>[];
  readonly index: TitleIndex;
  // The category rows of the grouped items behind the given first row.
  rows(first: CategoryRow<Grouped<T>>): CategoryRow<Grouped<T>>[];
}

export function categoryLabels(kind: CatalogueKind): readonly string[] {
  return kind === 'movie' ? MOVIE_CATEGORY_ORDER : SERIES_CATEGORY_ORDER;
}

// The row of an item: its title's entry in the table, else its provider category's keywords.
export function categoryOf(kind: CatalogueKind, key: string, genre: string | null | undefined): string | null {
  const table = kind === 'movie' ? MOVIE_CATEGORY_BY_TITLE : SERIES_CATEGORY_BY_TITLE;
  return table.get(key) ?? (kind === 'movie' ? placeMovieByGenre(genre) : placeSeriesByGenre(genre));
}

export async function deriveCatalogue<T extends CatalogueItem>(
  items: readonly T[],
  kind: CatalogueKind,
  opts: SliceOptions = {},
): Promise<DerivedCatalogue<T>> {
  const facts: TitleFacts[] = new Array(items.length);
  await inSlices(items.length, (i) => {
    facts[i] = titleFacts(items[i]!);
  }, opts);

  const grouper = new VersionGrouper<T>();
  await inSlices(items.length, (i) => {
    const f = facts[i]!;
    grouper.add(items[i]!, f.groupKey, f.version, i);
  }, opts);

  const grouped: Grouped<T>[] = new Array(grouper.size);
  const sorter = new RowSorter<Grouped<T>>(categoryLabels(kind));
  await inSlices(grouper.size, (g) => {
    const item = grouper.grouped(g);
    grouped[g] = item;
    const source = grouper.sourceOf(g);
    sorter.add(item, categoryOf(kind, facts[source]!.categoryKey, items[source]!.genre));
  }, opts);

  const index = new TitleIndex(facts.map((f) => f.match));
  await inSlices(items.length, (i) => index.listItem(i), opts);
  await inSlices(items.length, (i) => index.chooseRarest(i), opts);

  return { items, facts, grouped, index, rows: (first) => sorter.rows(first) };
}
