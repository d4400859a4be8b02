import { describe, expect, it } from 'vitest';
import { matchGenreCategory, normaliseGenre } from './genreCategory';

describe('matchGenreCategory', () => {
  it.each([
    ['|EN| Action 2019', 'Action & Adventure'],
    ['Movies', null],
    ['Sci-Fi', null],
    ['Science Fiction', 'Sci-Fi & Fantasy'],
    ['Family Drama', 'Family & Kids'],
    ['', null],
    [null, null],
    [undefined, null],
    ['|EN| ', null],
    ['EN - TV', null],
    ['|FR| ◈ Comédie HD', 'Comedy'],
    ['ANIME SERIES', 'Anime'],
    ['Cartoon Network', 'Animation'],
    ['War Documentary', 'Documentary'],
    ['Dark Comedy', 'Mystery'],
    ['★★ Horror ★★', 'Mystery'],
    ['Cooking Show', 'Reality'],
    ['Western__--', 'Drama'],
    ['4K HEVC', null],
    ['HD Sport', 'Documentary'],
    ['Uncategorized 2023', null],
    ['Award Shows', 'Reality'],
  ])('%j -> %j', (text, expected) => {
    expect(matchGenreCategory(text)).toBe(expected);
  });

  it.each([
    ['|EN| Action 2019', 'action'],
    ['  Drama   Thriller  ', 'drama thriller'],
    ['Crime_-_', 'crime'],
    [`${'_'.repeat(300)}x${'-'.repeat(5000)}`, `${'_'.repeat(300)}x`],
  ])('normal form of %j', (text, expected) => {
    expect(normaliseGenre(text)).toBe(expected);
  });
});
