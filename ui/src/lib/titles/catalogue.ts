// What the pages derive from a catalogue list, built once per list a slice at a time: per item
// its cleaned title, its title's group and its version label; the grouped items (one per title,
// with versions) sorted into the category rows; on demand, each item's row and the title index
// used to match movie-database titles.
//
// A list runs to a few hundred thousand items, so the per-item facts live in flat arrays and the
// title groups in typed arrays: the page's memory manager then has a few large objects to look
// after instead of a dozen small ones per item, which is where the time of a large list went.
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
import { RowSorter, categoryKeyOf, labelRank, type CategoryRow, type Grouped, type Version } from './grouping';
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

const nameOf = (item: { name?: unknown }): string => (typeof item.name === 'string' ? item.name : '');

// The key versions of one title share, from the name and its cleaned title.
function groupKeyOf(clean: string, name: string): string {
  const lowerClean = clean.toLowerCase().trim();
  return lowerClean !== '' ? lowerClean : name.toLowerCase();
}

// The match form of the title shown for a name.
function displayForm(clean: string, name: string): MatchForm | null {
  return matchForm((clean !== '' ? clean : name).toLowerCase());
}

// Everything derived from one name, at once (for single titles; lists use deriveCatalogue).
export function titleFacts(item: Pick<CatalogueItem, 'name' | 'rating' | 'year'>): TitleFacts {
  const name = nameOf(item);
  const clean = cleanTitle(name);
  return {
    clean,
    display: clean !== '' ? clean : name,
    groupKey: groupKeyOf(clean, name),
    version: versionLabel(name),
    categoryKey: categoryKeyOf(clean, name),
    match: displayForm(clean, name),
    rating: ratingValue(item.rating),
    year: yearValue(item.year),
  };
}

export type CatalogueKind = 'movie' | 'series';

export function categoryLabels(kind: CatalogueKind): readonly string[] {
  return kind === 'movie' ? MOVIE_CATEGORY_ORDER : SERIES_CATEGORY_ORDER;
}

// The row of an item: its title's entry in the table, else its provider category's keywords.
export function categoryOf(kind: CatalogueKind, key: string, genre: string | null | undefined): string | null {
  const table = kind === 'movie' ? MOVIE_CATEGORY_BY_TITLE : SERIES_CATEGORY_BY_TITLE;
  return table.get(key) ?? (kind === 'movie' ? placeMovieByGenre(genre) : placeSeriesByGenre(genre));
}

// The grouped titles of a list (or of the items a search leaves) and their category rows.
export interface RowSource<T extends CatalogueItem> {
  grouped: readonly Grouped<T>[];
  rows(first: CategoryRow<Grouped<T>>): CategoryRow<Grouped<T>>[];
}

export interface DerivedCatalogue<T extends CatalogueItem> {
  readonly items: readonly T[];
  readonly kind: CatalogueKind;
  // Per item: cleanTitle of its name and the number of its title's group (groups numbered in the
  // order their titles first occur).
  readonly clean: readonly string[];
  readonly groupOf: Int32Array;
  readonly groupCount: number;
  // The version label of item i before repeats are numbered, worked out once.
  labelAt(i: number): string;
  // The k-th grouped title (groups in the order of groupOf), copied once.
  groupedAt(k: number): Grouped<T>;
  // The category rows behind the given first row, each with its first `count` titles only: what
  // a page of rows draws, without copying every title of the list.
  rowHeads(first: CategoryRow<Grouped<T>>, count: number): CategoryRow<Grouped<T>>[];
  // Every grouped title and the whole rows, copied a slice at a time on first use.
  whole(): Promise<RowSource<T>>;
  // The row label of item i as its title's chosen version (null: "Other"), worked out once.
  categoryAt(i: number): string | null;
  // The title index over the items' shown titles, built a slice at a time on first use.
  titleIndex(): Promise<TitleIndex>;
  // The title index when it is already built.
  madeIndex(): TitleIndex | null;
}

// The copies of a catalogue item as a version and as a grouped item. A spread copy with one more
// field moves every copy's fields to a slower store as the field is added (five times the time
// on a large list, most of it the memory manager's); copies made by a constructor are laid out at
// once. Own fields keep their order, the added one comes last, as in the spread copy. An item
// with an own "__proto__" field (never one the program sends) is copied by spreading, where the
// field stays a field.
class VersionCopy {
  declare _region: string;
  constructor(item: object, region: string) {
    Object.assign(this, item);
    this._region = region;
  }
}

class GroupedCopy {
  declare _versions: unknown[];
  constructor(version: object, versions: unknown[]) {
    Object.assign(this, version);
    this._versions = versions;
  }
}

const plainCopy = (item: object) => !Object.prototype.hasOwnProperty.call(item, '__proto__');

export function versionCopy<T extends object>(item: T, region: string): Version<T> {
  return (plainCopy(item) ? new VersionCopy(item, region) : { ...item, _region: region }) as Version<T>;
}

export function groupedCopy<T extends object>(version: Version<T>, versions: Version<T>[]): Grouped<T> {
  return (plainCopy(version) ? new GroupedCopy(version, versions) : { ...version, _versions: versions }) as Grouped<T>;
}

// Groups the items at given places of a derived list, taken in list order, into the grouped
// items groupVersions makes of those items alone: repeated labels numbered within the group, the
// chosen version by its label, groups in the order their first item comes.
export class PlaceGrouper<T extends CatalogueItem> {
  private readonly order: number[] = [];
  private readonly first: Int32Array;
  private readonly last: Int32Array;
  private readonly next: Int32Array;

  constructor(private readonly d: Pick<DerivedCatalogue<T>, 'items' | 'groupOf' | 'labelAt' | 'groupCount'>) {
    this.first = new Int32Array(d.groupCount).fill(-1);
    this.last = new Int32Array(d.groupCount);
    this.next = new Int32Array(d.items.length);
  }

  // Places must come in increasing order.
  add(i: number): void {
    const g = this.d.groupOf[i]!;
    this.next[i] = -1;
    if (this.first[g] === -1) {
      this.first[g] = i;
      this.order.push(g);
    } else {
      this.next[this.last[g]!] = i;
    }
    this.last[g] = i;
  }

  get size(): number {
    return this.order.length;
  }

  // The place of the k-th group's chosen version.
  chosen(k: number): number {
    const f = this.first[this.order[k]!]!;
    if (this.next[f] === -1) return f;
    let best = f;
    let bestRank = Number.POSITIVE_INFINITY;
    this.eachVersion(f, (i, region) => {
      const rank = labelRank(region);
      if (rank < bestRank) {
        bestRank = rank;
        best = i;
      }
    });
    return best;
  }

  // The k-th grouped item.
  grouped(k: number): Grouped<T> {
    const f = this.first[this.order[k]!]!;
    const items = this.d.items;
    if (this.next[f] === -1) {
      const version = versionCopy(items[f]!, this.d.labelAt(f));
      return groupedCopy(version, [version]);
    }
    const versions: Version<T>[] = [];
    let best = 0;
    let bestRank = Number.POSITIVE_INFINITY;
    this.eachVersion(f, (i, region) => {
      const rank = labelRank(region);
      if (rank < bestRank) {
        bestRank = rank;
        best = versions.length;
      }
      versions.push(versionCopy(items[i]!, region));
    });
    return groupedCopy(versions[best]!, versions);
  }

  // Each version of the group starting at place f, with its label numbered among the group's.
  private eachVersion(f: number, fn: (i: number, region: string) => void): void {
    const seen = new Map<string, number>();
    for (let i = f; i !== -1; i = this.next[i]!) {
      const label = this.d.labelAt(i);
      const n = (seen.get(label) ?? 0) + 1;
      seen.set(label, n);
      fn(i, n === 1 ? label : `${label} (${n})`);
    }
  }
}

export async function deriveCatalogue<T extends CatalogueItem>(
  items: readonly T[],
  kind: CatalogueKind,
  opts: SliceOptions = {},
): Promise<DerivedCatalogue<T>> {
  const n = items.length;
  const clean: string[] = new Array(n);
  const groupOf = new Int32Array(n);
  const groupOfKey = new Map<string, number>();
  await inSlices(n, (i) => {
    const name = nameOf(items[i]!);
    const c = cleanTitle(name);
    clean[i] = c;
    const key = groupKeyOf(c, name);
    let g = groupOfKey.get(key);
    if (g === undefined) {
      g = groupOfKey.size;
      groupOfKey.set(key, g);
    }
    groupOf[i] = g;
  }, opts);
  const groupCount = groupOfKey.size;
  groupOfKey.clear();

  // A label is needed only to choose among a title's versions and for the copies that are drawn,
  // so most items never have theirs worked out before the rows are drawn. Labels are few: one
  // string each instead of one per item.
  const labels: Array<string | undefined> = new Array(n);
  const labelText = new Map<string, string>();
  const labelAt = (i: number): string => {
    let label = labels[i];
    if (label !== undefined) return label;
    label = versionLabel(nameOf(items[i]!));
    const shared = labelText.get(label);
    if (shared === undefined) labelText.set(label, label);
    else label = shared;
    labels[i] = label;
    return label;
  };

  // An item's row, worked out once; provider category names repeat, so each is placed once.
  const categories: Array<string | null | undefined> = new Array(n);
  const byGenre = new Map<string, string | null>();
  const table = kind === 'movie' ? MOVIE_CATEGORY_BY_TITLE : SERIES_CATEGORY_BY_TITLE;
  const place = kind === 'movie' ? placeMovieByGenre : placeSeriesByGenre;
  const categoryAt = (i: number): string | null => {
    let c = categories[i];
    if (c !== undefined) return c;
    const item = items[i]!;
    c = table.get(categoryKeyOf(clean[i]!, nameOf(item))) ?? null;
    if (c === null) {
      const genre = item.genre;
      if (typeof genre === 'string') {
        let placed = byGenre.get(genre);
        if (placed === undefined) {
          placed = place(genre);
          byGenre.set(genre, placed);
        }
        c = placed;
      } else {
        c = place(genre);
      }
    }
    categories[i] = c;
    return c;
  };

  const base = { items, groupOf, labelAt, groupCount };
  const grouper = new PlaceGrouper<T>(base);
  for (let i = 0; i < n; i++) grouper.add(i);
  // The rows hold group numbers; a title is copied when a row shows it.
  const sorter = new RowSorter<number>(categoryLabels(kind));
  await inSlices(grouper.size, (k) => sorter.add(k, categoryAt(grouper.chosen(k))), opts);
  const rowGroups = sorter.rows({ title: '', items: [] }).slice(1);

  const copies: Array<Grouped<T> | undefined> = new Array(groupCount);
  const groupedAt = (k: number): Grouped<T> => (copies[k] ??= grouper.grouped(k));
  const rowHeads = (first: CategoryRow<Grouped<T>>, count: number): CategoryRow<Grouped<T>>[] => [
    first,
    ...rowGroups.map((r) => ({ title: r.title, items: r.items.slice(0, count).map(groupedAt) })),
  ];
  let whole: Promise<RowSource<T>> | null = null;
  const wholeSource = (): Promise<RowSource<T>> =>
    (whole ??= (async () => {
      const grouped: Grouped<T>[] = new Array(groupCount);
      await inSlices(groupCount, (k) => {
        grouped[k] = groupedAt(k);
      }, { budgetMs: opts.budgetMs });
      const rows = rowGroups.map((r) => ({ title: r.title, items: r.items.map((k) => grouped[k]!) }));
      return { grouped, rows: (first) => [first, ...rows] };
    })());

  // Shared by every page that matches titles, so never cancelled.
  let index: Promise<TitleIndex> | null = null;
  let madeIndex: TitleIndex | null = null;
  const titleIndex = (): Promise<TitleIndex> =>
    (index ??= (async () => {
      const sliceOpts = { budgetMs: opts.budgetMs };
      const forms: Array<MatchForm | null> = new Array(n);
      await inSlices(n, (i) => {
        forms[i] = displayForm(clean[i]!, nameOf(items[i]!));
      }, sliceOpts);
      const built = new TitleIndex(forms);
      await inSlices(n, (i) => built.listItem(i), sliceOpts);
      await inSlices(n, (i) => built.chooseRarest(i), sliceOpts);
      madeIndex = built;
      return built;
    })());

  return { ...base, kind, clean, groupedAt, rowHeads, whole: wholeSource, categoryAt, titleIndex, madeIndex: () => madeIndex };
}

// Slices of a list's derivation: longer than the page's usual ones, as the page waits for the
// rows and each slice also pays for giving way; still well within a frame or a keystroke.
const DERIVATION_SLICE_MS = 10;

// One derivation per list: the pages that show a list (Home, Movies, Series) share it, and a
// page visited again finds it made.
interface Derivation {
  kind: CatalogueKind;
  derived: Promise<DerivedCatalogue<CatalogueItem>>;
  done: DerivedCatalogue<CatalogueItem> | null;
}
const derivations = new WeakMap<readonly object[], Derivation>();

export function derivedCatalogue<T extends CatalogueItem>(items: readonly T[], kind: CatalogueKind): Promise<DerivedCatalogue<T>> {
  let entry = derivations.get(items);
  if (!entry || entry.kind !== kind) {
    const made: Derivation = { kind, derived: deriveCatalogue<CatalogueItem>(items, kind, { budgetMs: DERIVATION_SLICE_MS }), done: null };
    void made.derived.then((d) => {
      made.done = d;
    });
    entry = made;
    derivations.set(items, entry);
  }
  return entry.derived as Promise<DerivedCatalogue<T>>;
}

// The derivation of a list when it is already made (a page visited again draws at once).
export function madeCatalogue<T extends CatalogueItem>(items: readonly T[], kind: CatalogueKind): DerivedCatalogue<T> | null {
  const entry = derivations.get(items);
  return entry && entry.kind === kind ? (entry.done as DerivedCatalogue<T> | null) : null;
}
