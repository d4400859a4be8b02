import { describe, expect, it } from 'vitest';
import { formsMatch, hasWholeWord, matchForm, matchKeys, normaliseTitle, titlesMatch } from './titlesMatch';

describe('titlesMatch', () => {
  it.each([
    ['The Dark Knight', 'Dark Knight', true],
    ['Toy Story 2', 'Toy Story 3', false],
    ['Rocky II', 'Rocky 2', true],
    ['Rocky II', 'Rocky', false],
    ['Up', 'Up', false],
    ['Up!', 'Up!', true],
    ['abc', 'ab', false],
    ['Fast & Furious', 'fast and furious', true],
    ['Spider-Man: No Way Home', 'spider man no way home', true],
    ['Mission: Impossible – Dead Reckoning Part One', 'mission impossible dead reckoning part one', true],
    ['Star Wars Part 2', 'Star Wars II', true],
    ['Dune', 'Dune Part Two', false],
    ['The Lord of the Rings', 'Lord of the Rings The Return of the King', false],
    ['Lord of the Rings', 'The Lord of the Rings Collection', true],
    ['Heat', 'Theatre', false],
    ['Alien', 'Aliens', false],
    ['Alien', 'Alien Covenant', false],
    ['Avengers Endgame', 'Marvel Avengers Endgame', true],
    ['"..."', '"..."', false],
    ['A Quiet Place', 'Quiet Place', true],
    ['Rocky 02', 'Rocky 2', false],
    ['+1 Movie', '+1 movie', true],
    ['C++ Story', 'c++ story tale', false],
    ['Story C++', 'story c++ tale', false],
    ['Story 24', 'story 24 tale', false],
    ['Amélie', 'Amélie', true],
    ['Amélie Poulain', 'Le fabuleux destin d’Amélie Poulain', false],
    ['Poulain Amélie', 'destin Amélie Poulain', true],
  ])('%j vs %j -> %s', (a, b, expected) => {
    expect(titlesMatch(a, b)).toBe(expected);
    expect(titlesMatch(b, a)).toBe(expected);
  });

  it.each([
    ['Malcolm X', 'malcolm x', '10', 'malcolm'],
    ['Rocky IV', 'rocky iv', '4', 'rocky'],
    ['Toy Story Part 3', 'toy story part 3', '3', 'toy story'],
    ['The Matrix', 'matrix', null, 'matrix'],
    ['Se7en', 'se7en', null, 'se7en'],
    ['Ocean\'s  Eleven!', 'oceans eleven', null, 'oceans eleven'],
    ['An American Tail', 'american tail', null, 'american tail'],
    ['Anaconda', 'anaconda', null, 'anaconda'],
  ])('form of %j', (title, norm, sequel, base) => {
    expect(matchForm(title)).toEqual({ norm, sequel, base });
  });

  it('never builds a pattern from the title', () => {
    for (const t of ['+1 (x', '[[[abc', '(?<=a)b', '\\', '*** star ***']) {
      expect(() => titlesMatch(t, `${t} more`)).not.toThrow();
    }
  });

  it.each([
    ['the dark knight', 'dark', true],
    ['the darker knight', 'dark', false],
    ['a+1 b', '+1', true],
    [' +1 b', '+1', false],
    ['dark-knight', 'knight', true],
    ['', 'x', false],
    ['x', '', false],
  ])('whole word: %j holds %j -> %s', (text, word, expected) => {
    expect(hasWholeWord(text, word)).toBe(expected);
    const re = word === '' ? null : new RegExp(`\\b${word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\b`);
    if (re) expect(re.test(text)).toBe(expected);
  });

  it('titles that match share an index key', () => {
    const pairs: Array<[string, string]> = [
      ['The Dark Knight', 'Dark Knight'],
      ['Avengers Endgame', 'Marvel Avengers Endgame'],
      ['éfoo bar', 'x éfoo bar'],
      ['日本 映画', 'x日本 映画y'],
      ['Rocky II', 'Rocky 2'],
    ];
    for (const [a, b] of pairs) {
      const fa = matchForm(a)!;
      const fb = matchForm(b)!;
      if (!formsMatch(fa, fb)) continue;
      const kb = new Set(matchKeys(fb));
      expect(matchKeys(fa).some((k) => kb.has(k)), `${a} / ${b}`).toBe(true);
    }
  });

  it('normalises punctuation and blanks', () => {
    expect(normaliseTitle('  The  {Big}  [Lebowski]—again `x`  ')).toBe('the big lebowski again x');
  });
});
