import { describe, expect, it } from 'vitest';
import { inSlices } from '../slices';
import type { TmdbItem } from '../tmdbTypes';
import { deriveCatalogue, ratingValue, titleFacts, yearValue, type CatalogueItem } from './catalogue';
import { buildCategoryRows, groupVersions } from './grouping';
import { MOVIE_CATEGORY_BY_TITLE, MOVIE_CATEGORY_ORDER, placeMovieByGenre } from './categories';
import { topRated, trendingRow } from './trending';
import { titlesMatch } from './titlesMatch';

interface Movie extends CatalogueItem {
  stream_url: string;
  playlist_id: string;
  poster?: string | null;
  backdrop?: string | null;
}

let n = 0;
const movie = (name: string, fields: Partial<Movie> = {}): Movie => ({
  id: `m${++n}`,
  name,
  stream_url: `http://h/${n}.mp4`,
  playlist_id: 'p1',
  ...fields,
});
const tmdb = (title: string, fields: Partial<TmdbItem> = {}): TmdbItem => ({
  tmdbId: ++n,
  title,
  overview: `about ${title}`,
  posterUrl: `http://img/${n}.jpg`,
  backdropUrl: null,
  voteAverage: 7.5,
  releaseDate: '',
  ...fields,
});

describe('derived catalogue', () => {
  const names = [
    '|EN| The Dark Knight (2008) 4K',
    'FR - The Dark Knight',
    'Dark Knight Rises',
    'Rocky II',
    'Rocky 2',
    'Rocky',
    'Toy Story 3',
    'Toy Story 2',
    '1917',
    'Up',
    'Avengers: Endgame',
    'Marvel Avengers Endgame Extended',
    'éfoo bar',
    '日本 映画',
    '+++',
    'Lord of the Rings',
    'The Lord of the Rings: The Return of the King',
  ];

  it('groups and sorts as the whole-list functions do', async () => {
    const items = [...names.map((x) => movie(x, { genre: 'VOD Action' })), movie('Antz'), movie('Nothing Known', { genre: 'Zzz' })];
    const derived = await deriveCatalogue(items, 'movie', { budgetMs: 0 });
    const first = { title: 'Trending Now', items: [] };
    const expected = buildCategoryRows(groupVersions(items), MOVIE_CATEGORY_ORDER, MOVIE_CATEGORY_BY_TITLE, first, (i) =>
      placeMovieByGenre(i.genre),
    );
    expect((await derived.whole()).grouped).toEqual(groupVersions(items));
    expect((await derived.whole()).rows(first)).toEqual(expected);
    expect(expected.map((r) => r.title)).toEqual(expect.arrayContaining(['Trending Now', 'Kids', 'ACTION', 'Other']));
  });

  it('finds through the index the item a scan in list order finds', async () => {
    const items = names.map((x) => movie(x));
    const derived = await deriveCatalogue(items, 'movie', { budgetMs: 0 });
    const index = await derived.titleIndex();
    const queries = [...names, 'dark knight', 'the dark knight rises', 'rocky ii', 'toy story 3', 'avengers endgame', 'Foo Bar', 'x日本 映画', 'lord of the rings the return', 'nothing'];
    for (const q of queries) {
      const t = titleFacts({ name: q }).match;
      if (!t) continue;
      for (const skip of [new Set<number>(), new Set([0, 3])]) {
        const scan = items.findIndex((_, i) => !skip.has(i) && titlesMatch((derived.clean[i] || items[i]!.name).toLowerCase(), t.norm));
        const found = index.firstMatch(t, (i) => !skip.has(i));
        expect(found ?? -1, q).toBe(scan);
      }
    }
  });
});

describe('trending row', () => {
  it('matches each trending title once, years within one, placeholders for the rest', async () => {
    const a = movie('The Batman', { year: '2022' });
    const b = movie('The Batman', { year: '2022' });
    const c = movie('Parasite', { year: '2021' });
    const d = movie('Joker', { year: '2020', rating: '6.1' });
    const items = [a, b, c, d];
    const derived = await deriveCatalogue(items, 'movie', { budgetMs: 0 });
    const row = trendingRow(
      [
        tmdb('The Batman', { releaseDate: '2022-03-01' }),
        tmdb('The Batman', { releaseDate: '2022-03-01', posterUrl: null }),
        tmdb('Parasite', { releaseDate: '2019-05-30' }),
        tmdb('Joker', { releaseDate: '2019-10-02', voteAverage: 0, tmdbId: 77 }),
        tmdb('Unknown Film', { releaseDate: '2024-01-01', tmdbId: 88, voteAverage: 0 }),
      ],
      { items, index: await derived.titleIndex() },
      'movie',
    );
    expect(row.map((r) => r.id)).toEqual([a.id, b.id, 'tmdb-movie-n', d.id, 'tmdb-movie-88'].map((id, i) => (i === 2 ? row[2]!.id : id)));
    expect(row[2]!.id).toMatch(/^tmdb-movie-\d+$/);
    expect(row[0]).toMatchObject({ poster: expect.stringMatching(/^http:\/\/img\//), rating: '7.5', stream_url: a.stream_url });
    expect(row[1]).toMatchObject({ poster: undefined });
    expect(row[3]).toMatchObject({ rating: '6.1' });
    expect(row[4]).toEqual({
      id: 'tmdb-movie-88',
      name: 'Unknown Film',
      stream_url: '',
      poster: expect.any(String),
      backdrop: null,
      plot: 'about Unknown Film',
      year: '2024',
      playlist_id: '',
    });
  });

  it('series placeholders carry no stream address', async () => {
    const derived = await deriveCatalogue([] as Movie[], 'series', { budgetMs: 0 });
    const [p] = trendingRow([tmdb('Severance', { tmdbId: 5 })], { items: derived.items, index: await derived.titleIndex() }, 'series');
    expect(p!.id).toBe('tmdb-tv-5');
    expect('stream_url' in p!).toBe(false);
  });

  it('without trending titles shows the best rated, equal ratings in list order', async () => {
    const items = [movie('a', { rating: '5' }), movie('b'), movie('c', { rating: '9' }), movie('d', { rating: '5' }), movie('e', { rating: 'x' })];
    const derived = await deriveCatalogue(items, 'movie', { budgetMs: 0 });
    expect(trendingRow([], { items: derived.items, index: null }, 'movie').map((m) => m.name)).toEqual(['c', 'a', 'd', 'b', 'e']);
  });

  it.each([
    [[3, 1, 2, 3, null, 5], 3, false, [5, 0, 3]],
    [[0, null, -1, 2], 3, true, [3]],
    [[], 3, false, []],
    [[1, 1, 1, 1], 2, false, [0, 1]],
    [[NaN, 2, NaN, -1], 3, false, [1, 0, 2]],
  ])('top rated of %j, %i of them', (ratings, count, aboveZero, expected) => {
    const idx = ratings.map((_, i) => i);
    expect(topRated(idx, (i) => ratings[i] ?? null, count, aboveZero)).toEqual(expected);
  });
});

describe('reading ratings and years', () => {
  it.each([
    ['7.5', 7.5],
    [' 8 ', 8],
    ['', null],
    ['n/a', null],
    [null, null],
    [6, 6],
  ])('rating %j -> %j', (text, value) => {
    expect(ratingValue(text)).toBe(value);
  });
  it.each([
    ['2019', 2019],
    ['2019-05-01', 2019],
    ['', null],
    ['soon', null],
  ])('year %j -> %j', (text, value) => {
    expect(yearValue(text)).toBe(value);
  });
});

describe('slices', () => {
  it('runs every step once, in order, giving way between slices', async () => {
    const seen: number[] = [];
    let clock = 0;
    await inSlices(1000, (i) => seen.push(i), { budgetMs: 1, now: () => (clock += 1) });
    expect(seen).toEqual([...Array(1000).keys()]);
  });

  it('stops when cancelled', async () => {
    let count = 0;
    const run = inSlices(10_000, () => count++, { budgetMs: 0, cancelled: () => count >= 128 });
    await expect(run).rejects.toThrow('cancelled');
    expect(count).toBeLessThan(10_000);
  });
});
