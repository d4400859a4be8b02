import { describe, expect, it } from 'vitest';
import { deriveCatalogue } from '../../lib/titles/catalogue';
import type { TmdbItem } from '../../lib/tmdbTypes';
import { genreCategoriesOf, isPlaceholder, matchTitles, similarByGenre, subsetRows, undressed } from './catalogueView';

type M = { id: string; name: string; year?: string; genre?: string; poster?: string | null; rating?: string; playlist_id: string; stream_url: string };
const m = (id: string, name: string, fields: Partial<M> = {}): M => ({ id, name, playlist_id: 'p', stream_url: `http://h/${id}`, ...fields });
const item = (tmdbId: number, title: string, fields: Partial<TmdbItem> = {}): TmdbItem => ({ tmdbId, title, releaseDate: '', voteAverage: 0, ...fields });

describe('movie-database titles matched to the list', () => {
  const list = [m('a', 'Heat', { year: '1995' }), m('b', 'Heat', { year: '1995' }), m('c', '|EN| The Insider 4K', { year: '1999' }), m('d', 'Collateral', { year: '2004' })];

  it('uses each list item once, keeps the order, leaves an open title out and stands placeholders in', async () => {
    const derived = await deriveCatalogue(list, 'movie');
    const titles = [item(1, 'Heat', { releaseDate: '1995-12-15', posterUrl: 'http://img/h.jpg', voteAverage: 7.9 }), item(2, 'Heat'), item(3, 'The Insider'), item(4, 'Nowhere')];
    const matched = matchTitles(titles, derived.items, await derived.titleIndex(), 'movie', 'a');
    expect(matched.map((x) => x.id)).toEqual(['b', 'tmdb-movie-2', 'c', 'tmdb-movie-4']);
    expect(matched[0]).toMatchObject({ id: 'b', poster: 'http://img/h.jpg', rating: '7.9' });
    expect(matched.map(isPlaceholder)).toEqual([false, true, false, true]);
    // As the list holds them: no pictures of the movie database, placeholders dropped.
    expect(undressed(matched, derived.items)).toEqual([list[1], list[2]]);
  });

  it('groups and sorts the items a search left, by the facts already derived', async () => {
    const derived = await deriveCatalogue(list, 'movie');
    const source = await subsetRows(derived, [0, 1, 3], 'movie');
    expect(source.grouped.map((g) => [g.name, g._versions.length])).toEqual([
      ['Heat', 2],
      ['Collateral', 1],
    ]);
    const rows = source.rows({ title: 'Trending Now', items: [] });
    expect(rows[0]).toEqual({ title: 'Trending Now', items: [] });
    expect(rows.flatMap((r) => r.items).map((g) => g.name).sort()).toEqual(['Collateral', 'Heat']);
  });
});

describe('similar titles by genre', () => {
  it.each([
    ['the genre text decides', m('x', 'Open', { genre: 'ACTION MOVIES' }), ['New', 'Spy', 'Old', 'Undated']],
    ['the name stands in for a missing or generic genre', m('x', 'Action Story', { genre: 'Movies' }), ['New', 'Spy', 'Old', 'Undated']],
    ['no category: no row', m('x', 'Plain', { genre: 'Movies' }), []],
  ])('%s', async (_, open, names) => {
    const list = [
      open,
      m('1', 'Old', { genre: '|EN| Action', year: '1990' }),
      m('2', 'New', { genre: 'Adventure', year: '2020-01-01' }),
      m('3', 'Funny', { genre: 'Comedy', year: '2022' }),
      m('4', 'Undated', { genre: 'action' }),
      m('5', 'Spy', { year: '2015' }),
    ];
    const cats = await genreCategoriesOf(list);
    expect(similarByGenre(list, cats, open).map((x) => x.name)).toEqual(names);
  });

  it('keeps at most 20, newest first, list order among equal years', async () => {
    const list = Array.from({ length: 30 }, (_, i) => m(String(i), `Film ${i}`, { genre: 'Horror', year: String(2000 + (i % 3)) }));
    const cats = await genreCategoriesOf(list);
    const got = similarByGenre(list, cats, list[0]!);
    expect(got).toHaveLength(20);
    expect(got.slice(0, 4).map((x) => x.id)).toEqual(['2', '5', '8', '11']);
    expect(got.some((x) => x.id === '0')).toBe(false);
  });
});
