import { describe, expect, it } from 'vitest';
import type { Episode } from '../../stores/types';
import type { TmdbEpisode } from './metadata';
import { DragScroll, episodeCard, episodeMap, firstSeasonKey, SeasonCache, seasonEpisodes, seasonKeys } from './seriesDetail';

const ep = (id: string, episode_num: number, fields: Partial<Episode> = {}): Episode => ({
  id,
  episode_num,
  season: 1,
  title: `Episode ${episode_num}`,
  stream_url: `http://h/${id}.mkv`,
  ...fields,
});

const tmdbEp = (episodeNumber: number, fields: Partial<TmdbEpisode> = {}): TmdbEpisode => ({
  episodeNumber,
  name: `TMDb ${episodeNumber}`,
  overview: 'TMDb overview',
  stillUrl: 'http://img/still.jpg',
  voteAverage: 8,
  airDate: '2020-01-01',
  runtime: 52,
  ...fields,
});

describe('seasons', () => {
  it.each([
    [{ '10': [], '2': [], '1': [] }, ['1', '2', '10'], '1'],
    [{ '3': [], '0': [] }, ['0', '3'], '0'],
    [{ Specials: [], '2': [], '': [] }, ['2', 'Specials', ''], '2'],
    [{}, [], '1'],
    [null, [], '1'],
  ])('%j are offered as %j, opening on %j', (seasons, keys, first) => {
    expect(seasonKeys(seasons as Record<string, Episode[]>)).toEqual(keys);
    expect(firstSeasonKey(seasons as Record<string, Episode[]>)).toBe(first);
  });

  it('lists a season by episode number without changing the record', () => {
    const list = [ep('c', 10), ep('a', 1), ep('b', 2), ep('b2', 2)];
    const seasons = { '1': list };
    expect(seasonEpisodes(seasons, '1').map((e) => e.id)).toEqual(['a', 'b', 'b2', 'c']);
    expect(list.map((e) => e.id)).toEqual(['c', 'a', 'b', 'b2']);
    expect(seasonEpisodes(seasons, '2')).toEqual([]);
    expect(seasonEpisodes(seasons, 'constructor')).toEqual([]);
  });
});

describe('episode cards', () => {
  it.each([
    ['the movie database wins', ep('a', 4, { poster: 'http://h/p.jpg', plot: 'own', duration: '1500' }), tmdbEp(4), { thumbnail: 'http://img/still.jpg', badge: 'E4', title: 'TMDb 4', overview: 'TMDb overview', runtime: '52 min' }],
    ['the provider alone', ep('a', 4, { poster: 'http://h/p.jpg', plot: 'own', duration: 1530 as unknown as string }), undefined, { thumbnail: 'http://h/p.jpg', badge: 'E4', title: 'Episode 4', overview: 'own', runtime: '26 min' }],
    ['nothing to show', ep('a', 7), undefined, { thumbnail: null, badge: 'E7', title: 'Episode 7', overview: null, runtime: null }],
    ['empty movie-database texts fall through', ep('a', 2, { plot: 'own', duration: '0' }), tmdbEp(2, { name: '', overview: '', stillUrl: null, runtime: null }), { thumbnail: null, badge: 'E2', title: 'Episode 2', overview: 'own', runtime: null }],
    ['a zero runtime shows none', ep('a', 2), tmdbEp(2, { runtime: 0 }), { thumbnail: 'http://img/still.jpg', badge: 'E2', title: 'TMDb 2', overview: 'TMDb overview', runtime: null }],
  ])('%s', (_, episode, tmdb, card) => {
    expect(episodeCard(episode, tmdb)).toEqual(card);
  });

  it('maps the movie database by episode number, the first of a repeated number winning', () => {
    const m = episodeMap([tmdbEp(1), tmdbEp(2, { name: 'first' }), tmdbEp(2, { name: 'second' })]);
    expect([...m.keys()]).toEqual([1, 2]);
    expect(m.get(2)!.name).toBe('first');
  });
});

describe('season cache', () => {
  it('asks once per series and season, shares a running request and forgets a failure', async () => {
    const asked: string[] = [];
    let fail = true;
    const cache = new SeasonCache(async (id, season) => {
      asked.push(`${id}:${season}`);
      if (season === 3 && fail) throw 'error sending request';
      return [tmdbEp(season)];
    });
    const [a, b] = await Promise.all([cache.get(7, '1'), cache.get(7, '1')]);
    expect(a).toBe(b);
    await cache.get(7, '1');
    await cache.get(8, '1');
    await expect(cache.get(7, '3')).rejects.toBe('error sending request');
    fail = false;
    expect((await cache.get(7, '3'))[0]!.episodeNumber).toBe(3);
    expect(asked).toEqual(['7:1', '8:1', '7:3', '7:3']);
  });
});

describe('drag scroll', () => {
  it.each([
    [[104], 96, true],
    [[103], 97, false],
    [[97, 100], 100, false],
    [[90, 100], 100, true],
  ])('moves %j from x=100: scroll %d, counted as a drag: %s', (moves, lastScroll, dragged) => {
    const d = new DragScroll();
    d.press(100, 100);
    let scroll: number | null = null;
    for (const x of moves) scroll = d.move(x);
    d.release();
    expect(scroll).toBe(lastScroll);
    expect(d.clickAllowed()).toBe(!dragged);
  });

  it('a move without the button scrolls nothing; a new press clears the drag', () => {
    const d = new DragScroll();
    expect(d.move(50)).toBeNull();
    d.press(0, 0);
    d.move(20);
    d.release();
    expect(d.clickAllowed()).toBe(false);
    d.press(0, 0);
    d.release();
    expect(d.clickAllowed()).toBe(true);
  });
});
