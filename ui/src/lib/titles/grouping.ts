// Folding the versions of one title into one item, and sorting items into labelled rows.
//
// The spelled-out functions (groupVersions, buildCategoryRows) take whole lists; the pages build
// the same results a slice at a time through the step-wise pieces (VersionGrouper, categoryKey,
// RowSorter) so that a catalogue of a hundred thousand titles never holds the page for long.
import { boundedName, cleanTitle, isSpace, versionLabel } from './cleanTitle';

export interface Named {
  name?: string | null;
}

// A catalogue item as one version of its title: a copy with its version label.
export type Version<T> = T & { _region: string };
// The chosen version of a title with every version of it, in list order.
export type Grouped<T> = Version<T> & { _versions: Version<T>[] };

export interface CategoryRow<T> {
  title: string;
  items: T[];
}

function nameOf(item: Named): string {
  return typeof item.name === 'string' ? item.name : '';
}

// The key versions of one title share: the cleaned name, or the raw name when cleaning leaves
// nothing, in lower case.
export function groupKey(name: string): string {
  const clean = cleanTitle(name).toLowerCase().trim();
  return clean !== '' ? clean : name.toLowerCase();
}

// How well a version label represents its title: an "EN" version first, then by picture quality.
const QUALITY_PREFERENCE = ['4K', 'UHD', 'FHD', 'HD', 'SD'];
export function labelRank(label: string): number {
  if (label.startsWith('EN')) return 0;
  const q = QUALITY_PREFERENCE.findIndex((p) => label.includes(p));
  return q === -1 ? QUALITY_PREFERENCE.length + 1 : q + 1;
}

interface Group<T> {
  versions: Version<T>[];
  sources: number[];
  labelCounts: Map<string, number>;
  best: number;
  bestRank: number;
}

// Collects versions item by item; groups keep the order in which their keys first occur.
export class VersionGrouper<T extends object> {
  private readonly byKey = new Map<string, Group<T>>();
  private readonly order: Group<T>[] = [];

  // source: the item's place in the caller's list, handed back by sourceOf.
  add(item: T, key: string, label: string, source = -1): void {
    let g = this.byKey.get(key);
    if (!g) {
      g = { versions: [], sources: [], labelCounts: new Map(), best: 0, bestRank: Number.POSITIVE_INFINITY };
      this.byKey.set(key, g);
      this.order.push(g);
    }
    const seen = (g.labelCounts.get(label) ?? 0) + 1;
    g.labelCounts.set(label, seen);
    const region = seen === 1 ? label : `${label} (${seen})`;
    const rank = labelRank(region);
    if (rank < g.bestRank) {
      g.bestRank = rank;
      g.best = g.versions.length;
    }
    g.versions.push({ ...item, _region: region });
    g.sources.push(source);
  }

  get size(): number {
    return this.order.length;
  }

  // The place in the caller's list of the i-th group's chosen version.
  sourceOf(i: number): number {
    const g = this.order[i]!;
    return g.sources[g.best]!;
  }

  // The grouped item of the i-th group.
  grouped(i: number): Grouped<T> {
    const g = this.order[i]!;
    return { ...g.versions[g.best]!, _versions: g.versions };
  }
}

export function groupVersions<T extends Named>(items: readonly T[]): Grouped<T>[] {
  const grouper = new VersionGrouper<T>();
  for (const item of items) {
    const name = nameOf(item);
    grouper.add(item, groupKey(name), versionLabel(name));
  }
  const out: Grouped<T>[] = [];
  for (let i = 0; i < grouper.size; i++) out.push(grouper.grouped(i));
  return out;
}

const FINAL_DASH_YEAR = /(?<!\s)\s*[-–]\s*(19|20)\d{2}\s*$/;
const FINAL_PAREN_YEARS = /(?<!\s)\s*\(\d{4}[-–]?\d*\)\s*$/;

// The key under which the category tables list a title.
export function categoryKey(name: string): string {
  return categoryKeyOf(cleanTitle(name), name);
}

// The same, from the name's cleaned title when that is at hand.
export function categoryKeyOf(clean: string, name: string): string {
  let key = (clean !== '' ? clean : boundedName(name)).toLowerCase();
  // Both patterns look behind a place, which the page's engine runs several times slower; each
  // runs only on a key that ends the way it needs.
  if (endsWithDashYear(key)) key = key.replace(FINAL_DASH_YEAR, '');
  if (key.charCodeAt(lastNonSpace(key)) === 0x29) key = key.replace(FINAL_PAREN_YEARS, ''); // ")"
  return key.trim();
}

// The place of the last character that is not white space (-1: none).
function lastNonSpace(s: string): number {
  let e = s.length - 1;
  while (e >= 0 && isSpace(s.charCodeAt(e))) e--;
  return e;
}

const isDigitCode = (c: number) => c >= 0x30 && c <= 0x39;

// Whether s ends in a dash and a year of the 1900s or 2000s, blanks allowed around both.
function endsWithDashYear(s: string): boolean {
  const e = lastNonSpace(s);
  if (e < 4) return false;
  const a = s.charCodeAt(e - 3);
  const b = s.charCodeAt(e - 2);
  if (!((a === 0x31 && b === 0x39) || (a === 0x32 && b === 0x30))) return false;
  if (!isDigitCode(s.charCodeAt(e - 1)) || !isDigitCode(s.charCodeAt(e))) return false;
  let d = e - 4;
  while (d >= 0 && isSpace(s.charCodeAt(d))) d--;
  const c = s.charCodeAt(d);
  return c === 0x2d || c === 0x2013; // "-" or "–"
}

// Title-to-label table lookups; a Map or any object with get().
export interface CategoryTable {
  get(key: string): string | undefined;
}

// Sorts items into one list per label plus the rest, item by item.
export class RowSorter<T> {
  private readonly lists = new Map<string, T[]>();
  private readonly rest: T[] = [];

  constructor(private readonly labels: readonly string[]) {
    for (const label of labels) this.lists.set(label, []);
  }

  // Places an item under a label of the list, or with the rest when it names none.
  add(item: T, label: string | null | undefined): void {
    const list = label != null ? this.lists.get(label) : undefined;
    (list ?? this.rest).push(item);
  }

  // The first row unchanged, then each label with items in label order, then "Other".
  rows(first: CategoryRow<T>): CategoryRow<T>[] {
    const out: CategoryRow<T>[] = [first];
    for (const label of this.labels) {
      const items = this.lists.get(label)!;
      if (items.length > 0) out.push({ title: label, items });
    }
    if (this.rest.length > 0) out.push({ title: OTHER_ROW, items: this.rest });
    return out;
  }
}

export const OTHER_ROW = 'Other';
export const TRENDING_ROW = 'Trending Now';

// The label for an item the table does not know, or null (used before "Other").
export type LabelFallback<T> = (item: T) => string | null;

export function buildCategoryRows<T extends Named>(
  items: readonly T[],
  labels: readonly string[],
  table: CategoryTable,
  first: CategoryRow<T>,
  fallback?: LabelFallback<T>,
): CategoryRow<T>[] {
  const sorter = new RowSorter<T>(labels);
  for (const item of items) {
    const label = table.get(categoryKey(nameOf(item))) ?? (fallback ? fallback(item) : null);
    sorter.add(item, label);
  }
  return sorter.rows(first);
}
