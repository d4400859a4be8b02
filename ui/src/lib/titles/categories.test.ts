import { describe, expect, it } from 'vitest';
import movieTable from './data/movieCategories.json';
import seriesTable from './data/seriesCategories.json';
import {
  MOVIE_CATEGORY_BY_TITLE,
  MOVIE_CATEGORY_ORDER,
  SERIES_CATEGORY_BY_TITLE,
  SERIES_CATEGORY_ORDER,
  placeMovieByGenre,
  placeSeriesByGenre,
  tableFromData,
} from './categories';
import { categoryKey } from './grouping';

describe('category labels', () => {
  it('keep the stored spelling of the series labels', () => {
    expect(SERIES_CATEGORY_ORDER).toContain('|ES|  ESPAÃ‘OLAS');
    expect(SERIES_CATEGORY_ORDER).toContain('|ES| NUEVAS');
    expect(SERIES_CATEGORY_ORDER).toContain('ORIGINAL APPLE+ DOCU  MULTI');
    expect(new Set(SERIES_CATEGORY_ORDER).size).toBe(37);
    expect(new Set(MOVIE_CATEGORY_ORDER).size).toBe(24);
  });
});

describe('generated tables', () => {
  it.each([
    ['movies', movieTable, MOVIE_CATEGORY_ORDER],
    ['series', seriesTable, SERIES_CATEGORY_ORDER],
  ])('%s: every label known, every key a category key in lower case and listed once', (_k, data, labels) => {
    // Thousands of titles: the faults are gathered and compared once (an expect per title costs
    // seconds on a busy machine).
    const seen = new Set<string>();
    const unknownLabels: string[] = [];
    const badKeys: string[] = [];
    const repeated: string[] = [];
    for (const [label, titles] of Object.entries((data as { titles: Record<string, string[]> }).titles)) {
      if (!labels.includes(label)) unknownLabels.push(label);
      for (const t of titles) {
        if (t !== t.toLowerCase() || categoryKey(t) !== t) badKeys.push(t);
        if (seen.has(t)) repeated.push(t);
        seen.add(t);
      }
    }
    expect({ unknownLabels, badKeys, repeated }).toEqual({ unknownLabels: [], badKeys: [], repeated: [] });
    expect(seen.size).toBeGreaterThan(1000);
  });

  it.each([
    ['Toy Story', 'Disney+'],
    ['Antz', 'Kids'],
    ['|EN| The Matrix (1999) 4K', 'SCI-FI FANTASY'],
    ['12 Angry Men', 'CLASSIC'],
    ['FR - Scream [MULTI]', 'HORROR'],
  ])('movie %j is placed under %j', (name, label) => {
    expect(MOVIE_CATEGORY_BY_TITLE.get(categoryKey(name))).toBe(label);
  });

  it('holds series too', () => {
    const [label, titles] = Object.entries(seriesTable.titles).find(([, t]) => t.length > 0)!;
    expect(SERIES_CATEGORY_BY_TITLE.get(titles[0]!)).toBe(label);
  });

  it('drops labels it does not know and keeps the first label of a repeated title', () => {
    const map = tableFromData({ titles: { B: ['x', 'y'], Z: ['q'], A: ['x'] } }, ['A', 'B']);
    expect([...map]).toEqual([
      ['x', 'B'],
      ['y', 'B'],
    ]);
  });
});

describe('placing by provider category', () => {
  it.each([
    ['|EN| NETFLIX', 'Netflix'],
    ['ACTION MOVIES', 'ACTION'],
    ['US | VOD Sci-Fi', 'SCI-FI FANTASY'],
    ['UK | VOD Family', 'Kids'],
    ['Crime', 'THRILLER'],
    ['Documentaries', 'DOCUMENTARY'],
    ['Christmas Specials', 'CHRISTMAS'],
    ['|FR| Comédie', 'COMEDY'],
    ['Amazon Prime Video', 'Amazon Prime'],
    ['Disney+ Originals', 'Disney+'],
    ['Alphabet Soup', null],
    ['', null],
    [null, null],
    ['VOD', null],
  ])('movie category %j -> %j', (genre, label) => {
    expect(placeMovieByGenre(genre)).toBe(label);
  });

  it.each([
    ['|ES| NETFLIX', '|ES|  NETFLIX SERIES'],
    ['ES - HBO MAX', '|ES|  HBO-MAX'],
    ['|ES| HBO', '|ES|  HBO'],
    ['|EN| NETFLIX', 'NETFLIX'],
    ['HBO Max', 'HBO MAX'],
    ['|TR| Diziler', 'TURKISH'],
    ['|FR| Séries', 'FRENCH'],
    ['BET+', 'BET'],
    ['Alphabet', null],
    ['Anime Series', 'ANIME'],
    ['Reality TV', 'REALITY'],
    ['Kids Cartoons', 'CARTOON'],
  ])('series category %j -> %j', (genre, label) => {
    expect(placeSeriesByGenre(genre)).toBe(label);
  });
});
