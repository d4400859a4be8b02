// The Search page's results: the loaded channels, movies and series whose names contain the
// query, at most SEARCH_LIMIT of each kind, in list order.
//
// The lists run to hundreds of thousands of names, so each list's names are lower-cased once, in
// slices, into one searchable text kept as long as the store holds that list; a keystroke is then a
// few indexOf calls that stop at the last hit wanted.
import type { Channel, Movie, SeriesItem } from '../../stores/types';
import type { Schedule } from '../../lib/slices';
import { buildInSlices, NameHaystackBuilder } from '../live/channelLists';

export const SEARCH_LIMIT = 20;
export const MIN_QUERY_LENGTH = 2;

export interface SearchLists {
  channels: readonly Channel[];
  vods: readonly Movie[];
  series: readonly SeriesItem[];
}

export interface SearchResults {
  channels: Channel[];
  vods: Movie[];
  series: SeriesItem[];
}

type Named = { name: string };

export const NO_RESULTS: SearchResults = Object.freeze({ channels: [], vods: [], series: [] }) as SearchResults;

// One builder per list the store has held; a list the store let go of takes its names with it.
const builders = new WeakMap<readonly Named[], NameHaystackBuilder>();

function builderFor(list: readonly Named[]): NameHaystackBuilder {
  let b = builders.get(list);
  if (!b) {
    b = new NameHaystackBuilder((i) => list[i]!.name, list.length);
    builders.set(list, b);
  }
  return b;
}

// The records of one list whose lower-cased name contains the lower-cased query.
export function searchList<T extends Named>(list: readonly T[], query: string, limit = SEARCH_LIMIT): T[] {
  if (list.length === 0) return [];
  return builderFor(list).finish().select(query.toLowerCase(), list, limit);
}

// The places in the list of the records whose lower-cased name contains the lower-cased text.
export function matchingIndices(list: readonly Named[], text: string): number[] {
  if (list.length === 0) return [];
  return builderFor(list).finish().matches(text.toLowerCase());
}

// Under two characters (outer blanks not counted) nothing is searched; otherwise the query is
// used as typed, inner and outer blanks included.
export function searchCatalogue(query: string, lists: SearchLists): SearchResults {
  if (query.trim().length < MIN_QUERY_LENGTH) return NO_RESULTS;
  return {
    channels: searchList(lists.channels, query),
    vods: searchList(lists.vods, query),
    series: searchList(lists.series, query),
  };
}

// The line shown instead of results, or null when there are results to show.
export function searchHint(query: string, results: SearchResults): string | null {
  if (query.length < MIN_QUERY_LENGTH) return 'Type at least 2 characters to search';
  if (results.channels.length === 0 && results.vods.length === 0 && results.series.length === 0) {
    return `No results for "${query}"`;
  }
  return null;
}

// Makes one list searchable in the background; answers a function that stops it.
export function prepareListSearch(list: readonly Named[], schedule?: Schedule): () => void {
  return list.length > 0 ? buildInSlices(builderFor(list), schedule) : () => {};
}

// Makes the three lists searchable in the background, ahead of the first keystroke. Answers a
// function that stops it; a search before the end finishes the rest of its own list at once.
export function prepareSearch(lists: SearchLists, schedule?: Schedule): () => void {
  const stops = [lists.channels, lists.vods, lists.series].map((l) => prepareListSearch(l, schedule));
  return () => stops.forEach((stop) => stop());
}
