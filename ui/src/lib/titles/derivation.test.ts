// The rows, versions and labels the pages draw from a derived catalogue, pinned on a varied
// fixture, and compared with the whole-list functions (groupVersions, buildCategoryRows) on large
// generated catalogues, for the whole list and for the items a search leaves.
import { describe, expect, it } from 'vitest';
import { matchingIndices } from '../../pages/vod/search';
import { categoryHits, categoryIndex, subsetRows } from '../../pages/vod/catalogueView';
import { yieldToPage } from '../slices';
import { arrivingList, categoryLabels, deriveCatalogue, derivedCatalogue, ListDeriver, madeCatalogue, wantLists, type CatalogueKind, type DerivedCatalogue } from './catalogue';
import { generatedCatalogue, rowsText, type FixtureItem } from './catalogueFixture';
import { MOVIE_CATEGORY_BY_TITLE, placeMovieByGenre, placeSeriesByGenre, SERIES_CATEGORY_BY_TITLE } from './categories';
import { buildCategoryRows, groupVersions, OTHER_ROW, TRENDING_ROW, type CategoryRow, type Grouped } from './grouping';

const FIRST = { title: TRENDING_ROW, items: [] };

// The rows as the whole-list functions make them, with the provider category before "Other".
function referenceRows<T extends FixtureItem>(items: readonly T[], kind: CatalogueKind): { grouped: Grouped<T>[]; rows: CategoryRow<Grouped<T>>[] } {
  const grouped = groupVersions(items);
  const table = kind === 'movie' ? MOVIE_CATEGORY_BY_TITLE : SERIES_CATEGORY_BY_TITLE;
  const place = kind === 'movie' ? placeMovieByGenre : placeSeriesByGenre;
  return { grouped, rows: buildCategoryRows(grouped, categoryLabels(kind), table, FIRST, (g) => place(g.genre)) };
}

let n = 0;
const movie = (name: string, genre: string | null = null): FixtureItem => ({ id: `m${++n}`, name, genre, playlist_id: 'p1', stream_url: `http://h/${n}` });
const show = (name: string, genre: string | null = null): FixtureItem => ({ id: `s${++n}`, name, genre, playlist_id: 'p1', series_id: n });

const MOVIES = [
  movie('|EN| The Dark Knight (2008) 4K'),
  movie('FR - The Dark Knight'),
  movie('The Dark Knight HD'),
  movie('DE: The Dark Knight FHD'),
  movie('The Dark Knight'),
  movie('The Dark Knight'),
  movie('12 Angry Men (1957)', 'VOD Drama'),
  movie('12 ANGRY MEN'),
  movie('Bad Santa [MULTI]'),
  movie('1917'),
  movie('1917', 'VOD Action'),
  movie('Blade Runner 2049'),
  movie('Rocky III'),
  movie('Amélie FR', '|FR| Comédie'),
  movie('日本 映画', 'Anime'),
  movie('Россия HD'),
  movie('Unknown Thing', 'Unknown'),
  movie('Unknown Thing SD', 'VOD Horror'),
  movie('Family Tale', '|EN| NETFLIX'),
  movie('+++'),
  movie(''),
  movie('3:10 to Yuma - 2007'),
  movie('The Godfather (1972) [EN]'),
  movie('Dune_fra', 'Sci-Fi'),
  movie('Dune-eng', 'Kids'),
];

const SERIES = [
  show('|EN| Aoashi', 'Anime'),
  show('|ES| Aoashi HD', '|ES| NETFLIX'),
  show('Breaking Point (2019-2021)', 'ES - HBO Max'),
  show('Breaking Point', 'TR | Dizi'),
  show('Kargo', '|PH| Pinoy'),
  show('Çocuk', 'TR | Dizi'),
  show('한국 드라마 (2020)', 'Series'),
  show('Nothing Known', null),
];

describe('rows of a derived catalogue', () => {
  it('movies: rows, order, chosen versions and labels', async () => {
    const derived = await deriveCatalogue(MOVIES, 'movie', { budgetMs: 0 });
    expect(rowsText((await derived.whole()).rows(FIRST))).toMatchInlineSnapshot(`
      "Trending Now: 
      Netflix: m19[Default|Default]
      ANIMES MOVIES: m15[Default|Default]
      CHRISTMAS: m9[Default|Default]
      CLASSIC: m7[Default|Default]
      COMEDY: m14[Default|Default]
      GANGSTER-MAFIA: m23[Default|Default]
      HORROR: m18[SD|Default,SD]
      SCI-FI FANTASY: m1[EN 4K|EN 4K,FR,HD,DE FHD,Default,Default (2)] m12[Default|Default] m24[Default|Default,Default (2)]
      WESTERN: m22[Default|Default]
      Other: m8[Default|Default] m10[Default|Default,Default (2)] m13[Default|Default] m16[HD|HD] m20[Default|Default] m21[Default|Default]"
    `);
    expect((await derived.whole()).grouped.map((g) => g.name)).toMatchInlineSnapshot(`
      [
        "|EN| The Dark Knight (2008) 4K",
        "12 Angry Men (1957)",
        "12 ANGRY MEN",
        "Bad Santa [MULTI]",
        "1917",
        "Blade Runner 2049",
        "Rocky III",
        "Amélie FR",
        "日本 映画",
        "Россия HD",
        "Unknown Thing SD",
        "Family Tale",
        "+++",
        "",
        "3:10 to Yuma - 2007",
        "The Godfather (1972) [EN]",
        "Dune_fra",
      ]
    `);
  });

  it('series: rows, order, chosen versions and labels', async () => {
    const derived = await deriveCatalogue(SERIES, 'series', { budgetMs: 0 });
    expect(rowsText((await derived.whole()).rows(FIRST))).toMatchInlineSnapshot(`
      "Trending Now: 
      DISNEY+: s26[EN|EN,ES HD]
      TURKISH: s31[Default|Default]
      |ES|  HBO-MAX: s28[Default|Default,Default (2)]
      |PH|  PHILIPPINES: s30[Default|Default]
      Other: s32[Default|Default] s33[Default|Default]"
    `);
  });

  it.each([
    ['movie', 20_000, 7],
    ['series', 8_000, 8],
  ] as const)('%s: a generated catalogue of %i as the whole-list functions make it', async (kind, count, seed) => {
    const items = generatedCatalogue(count, kind, seed);
    const derived = await deriveCatalogue(items, kind, { budgetMs: 0 });
    const ref = referenceRows(items, kind);
    expect(rowsText((await derived.whole()).rows(FIRST))).toBe(rowsText(ref.rows));
    // Every field of every item (a deep comparison of this size takes the test runner minutes).
    expect(JSON.stringify((await derived.whole()).grouped)).toBe(JSON.stringify(ref.grouped));
    expect(JSON.stringify((await derived.whole()).rows(FIRST))).toBe(JSON.stringify(ref.rows));
    // The rows a page draws before the whole list is copied: the same rows cut short.
    for (const count of [1, 10, 30]) {
      const heads = derived.rowHeads(FIRST, count);
      expect(JSON.stringify(heads)).toBe(JSON.stringify(ref.rows.map((r, k) => (k === 0 ? r : { ...r, items: r.items.slice(0, count) }))));
    }
    // The fixture reaches the tables, the provider categories and "Other".
    expect(ref.rows.length).toBeGreaterThan(8);
    expect(ref.rows[ref.rows.length - 1]!.title).toBe('Other');
  }, 120_000);

  it.each(['dark', 'the', '  ', 'é', '日本', 'harbour 1', 'zzzz', '(2019', 'a'])('the items a search for %j leaves: rows as the whole-list functions make them', async (query) => {
    const items = generatedCatalogue(6_000, 'movie', 3);
    items.push(...MOVIES);
    const derived = await deriveCatalogue(items, 'movie', { budgetMs: 0 });
    const hits = matchingIndices(items, query);
    const filtered = items.filter((m) => m.name.toLowerCase().includes(query.toLowerCase()));
    expect(hits.map((i) => items[i])).toEqual(filtered);
    const source = await subsetRows(derived, hits, 'movie', { budgetMs: 0 });
    const ref = referenceRows(filtered, 'movie');
    expect(source.grouped).toEqual(ref.grouped);
    expect(source.rows(FIRST)).toEqual(ref.rows);
  }, 60_000);
});

describe('copies of an item', () => {
  it('keep its fields in order, the version label and the versions last, and a "__proto__" field as a field', async () => {
    const odd = JSON.parse('{"id":"x1","name":"Odd","__proto__":{"polluted":true},"playlist_id":"p1"}') as FixtureItem;
    const items = [movie('Heat'), odd, movie('|EN| Heat HD')];
    const derived = await deriveCatalogue(items, 'movie', { budgetMs: 0 });
    expect(JSON.stringify((await derived.whole()).grouped)).toBe(JSON.stringify(groupVersions(items)));
    const copy = (await derived.whole()).grouped[1]! as unknown as Record<string, unknown>;
    expect(Object.keys(copy)).toEqual(['id', 'name', '__proto__', 'playlist_id', '_region', '_versions']);
    expect((copy as { polluted?: boolean }).polluted).toBeUndefined();
    expect(Object.keys((await derived.whole()).grouped[0]!)).toEqual(['id', 'name', 'genre', 'playlist_id', 'stream_url', '_region', '_versions']);
  });
});

describe('one category searched through its own index', () => {
  const items = [...generatedCatalogue(8_000, 'movie', 5), ...MOVIES];
  const queries = ['dark', 'the', 'a', 'é', '日本', '(20', 'rocky', 'zzzz', 'harbour 2'];

  it.each([...categoryLabels('movie'), OTHER_ROW])('%s: the row the whole list searched would give', async (label) => {
    const derived = await deriveCatalogue(items, 'movie', { budgetMs: 0 });
    const index = await categoryIndex(derived, label)!;
    for (const q of queries) {
      const filtered = items.filter((m) => m.name.toLowerCase().includes(q.toLowerCase()));
      const row = referenceRows(filtered, 'movie').rows.find((r) => r.title === label);
      const got = await categoryHits(derived, index, q, { budgetMs: 0 });
      expect(JSON.stringify(got), `${label} / ${q}`).toBe(JSON.stringify(row ? row.items : []));
    }
  }, 60_000);

  it('has no index for a row outside the table', async () => {
    const derived = await deriveCatalogue(MOVIES, 'movie', { budgetMs: 0 });
    expect(categoryIndex(derived, TRENDING_ROW)).toBeNull();
    expect(categoryIndex(derived, 'NETFLIX')).toBeNull();
  });
});

describe('one derivation per list', () => {
  it('is shared by every caller, and known as made once it is', async () => {
    const list = generatedCatalogue(50, 'series', 9);
    expect(madeCatalogue(list, 'series')).toBeNull();
    const a = derivedCatalogue(list, 'series');
    expect(derivedCatalogue(list, 'series')).toBe(a);
    const made = await a;
    expect(madeCatalogue(list, 'series')).toBe(made);
    // Another list (a fetch) is derived afresh.
    expect(derivedCatalogue([...list], 'series')).not.toBe(a);
  });
});

// Everything a page reads of a derivation, as text: rows (whole and cut short), the grouped
// titles, and each item's cleaned title, group, label and row.
async function derivationText<T extends FixtureItem>(d: DerivedCatalogue<T>): Promise<string> {
  const whole = await d.whole();
  const perItem = d.items.map((_, i) => `${d.clean[i]}|${d.groupOf[i]}|${d.labelAt(i)}|${d.categoryAt(i)}`);
  return JSON.stringify([whole.rows(FIRST), whole.grouped, d.rowHeads(FIRST, 10), d.groupCount, perItem]);
}

// Gives way to the page until `done` holds; a bounded number of times.
async function until(done: () => boolean): Promise<void> {
  for (let k = 0; k < 100_000 && !done(); k++) await yieldToPage();
  expect(done()).toBe(true);
}

describe('a list worked on part by part', () => {
  it.each([
    ['movie', [1]],
    ['movie', [7, 1, 250]],
    ['movie', [1000]],
    ['movie', [4000, 1]],
    ['series', [3, 999]],
  ] as const)('%s in parts of %j (again and again) as the whole list gives', async (kind, sizes) => {
    const items = generatedCatalogue(4_000, kind, 21);
    const d = new ListDeriver<FixtureItem>(kind, { budgetMs: 0 });
    // A clock that moves on at every look: each workFor does a few items.
    let clock = 0;
    const tick = () => (clock += 1);
    let pending: Promise<void> = Promise.resolve();
    // Parts worked on to the end as they come, a few items at once, or left to work that is
    // still under way while the next part comes and is worked on at once; the last part's work
    // is left to the end.
    for (let at = 0, k = 0; at < items.length; k++) {
      const size = sizes[k % sizes.length]!;
      d.take(items.slice(at, at + size));
      at += size;
      if (at >= items.length) break;
      if (k % 4 === 0) await d.work();
      else if (k % 4 === 1) d.workFor(3, tick);
      else if (k % 4 === 2) pending = d.work();
      else {
        d.workFor(3, tick);
        await pending;
      }
    }
    const ref = referenceRows(items, kind);
    const got = await d.finish(items);
    expect(got.items).toBe(items);
    expect(rowsText((await got.whole()).rows(FIRST))).toBe(rowsText(ref.rows));
    expect(JSON.stringify((await got.whole()).grouped)).toBe(JSON.stringify(ref.grouped));
    expect(await derivationText(got)).toBe(await derivationText(await deriveCatalogue(items, kind, { budgetMs: 0 })));
  }, 60_000);

  it('when only the first parts came as parts, works on the rest from the whole list', async () => {
    const items = generatedCatalogue(3_000, 'movie', 22);
    const d = new ListDeriver<FixtureItem>('movie', { budgetMs: 0 });
    d.take(items.slice(0, 1_200));
    await d.work();
    const got = await d.finish(items);
    expect(await derivationText(got)).toBe(await derivationText(await deriveCatalogue(items, 'movie', { budgetMs: 0 })));
  }, 60_000);

  it('refuses a whole list that does not start with the items taken', async () => {
    const items = generatedCatalogue(50, 'movie', 23);
    const d = new ListDeriver<FixtureItem>('movie', { budgetMs: 0 });
    d.take(items.slice(0, 20));
    expect(d.startsList(items)).toBe(true);
    expect(d.startsList(items.slice(0, 10))).toBe(false);
    expect(d.startsList(items.map((m) => ({ ...m })))).toBe(false);
    await expect(d.finish(items.map((m) => ({ ...m })))).rejects.toThrow();
  });
});

describe('a list worked on as it arrives', () => {
  const whole = (kind: CatalogueKind, seed: number) => generatedCatalogue(3_000, kind, seed);
  const expected = async (items: FixtureItem[], kind: CatalogueKind) => derivationText(await deriveCatalogue(items, kind, { budgetMs: 0 }));

  it('while a page wants the kind, parts are worked on as they come and the landed list goes on from there', async () => {
    const items = whole('movie', 31);
    const arriving = arrivingList('movie');
    // Parts that came before the page wanted the list wait for it.
    arriving.take(items.slice(0, 1_000));
    const release = wantLists('movie');
    try {
      await until(() => arriving.worked === 1_000);
      arriving.take(items.slice(1_000, 2_500));
      await until(() => arriving.worked === 2_500);
      arriving.take(items.slice(2_500));
      arriving.landed(items);
      const derived = await derivedCatalogue(items, 'movie');
      // The work done on the way was the list's own.
      expect(arriving.worked).toBe(items.length);
      expect(await derivationText(derived)).toBe(await expected(items, 'movie'));
    } finally {
      release();
    }
  }, 60_000);

  it('when the last page that wants the kind goes, a list still arriving drops its work and is derived afresh once in', async () => {
    const items = whole('series', 32);
    const release = wantLists('series');
    const arriving = arrivingList('series');
    const other = wantLists('series');
    arriving.take(items.slice(0, 1_000));
    await until(() => arriving.worked === 1_000);
    // Another page still wants it: nothing is dropped.
    other();
    arriving.take(items.slice(1_000, 2_000));
    await until(() => arriving.worked === 2_000);
    release();
    arriving.take(items.slice(2_000));
    arriving.landed(items);
    const derived = await derivedCatalogue(items, 'series');
    expect(arriving.worked).toBe(2_000);
    expect(await derivationText(derived)).toBe(await expected(items, 'series'));
  }, 60_000);

  it('a dropped list and a list that lands with other elements than those taken are derived afresh', async () => {
    const release = wantLists('movie');
    try {
      const dropped = arrivingList('movie');
      const items = whole('movie', 33);
      dropped.take(items.slice(0, 1_500));
      dropped.drop();
      dropped.landed(items);
      expect(await derivationText(await derivedCatalogue(items, 'movie'))).toBe(await expected(items, 'movie'));
      expect(dropped.worked).toBeLessThan(items.length);

      // Equal elements, not the same ones: the work done on the way is not the landed list's.
      const changed = arrivingList('movie');
      const others = whole('movie', 34);
      changed.take(others.map((m) => ({ ...m, name: `${m.name} x` })));
      await until(() => changed.worked === others.length);
      changed.landed(others);
      expect(await derivationText(await derivedCatalogue(others, 'movie'))).toBe(await expected(others, 'movie'));
    } finally {
      release();
    }
  }, 60_000);
});
