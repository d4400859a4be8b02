// The lists the Live TV page draws from the catalogue: categories, the channels of one category
// matching the search, and the favourites pseudo-group.
//
// Catalogues run to hundreds of thousands of channels, so everything that walks the whole list is
// done once per list (ChannelIndex) and a keystroke only tests precomputed lower-case names.
import { runInSlices, type Schedule, type Stepper } from '../../lib/slices';
import type { Channel, FavoriteItem } from '../../stores/types';
import { CategoryOrder, GroupBuilder, type Ordered, type StepSizes } from './categoryOrder';

export const ALL_CATEGORY = 'ALL';
export const FAVORITES_CATEGORY = '__favorites__';
export const OTHER_GROUP = 'Other';

// A favourite as the page keeps it: the stored record, plus the stream address while the list
// still holds the copy the page added.
export type LiveFavorite = FavoriteItem & { stream_url?: string | null };

// The group a channel is listed under; a channel without one counts as "Other".
export function groupOf(channel: Pick<Channel, 'group_title'>): string {
  const g = channel.group_title;
  return typeof g === 'string' && g !== '' ? g : OTHER_GROUP;
}

// Code-unit order, the groups naming "|US|" (any letter case) first.
export function orderCategories(groups: Iterable<string>): string[] {
  return new CategoryOrder([...groups]).finish().live;
}

// The categories of a list known only by its channels' distinct group titles, in one task.
export function categoriesOfGroups(groups: readonly (string | null | undefined)[]): string[] {
  return groupTitleCategories(groups).finish().live;
}

// The same, to be built a slice at a time.
export function groupTitleCategories(groups: readonly (string | null | undefined)[]): GroupBuilder<string | null | undefined> {
  return new GroupBuilder(groups, (g) => groupOf({ group_title: g }), false);
}

// Lower-cases the search text once; an empty text matches every name.
export function nameMatcher(search: string): (lowerName: string) => boolean {
  const needle = search.toLowerCase();
  return needle === '' ? () => true : (lowerName) => lowerName.includes(needle);
}

// The names of a list, lower-cased, as one text: a search is a few indexOf calls over it instead
// of a test per channel, and it makes no garbage per channel (which would stall the page in the
// collector on lists of a few hundred thousand).
const SEPARATOR = '\u0000';
// Names lower-cased per slice of the background build.
const BUILD_CHUNK = 4000;

function searchable(name: unknown): string {
  const n = typeof name === 'string' ? name : String(name ?? '');
  return n.includes(SEPARATOR) ? n.split(SEPARATOR).join(' ') : n;
}

// Builds a NameHaystack a slice at a time, so that a list of a few hundred thousand names is made
// searchable without holding the page's thread for long.
export class NameHaystackBuilder {
  private readonly parts: string[] = [];
  private readonly starts: Int32Array;
  private next = 0;
  private base = 0;
  private built: NameHaystack | null = null;

  constructor(private readonly names: readonly string[] | ((i: number) => string), private readonly count: number) {
    this.starts = new Int32Array(count + 1);
  }

  get done(): boolean {
    return this.next >= this.count;
  }

  // Lower-cases the next slice of names. Lower-casing a slice's joined text equals lower-casing
  // each name: the separator is no letter, so every name keeps its own word ends, and lengths that
  // change are measured afterwards.
  step(): void {
    const end = Math.min(this.count, this.next + BUILD_CHUNK);
    const names = this.names;
    const nameOf = typeof names === 'function' ? names : (i: number) => names[i];
    const slice: string[] = [];
    for (let i = this.next; i < end; i++) slice.push(searchable(nameOf(i)));
    const piece = slice.join(SEPARATOR).toLowerCase();
    let at = 0;
    for (let i = this.next; i < end; i++) {
      this.starts[i] = this.base + at;
      const sep = piece.indexOf(SEPARATOR, at);
      at = sep < 0 ? piece.length + 1 : sep + 1;
    }
    this.parts.push(piece);
    this.base += piece.length + 1;
    this.next = end;
  }

  finish(): NameHaystack {
    while (!this.done) this.step();
    if (!this.built) {
      this.starts[this.count] = this.base;
      this.built = new NameHaystack(this.parts.join(SEPARATOR), this.starts);
    }
    return this.built;
  }
}

export class NameHaystack {
  // starts[i]: where name i begins in text; one extra entry one past the end.
  constructor(
    private readonly text: string,
    private readonly starts: Int32Array,
  ) {}

  static of(names: readonly string[]): NameHaystack {
    return new NameHaystackBuilder(names, names.length).finish();
  }

  // The positions of the names containing the lower-cased needle, in list order.
  matches(needle: string): number[] {
    const out: number[] = [];
    this.each(needle, (i) => out.push(i));
    return out;
  }

  // The items (aligned with the names) whose names contain the lower-cased needle, at most
  // `limit` of them (the first in list order); the scan stops at the last one wanted.
  select<T>(needle: string, items: readonly T[], limit = Infinity): T[] {
    const out: T[] = [];
    this.each(needle, (i) => out.push(items[i]!), limit);
    return out;
  }

  private each(needle: string, found: (i: number) => void, limit = Infinity): void {
    const count = this.starts.length - 1;
    if (limit <= 0) return;
    let left = limit;
    if (needle === '') {
      for (let i = 0; i < count && left > 0; i++, left--) found(i);
      return;
    }
    // No name holds the separator, so a needle with it matches none, and no hit spans two names.
    if (needle.includes(SEPARATOR)) return;
    let from = 0;
    while (left > 0) {
      const hit = this.text.indexOf(needle, from);
      if (hit < 0) return;
      const i = this.nameAt(hit);
      found(i);
      left--;
      from = this.starts[i + 1]!;
    }
  }

  private nameAt(pos: number): number {
    let lo = 0;
    let hi = this.starts.length - 2;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.starts[mid]! <= pos) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }
}

// A channel list's categories in display order and each group's members, made once per list.
// The searchable names of a category are made on its first search, not when the list arrives.
export class ChannelIndex {
  // Live TV's order ("|US|" groups first).
  readonly categories: readonly string[];
  // Code-unit order alone (the guide and Multiview).
  readonly plainCategories: readonly string[];
  private readonly members: ReadonlyMap<string, Channel[]>;
  private readonly haystacks = new Map<string, NameHaystackBuilder>();

  // Without `grouped` the list is grouped and ordered at once.
  constructor(
    readonly channels: readonly Channel[],
    grouped: GroupBuilder<Channel> = new GroupBuilder(channels, groupOf, true),
  ) {
    const order: Ordered = grouped.finish();
    this.members = grouped.members;
    this.categories = order.live;
    this.plainCategories = order.plain;
  }

  // The channels of a category ("ALL" or a group title) in list order. "Other" holds the channels
  // without a group together with those whose group is literally "Other".
  inCategory(category: string): readonly Channel[] {
    if (category === ALL_CATEGORY) return this.channels;
    return this.members.get(category) ?? [];
  }

  shown(category: string, search: string): readonly Channel[] {
    const list = this.inCategory(category);
    if (search === '') return list;
    return this.builderOf(category, list).finish().select(search.toLowerCase(), list);
  }

  // Makes the whole list searchable in slices, ahead of the first keystroke. Answers a function
  // that stops it (a search before the end finishes the rest at once).
  prepareSearch(schedule?: Schedule): () => void {
    return buildInSlices(this.builderOf(ALL_CATEGORY, this.channels), schedule);
  }

  private builderOf(category: string, list: readonly Channel[]): NameHaystackBuilder {
    let b = this.haystacks.get(category);
    if (!b) {
      b = new NameHaystackBuilder((i) => list[i]!.name, list.length);
      this.haystacks.set(category, b);
    }
    return b;
  }
}

// Builds a ChannelIndex a slice at a time; finish() gives what the one-task build gives.
export class ChannelIndexBuilder implements Stepper {
  private readonly grouped: GroupBuilder<Channel>;
  private index: ChannelIndex | null = null;

  constructor(
    readonly channels: readonly Channel[],
    sizes?: StepSizes,
  ) {
    this.grouped = new GroupBuilder(channels, groupOf, true, sizes);
  }

  get done(): boolean {
    return this.grouped.done;
  }

  step(): void {
    this.grouped.step();
  }

  finish(): ChannelIndex {
    if (!this.index) this.index = new ChannelIndex(this.channels, this.grouped);
    return this.index;
  }
}

// Makes a builder's names searchable one slice per task; answers a function that stops it.
export function buildInSlices(builder: NameHaystackBuilder, schedule?: Schedule): () => void {
  return runInSlices(builder, { schedule, finished: () => builder.finish() });
}

// The favourites pseudo-group: channel favourites whose name matches, as channels.
export function favoriteChannels(favorites: readonly LiveFavorite[], search: string): Channel[] {
  const matches = nameMatcher(search);
  const out: Channel[] = [];
  for (const f of favorites) {
    if (f.type !== 'channel' || !matches(String(f.name ?? '').toLowerCase())) continue;
    out.push({
      id: f.id,
      name: f.name,
      logo: f.poster ?? undefined,
      stream_url: typeof f.stream_url === 'string' ? f.stream_url : '',
      group_title: 'Favorites',
      playlist_id: f.playlist_id,
    });
  }
  return out;
}

export function channelFavoriteCount(favorites: readonly LiveFavorite[]): number {
  let n = 0;
  for (const f of favorites) if (f.type === 'channel') n++;
  return n;
}

// The favourite the page stores for a channel.
export function favoriteFor(channel: Channel, activePlaylistId: string | null): LiveFavorite {
  const item: LiveFavorite = {
    id: channel.id,
    name: channel.name,
    type: 'channel',
    playlist_id: activePlaylistId ?? '',
    stream_url: channel.stream_url,
  };
  if (channel.logo) item.poster = channel.logo;
  return item;
}

// The stored favourite record keeps no stream address, so a favourite read back from the program
// plays through the channel it was made from: the same id in the held list (providers that keep
// their ids), else the first channel of its playlist with the same name.
export function playableChannel(selected: Channel, held: readonly Channel[]): Channel {
  if (selected.stream_url !== '') return selected;
  const found =
    held.find((c) => c.id === selected.id) ??
    held.find((c) => c.playlist_id === selected.playlist_id && c.name === selected.name);
  return found ? { ...selected, stream_url: found.stream_url } : selected;
}

// The guide's channel id for a channel.
export function guideIdOf(channel: Pick<Channel, 'id' | 'epg_channel_id'>): string {
  return channel.epg_channel_id || channel.id;
}
