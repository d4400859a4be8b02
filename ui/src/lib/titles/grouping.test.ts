import { describe, expect, it } from 'vitest';
import { buildCategoryRows, categoryKey, categoryKeyOf, groupVersions, type CategoryRow } from './grouping';

interface Item {
  id: string;
  name?: string | null;
}
let n = 0;
const item = (name: string | null | undefined): Item => ({ id: `i${++n}`, name });

describe('groupVersions', () => {
  it('numbers repeated labels and keeps first-seen group order', () => {
    const a = item('Dune');
    const b = item('|EN| Dune HD');
    const c = item('Heat');
    const d = item('Dune');
    const out = groupVersions([a, b, c, d]);
    expect(out.map((g) => g.id)).toEqual([b.id, c.id]);
    expect(out[0]!._versions.map((v) => [v.id, v._region])).toEqual([
      [a.id, 'Default'],
      [b.id, 'EN HD'],
      [d.id, 'Default (2)'],
    ]);
    expect(out[0]!._region).toBe('EN HD');
    expect(out[1]!._versions.map((v) => v._region)).toEqual(['Default']);
  });

  it.each([
    [['FR - Dune HD', 'DE - Dune FHD'], 'DE FHD'],
    [['FR - Dune', 'DE - Dune'], 'FR'],
    [['FR - Dune SD', 'Dune UHD', '|EN| Dune SD'], 'EN SD'],
    [['Dune SD', 'Dune 4K'], '4K'],
    [['Dune', 'Dune'], 'Default'],
  ])('the representative of %j is %j', (names, expected) => {
    const out = groupVersions(names.map(item));
    expect(out).toHaveLength(1);
    expect(out[0]!._region).toBe(expected);
  });

  it('groups a name that cleans to nothing under the name itself', () => {
    const out = groupVersions([item('1917'), item('1917'), item('|EN|'), item(null)]);
    expect(out.map((g) => [g.name, g._versions.length])).toEqual([
      ['1917', 2],
      ['|EN|', 1],
      [null, 1],
    ]);
  });

  it('leaves the input items unchanged', () => {
    const a = item('Dune');
    groupVersions([a]);
    expect(a).toEqual({ id: a.id, name: 'Dune' });
  });
});

describe('buildCategoryRows', () => {
  const table = new Map([
    ['dune', 'SCI-FI'],
    ['heat', 'ACTION'],
    ['ghost', 'NOT A LABEL'],
    ['the batman', 'ACTION'],
  ]);
  const labels = ['ACTION', 'COMEDY', 'SCI-FI'];
  const first: CategoryRow<Item> = { title: 'Trending Now', items: [] };

  it('returns only the first row for no items, even when it is empty', () => {
    expect(buildCategoryRows([], labels, table, first)).toEqual([first]);
  });

  it('sorts by the table in label order, the rest last', () => {
    const items = [item('Heat - 1995'), item('Ghost'), item('Dune (2021)'), item('|EN| The Batman 4K'), item(undefined), item('heat')];
    const rows = buildCategoryRows(items, labels, table, first);
    expect(rows.map((r) => [r.title, r.items.map((i) => i.name)])).toEqual([
      ['Trending Now', []],
      ['ACTION', ['Heat - 1995', '|EN| The Batman 4K', 'heat']],
      ['SCI-FI', ['Dune (2021)']],
      ['Other', ['Ghost', undefined]],
    ]);
    expect(rows[0]).toBe(first);
  });

  it('places an item the table does not know by the fallback before "Other"', () => {
    const items = [item('Unknown One'), item('Unknown Two'), item('Dune')];
    const rows = buildCategoryRows(items, labels, table, first, (i) => (i.name === 'Unknown One' ? 'COMEDY' : null));
    expect(rows.map((r) => [r.title, r.items.map((i) => i.name)])).toEqual([
      ['Trending Now', []],
      ['COMEDY', ['Unknown One']],
      ['SCI-FI', ['Dune']],
      ['Other', ['Unknown Two']],
    ]);
  });

  it.each([
    ['Heat - 1995', 'heat'],
    ['1917', '1917'],
    ['1917 - 2019', '1917'],
    ['2012 (2009)', '2012'],
    ['Dune (2021)', 'dune'],
    ['|EN| Dune', 'dune'],
    ['Heat   ', 'heat'],
    [`2010${' '.repeat(300)}-`, `2010${' '.repeat(300)}-`],
  ])('category key of %j is %j', (name, expected) => {
    expect(categoryKey(name)).toBe(expected);
  });

  it('cuts a final year as the written patterns do, on every mix of years, dashes, brackets and blanks', () => {
    const alphabet = ['(', ')', '1', '9', '2', '0', '5', '-', '–', ' ', '\u00a0', '\t', 'A'];
    const pieces = ['1999', '2019', '1899', '(1999)', '(2019-2021)', '(2005–)', ' - ', '-', '  '];
    let seed = 11;
    const next = () => (seed = (seed * 1664525 + 1013904223) >>> 0) / 2 ** 32;
    for (let k = 0; k < 20_000; k++) {
      let key = '';
      const len = Math.floor(next() * 10);
      for (let i = 0; i < len; i++) key += next() < 0.4 ? pieces[Math.floor(next() * pieces.length)] : alphabet[Math.floor(next() * alphabet.length)];
      const written = key
        .toLowerCase()
        .replace(/\s*[-–]\s*(19|20)\d{2}\s*$/, '')
        .replace(/\s*\(\d{4}[-–]?\d*\)\s*$/, '')
        .trim();
      expect(categoryKeyOf(key, key), JSON.stringify(key)).toBe(written);
    }
  });
});
