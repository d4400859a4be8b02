import { describe, expect, it } from 'vitest';
import type { Channel, Movie, SeriesItem } from '../../stores/types';
import { NO_RESULTS, prepareSearch, searchCatalogue, searchHint, searchList, SEARCH_LIMIT, type SearchLists } from './search';

let n = 0;
const channel = (name: string): Channel => ({ id: `c${++n}`, name, stream_url: `http://h/${n}.ts`, playlist_id: 'p' });
const movie = (name: string): Movie => ({ id: `m${++n}`, name, stream_url: `http://h/${n}.mp4`, playlist_id: 'p' });
const show = (name: string): SeriesItem => ({ id: `s${++n}`, name, playlist_id: 'p', series_id: n });
const names = (list: readonly { name: string }[]) => list.map((x) => x.name);

const lists = (): SearchLists => ({
  channels: [channel('CNN'), channel('Cabaret TV'), channel('Sky Sports')],
  vods: [movie('Cabaret'), movie('The Abyss'), movie('Arrival  Two')],
  series: [show('ABBA Story'), show('Dark')],
});

describe('search results', () => {
  it.each([
    ['a', [], [], []],
    [' a ', [], [], []],
    ['ab', ['Cabaret TV'], ['Cabaret', 'The Abyss'], ['ABBA Story']],
    ['AB', ['Cabaret TV'], ['Cabaret', 'The Abyss'], ['ABBA Story']],
    ['cabaret ', ['Cabaret TV'], [], []],
    ['  ', [], [], []],
    ['l  t', [], ['Arrival  Two'], []],
    ['zzz', [], [], []],
  ])('%j finds channels %j, movies %j, series %j', (query, ch, mv, se) => {
    const r = searchCatalogue(query, lists());
    expect([names(r.channels), names(r.vods), names(r.series)]).toEqual([ch, mv, se]);
  });

  it('keeps the first 20 matches of each kind in list order', () => {
    const many = Array.from({ length: 50 }, (_, i) => movie(`Match ${i}`));
    const r = searchCatalogue('match', { channels: [], vods: [movie('nothing'), ...many], series: [] });
    expect(r.vods).toHaveLength(SEARCH_LIMIT);
    expect(names(r.vods)).toEqual(names(many.slice(0, 20)));
  });

  it('follows a list the store replaced', () => {
    const first = [movie('Old title')];
    expect(names(searchList(first, 'title'))).toEqual(['Old title']);
    const second = [movie('New title')];
    expect(names(searchList(second, 'title'))).toEqual(['New title']);
    expect(names(searchList(first, 'title'))).toEqual(['Old title']);
  });

  it('reads names that are not text without throwing', () => {
    const odd = [{ ...movie('x'), name: 12345 as unknown as string }, { ...movie('x'), name: null as unknown as string }, movie('a 123 b')];
    expect(searchList(odd, '123')).toHaveLength(2);
  });

  it('a background build run to its end gives the same answers', () => {
    const l = lists();
    const tasks: (() => void)[] = [];
    const stop = prepareSearch(l, (fn) => {
      tasks.push(fn);
      return () => {};
    });
    for (let i = 0; i < 100 && tasks.length; i++) tasks.shift()!();
    stop();
    expect(names(searchCatalogue('ab', l).vods)).toEqual(['Cabaret', 'The Abyss']);
  });
});

describe('search hint', () => {
  const found = searchCatalogue('ab', lists());
  it.each([
    ['', NO_RESULTS, 'Type at least 2 characters to search'],
    ['a', NO_RESULTS, 'Type at least 2 characters to search'],
    ['a ', NO_RESULTS, 'No results for "a "'],
    ['  ', NO_RESULTS, 'No results for "  "'],
    ['ab', found, null],
  ])('%j gives %j', (query, results, hint) => {
    expect(searchHint(query, results)).toBe(hint);
  });
});
