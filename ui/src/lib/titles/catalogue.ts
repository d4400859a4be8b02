// What the pages derive from a catalogue list, built once per list a slice at a time: per item
// its cleaned title, its title's group and its version label; the grouped items (one per title,
// with versions) sorted into the category rows; on demand, each item's row and the title index
// used to match movie-database titles.
//
// A list runs to a few hundred thousand items, so the per-item facts live in flat arrays and the
// title groups in typed arrays: the page's memory manager then has a few large objects to look
// after instead of a dozen small ones per item, which is where the time of a large list went.
import { Cancelled, inSlices, type SliceOptions } from '../slices';
import { cleanTitle, versionLabel } from './cleanTitle';
import {
  MOVIE_CATEGORY_BY_TITLE,
  MOVIE_CATEGORY_ORDER,
  SERIES_CATEGORY_BY_TITLE,
  SERIES_CATEGORY_ORDER,
  placeMovieByGenre,
  placeSeriesByGenre,
} from './categories';
import { RowSorter, categoryKeyOf, labelRank, type CategoryRow, type CategoryTable, type Grouped, type Version } from './grouping';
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

export function deriveCatalogue<T extends CatalogueItem>(
  items: readonly T[],
  kind: CatalogueKind,
  opts: SliceOptions = {},
): Promise<DerivedCatalogue<T>> {
  return new ListDeriver<T>(kind, opts).finish(items);
}

// Rank values fit a byte; a group's rank not worked out yet.
const UNRANKED = -1;

// A typed array twice as long, starting with the values of `a`.
function grown<A extends Int32Array | Int8Array>(a: A): A {
  const b = new (a.constructor as new (length: number) => A)(a.length * 2);
  b.set(a);
  return b;
}

// The derivation of one list: first each item's facts, item by item as the items come (the whole
// list at once, or part by part while it reaches the page), then the rows once every item is in.
// A list that arrives in parts thus has its per-item work done while it arrives, and only the
// grouping into rows is left once its last part lands.
export class ListDeriver<T extends CatalogueItem> {
  // The items taken while the list arrives; once finished, the whole list itself.
  private items: readonly T[];
  private readonly taken: T[] = [];
  private finished = false;
  private dropped = false;
  // Items [0, worked) have their facts.
  private worked = 0;
  private running: Promise<void> | null = null;

  private readonly clean: string[] = [];
  private groupOf = new Int32Array(1024);
  private readonly groupOfKey = new Map<string, number>();
  // Per group: the place of the version that represents it so far, and that version's label rank
  // (UNRANKED while the group has one version: a lone version needs no label).
  private chosen = new Int32Array(256);
  private chosenRank = new Int8Array(256);
  // A label is needed only to choose among a title's versions and for the copies that are drawn.
  // Labels are few: one string each instead of one per item.
  private readonly labels: Array<string | undefined> = [];
  private readonly labelText = new Map<string, string>();
  // An item's row, worked out once; provider category names repeat, so each is placed once.
  private readonly categories: Array<string | null | undefined> = [];
  private readonly byGenre = new Map<string, string | null>();
  private readonly table: CategoryTable;
  private readonly place: (genre: string | null | undefined) => string | null;

  constructor(
    readonly kind: CatalogueKind,
    private readonly opts: SliceOptions = {},
  ) {
    this.items = this.taken;
    this.table = kind === 'movie' ? MOVIE_CATEGORY_BY_TITLE : SERIES_CATEGORY_BY_TITLE;
    this.place = kind === 'movie' ? placeMovieByGenre : placeSeriesByGenre;
  }

  // The next items of the list; work() works on them.
  take(part: readonly T[]): void {
    if (this.finished || this.dropped) return;
    for (let k = 0; k < part.length; k++) this.taken.push(part[k]!);
  }

  // Whether the list's first items are those taken so far, each the very same object.
  startsList(items: readonly T[]): boolean {
    const taken = this.taken;
    if (items.length < taken.length) return false;
    for (let i = 0; i < taken.length; i++) if (items[i] !== taken[i]) return false;
    return true;
  }

  // Stops the work for good: what is under way rejects with Cancelled.
  drop(): void {
    this.dropped = true;
  }

  // How many items have their facts.
  get workedOn(): number {
    return this.worked;
  }

  // Works out the facts of every item taken, a slice at a time; resolves once none is left.
  async work(): Promise<void> {
    while (this.worked < this.items.length) {
      if (this.dropped) throw new Cancelled();
      await (this.running ??= this.run().finally(() => {
        this.running = null;
      }));
    }
  }

  // Works on the items taken for up to budgetMs at once, in the caller's task: so a part is
  // worked on as it arrives rather than after the parts that follow it.
  workFor(budgetMs: number, now: () => number = () => performance.now()): void {
    if (this.dropped) return;
    const until = now() + budgetMs;
    while (this.worked < this.items.length) {
      const end = Math.min(this.items.length, this.worked + 32);
      while (this.worked < end) this.deriveNext();
      if (now() >= until) return;
    }
  }

  private async run(): Promise<void> {
    const cancelled = () => this.dropped || (this.opts.cancelled?.() ?? false);
    const opts = { ...this.opts, cancelled };
    // workFor may go ahead between slices: each step takes the next item not worked on.
    while (this.worked < this.items.length) {
      await inSlices(this.items.length - this.worked, () => {
        if (this.worked < this.items.length) this.deriveNext();
      }, opts);
    }
  }

  private deriveNext(): void {
    const i = this.worked;
    const name = nameOf(this.items[i]!);
    const c = cleanTitle(name);
    this.clean.push(c);
    this.labels.push(undefined);
    this.categories.push(undefined);
    if (i === this.groupOf.length) this.groupOf = grown(this.groupOf);
    const key = groupKeyOf(c, name);
    let g = this.groupOfKey.get(key);
    if (g === undefined) {
      g = this.groupOfKey.size;
      this.groupOfKey.set(key, g);
      if (g === this.chosen.length) {
        this.chosen = grown(this.chosen);
        this.chosenRank = grown(this.chosenRank);
      }
      this.chosen[g] = i;
      this.chosenRank[g] = UNRANKED;
      this.categoryAt(i);
    } else {
      this.choose(g, i);
    }
    this.groupOf[i] = g;
    this.worked = i + 1;
  }

  // A title shows the first of its versions whose label ranks best. A repeated label is numbered
  // ("HD (2)"), which ranks as the label: the number adds no letters.
  private choose(g: number, i: number): void {
    let best = this.chosenRank[g]!;
    if (best === UNRANKED) best = this.chosenRank[g] = labelRank(this.labelAt(this.chosen[g]!));
    const rank = labelRank(this.labelAt(i));
    if (rank < best) {
      this.chosen[g] = i;
      this.chosenRank[g] = rank;
      this.categoryAt(i);
    }
  }

  private labelAt(i: number): string {
    let label = this.labels[i];
    if (label !== undefined) return label;
    label = versionLabel(nameOf(this.items[i]!));
    const shared = this.labelText.get(label);
    if (shared === undefined) this.labelText.set(label, label);
    else label = shared;
    this.labels[i] = label;
    return label;
  }

  private categoryAt(i: number): string | null {
    let c = this.categories[i];
    if (c !== undefined) return c;
    const item = this.items[i]!;
    c = this.table.get(categoryKeyOf(this.clean[i]!, nameOf(item))) ?? null;
    if (c === null) {
      const genre = item.genre;
      if (typeof genre === 'string') {
        let placed = this.byGenre.get(genre);
        if (placed === undefined) {
          placed = this.place(genre);
          this.byGenre.set(genre, placed);
        }
        c = placed;
      } else {
        c = this.place(genre);
      }
    }
    this.categories[i] = c;
    return c;
  }

  // The derivation of the whole list, which must start with the items taken (startsList); the
  // items not taken are worked on here.
  async finish(items: readonly T[]): Promise<DerivedCatalogue<T>> {
    if (this.finished) throw new Error('a list is finished once');
    if (!this.startsList(items)) throw new Error('the list does not start with the items taken');
    this.finished = true;
    this.items = items;
    this.taken.length = 0;
    await this.work();
    return this.rows(items);
  }

  private async rows(items: readonly T[]): Promise<DerivedCatalogue<T>> {
    const { kind, opts, clean } = this;
    const n = items.length;
    const groupCount = this.groupOfKey.size;
    this.groupOfKey.clear();
    const groupOf = this.groupOf.slice(0, n);
    const chosen = this.chosen;
    const labelAt = (i: number) => this.labelAt(i);
    const categoryAt = (i: number) => this.categoryAt(i);

    const base = { items, groupOf, labelAt, groupCount };
    const grouper = new PlaceGrouper<T>(base);
    for (let i = 0; i < n; i++) grouper.add(i);
    // The rows hold group numbers (the grouper's order: groups are numbered as they first occur);
    // a title is copied when a row shows it.
    const sorter = new RowSorter<number>(categoryLabels(kind));
    await inSlices(groupCount, (k) => sorter.add(k, categoryAt(chosen[k]!)), opts);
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
}

// Slices of a list's derivation: longer than the page's usual ones, as the page waits for the
// rows and each slice also pays for giving way; still well within a frame or a keystroke.
const DERIVATION_SLICE_MS = 10;

// Lists on their way to the page, worked on part by part while a page that shows lists of their
// kind is open (wantLists). When the last such page goes, the lists still arriving drop what was
// done, and a list is derived afresh if a page asks for it once it is in. A list that is in
// keeps what was done for the first page that asks for it.
const wanting: Record<CatalogueKind, number> = { movie: 0, series: 0 };
const arriving: Record<CatalogueKind, Set<ListDeriver<CatalogueItem>>> = { movie: new Set(), series: new Set() };
const arrived = new WeakMap<readonly object[], ListDeriver<CatalogueItem>>();

// How long a part's arrival may work on it at once. Left to later slices alone, the work fell
// behind the parts that follow on a busy machine, and what is behind when the list lands is left
// for then. Bounded, as a part of small items holds many of them.
const PART_WORK_MS = 30;

// Work that stops on a drop; a fault shows again when the list's derivation is asked for.
const workOn = (d: ListDeriver<CatalogueItem>) => void d.work().catch(() => {});

// A list of `kind` as it reaches the page.
export interface ArrivingList {
  // The list's next elements, in order.
  take(part: unknown): void;
  // The whole list, once in: what was done goes with it when its elements are the ones taken.
  landed(list: unknown): void;
  // Drops what was done (a newer fetch, a removed playlist, a failed fetch); the list is derived
  // afresh if it lands after all.
  drop(): void;
  // How many of its items have their facts worked out so far.
  readonly worked: number;
}

export function arrivingList(kind: CatalogueKind): ArrivingList {
  const d = new ListDeriver<CatalogueItem>(kind, { budgetMs: DERIVATION_SLICE_MS });
  const live = arriving[kind];
  live.add(d);
  return {
    take(part) {
      if (!live.has(d) || !Array.isArray(part)) return;
      d.take(part as CatalogueItem[]);
      if (wanting[kind] === 0) return;
      d.workFor(PART_WORK_MS);
      workOn(d);
    },
    landed(list) {
      if (!live.delete(d)) return;
      if (Array.isArray(list) && d.startsList(list as CatalogueItem[])) arrived.set(list, d);
      else d.drop();
    },
    drop() {
      if (live.delete(d)) d.drop();
    },
    get worked() {
      return d.workedOn;
    },
  };
}

// A page that shows lists of `kind` is open; answers its leaving.
export function wantLists(kind: CatalogueKind): () => void {
  if (wanting[kind]++ === 0) for (const d of arriving[kind]) workOn(d);
  let open = true;
  return () => {
    if (!open) return;
    open = false;
    if (--wanting[kind] > 0) return;
    for (const d of arriving[kind]) d.drop();
    arriving[kind].clear();
  };
}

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
    // A list worked on while it arrived goes on from there.
    const early = arrived.get(items);
    arrived.delete(items);
    const deriver = early?.kind === kind ? early : new ListDeriver<CatalogueItem>(kind, { budgetMs: DERIVATION_SLICE_MS });
    const made: Derivation = { kind, derived: deriver.finish(items), done: null };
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
