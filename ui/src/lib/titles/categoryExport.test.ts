import { describe, expect, it } from 'vitest';
import { categoriesCsv, csvField, exportCategoriesCsv, exportFileName, genreRows } from './categoryExport';

const m = (name: string, genre?: string | null, rating?: string | null) => ({ name, genre, rating });

describe('category export', () => {
  it.each([
    ['plain', 'plain'],
    ['a, b', '"a, b"'],
    ['say "hi", ok', '"say ""hi"", ok"'],
    ['line\nbreak', '"line\nbreak"'],
    ['carriage\rreturn', '"carriage\rreturn"'],
    ['', ''],
  ])('field %j is written %j', (value, written) => {
    expect(csvField(value)).toBe(written);
  });

  it('writes trending and genre rows for movies, then series', async () => {
    const movies = [m('A', 'Action', '7'), m('B', ' Action ', '9'), m('C', '', 'x'), m('D, "the" film', 'Drama', '0'), m('E', null)];
    const series = [m('S1', 'Comedy', '8.5')];
    const progress: number[] = [];
    const csv = await categoriesCsv(movies, series, (p) => progress.push(p));
    expect(csv).toBe(
      [
        'Type,Category,Title',
        'Movies,Trending Now,B',
        'Movies,Trending Now,A',
        'Movies,Action,A',
        'Movies,Action,B',
        'Movies,Other,C',
        'Movies,Other,E',
        'Movies,Drama,"D, ""the"" film"',
        'Series,Trending Now,S1',
        'Series,Comedy,S1',
      ].join('\n'),
    );
    expect(progress).toEqual([10, 20, 30, 40, 50, 60, 70, 80, 90, 95]);
  });

  it('with no catalogue writes the header only and reports 95 then 100', async () => {
    const progress: number[] = [];
    let file: [string, string, string] | null = null;
    await exportCategoriesCsv([], [], (p) => progress.push(p), (...args) => (file = args));
    expect(progress).toEqual([95, 100]);
    expect(file![0]).toBe('Type,Category,Title');
    expect(file![1]).toMatch(/^morvellance-categories-\d{4}-\d{2}-\d{2}\.csv$/);
    expect(file![2]).toBe('text/csv');
  });

  it('keeps only the 30 best-rated above 0 in Trending Now', async () => {
    const items = Array.from({ length: 40 }, (_, i) => m(`t${i}`, 'G', String(i % 35)));
    const [trending] = await genreRows(items);
    expect(trending!.items).toHaveLength(30);
    expect(trending!.items[0]!.name).toBe('t34');
    expect(trending!.items.every((x) => Number(x.rating) > 0)).toBe(true);
  });

  it.each([
    ['2026-12-14T23:59:59Z', 'morvellance-categories-2026-12-14.csv'],
    ['2026-01-02T00:00:00+02:00', 'morvellance-categories-2026-01-01.csv'],
  ])('the file of %s is %s', (when, name) => {
    expect(exportFileName(new Date(when))).toBe(name);
  });
});
