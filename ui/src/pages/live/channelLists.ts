// The lists the Live TV page draws from the catalogue: categories, the channels of one category
// matching the search, and the favourites pseudo-group.
//
// Catalogues run to hundreds of thousands of channels, so everything that walks the whole list is
// done once per list (ChannelIndex) and a keystroke only tests precomputed lower-case names.
import type { Channel, FavoriteItem } from '../../stores/types';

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

// Plain code-unit order, the groups naming "|US|" (any letter case) first.
export function orderCategories(groups: Iterable<string>): string[] {
  const us: string[] = [];
  const rest: string[] = [];
  for (const g of groups) (g.toLowerCase().includes('|us|') ? us : rest).push(g);
  const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  return [...us.sort(byCodeUnits), ...rest.sort(byCodeUnits)];
}

// Lower-cases the search text once; an empty text matches every name.
export function nameMatcher(search: string): (lowerName: string) => boolean {
  const needle = search.toLowerCase();
  return needle === '' ? () => true : (lowerName) => lowerName.includes(needle);
}

export function nameMatches(name: string, search: string): boolean {
  return nameMatcher(search)(name.toLowerCase());
}

// One pass over a channel list: its categories in display order and each group's members.
// Lower-case names are made on the first search, not when the list arrives.
export class ChannelIndex {
  readonly categories: readonly string[];
  private readonly members = new Map<string, Channel[]>();
  private readonly lowerNames = new Map<string, string[]>();

  constructor(readonly channels: readonly Channel[]) {
    for (const c of channels) {
      const g = groupOf(c);
      const list = this.members.get(g);
      if (list) list.push(c);
      else this.members.set(g, [c]);
    }
    this.categories = orderCategories(this.members.keys());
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
    const lower = this.lowerNamesOf(category, list);
    const matches = nameMatcher(search);
    const out: Channel[] = [];
    for (let i = 0; i < list.length; i++) if (matches(lower[i]!)) out.push(list[i]!);
    return out;
  }

  // The lower-case names of one category, aligned with its list.
  private lowerNamesOf(category: string, list: readonly Channel[]): string[] {
    let lower = this.lowerNames.get(category);
    if (!lower) {
      lower = list.map((c) => String(c.name ?? '').toLowerCase());
      this.lowerNames.set(category, lower);
    }
    return lower;
  }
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
