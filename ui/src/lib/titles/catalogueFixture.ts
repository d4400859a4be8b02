// Catalogues for the tests of the derivation: decorated provider names (tags, years, qualities,
// language suffixes), versions of one title, titles the category tables know and titles they do
// not, provider category names, repeated names, and names in other scripts.
import movieTable from './data/movieCategories.json';
import seriesTable from './data/seriesCategories.json';
import type { CatalogueItem, CatalogueKind } from './catalogue';

export interface FixtureItem extends CatalogueItem {
  playlist_id: string;
  stream_url?: string;
  series_id?: number;
  poster?: string | null;
}

const PREFIXES = ['', '', '', '|EN| ', '|FR| ', 'FR - ', 'DE: ', 'EN - ', '4K ', 'MULTI ', '|NL| ★ ', '|EN| ◈ ', '|4K| ', 'hd ', '|ES|- '];
const SUFFIXES = [
  '', '', '', ' (2019)', ' (2019-2021)', ' (2019–)', ' - 2020', ' 2049', ' [MULTI]', ' [4K HDR]', ' HD', ' FHD', ' 4K', ' UHD', ' SD',
  '-eng', '_fra', '_hd', ' multi', ' BluRay x264', ' WEB-DL', ' FR', ' III', ' (2008) 4K', ' [EN] (1999)', '  ', ' (EN)',
];
const OWN_WORDS = ['Harbour', 'Falcon', 'Winter', 'Signal', 'Garden', 'Empire', 'Night', 'River', 'Stone', 'Glass', 'Rocky', 'Dune', 'Toy Story'];
const NON_LATIN = ['日本 映画', 'Россия', 'عربي فيلم', 'Ελληνικά', 'Amélie', 'Çocuk', 'ESPAÃ‘OLAS', '한국 드라마'];
const ODD = ['1917', '2049', 'Up', 'II', '', '+++', '|EN|', 'FR - 2012', 'Rocky II', 'Rocky 2', '(2019)', '  Spaced  '];
const MOVIE_GENRES = [null, '', 'VOD Action', '|EN| NETFLIX', 'ES | Comedia', '|FR| Séries', 'Kids', 'Anime', 'Movies', 'Unknown', 'DOCUMENTARY', '|EN| HBO MAX'];
const SERIES_GENRES = [null, '', '|ES| NETFLIX', 'ES - HBO Max', 'TR | Dizi', '|FR| Séries', 'Anime', 'Kids', '|PH| Pinoy', 'Series', 'Reality TV', 'HULU'];

function rng(seed: number): () => number {
  let s = seed >>> 0;
  return () => (s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32;
}

function tableTitles(kind: CatalogueKind): string[] {
  const data = (kind === 'movie' ? movieTable : seriesTable) as { titles: Record<string, string[]> };
  return Object.values(data.titles).flat();
}

// n items; about a fifth repeat an earlier title under other decorations and a few repeat an
// earlier name exactly.
export function generatedCatalogue(n: number, kind: CatalogueKind, seed = 1): FixtureItem[] {
  const r = rng(seed);
  const pick = <T>(a: readonly T[]): T => a[Math.floor(r() * a.length)]!;
  const known = tableTitles(kind);
  const bases: string[] = [];
  const out: FixtureItem[] = [];
  for (let i = 0; i < n; i++) {
    let name: string;
    const roll = r();
    if (out.length > 0 && roll < 0.05) {
      name = pick(out).name;
    } else {
      let base: string;
      if (bases.length > 0 && roll < 0.25) base = pick(bases);
      else if (roll < 0.45) base = pick(known).replace(/\b[a-z]/g, (c) => (r() < 0.7 ? c.toUpperCase() : c));
      else if (roll < 0.5) base = pick(NON_LATIN);
      else if (roll < 0.53) base = pick(ODD);
      else base = `${pick(OWN_WORDS)} ${pick(OWN_WORDS)} ${i}`;
      bases.push(base);
      name = `${pick(PREFIXES)}${base}${pick(SUFFIXES)}`;
    }
    const item: FixtureItem = {
      id: `${kind}-${i}`,
      name,
      genre: pick(kind === 'movie' ? MOVIE_GENRES : SERIES_GENRES),
      rating: pick(['', '7.5', '6', '0', 'n/a', '9.1', null]),
      year: pick(['', '2019', '2020-05-01', null, '1999']),
      playlist_id: 'p1',
    };
    if (kind === 'movie') item.stream_url = `http://h/${i}.mp4`;
    else item.series_id = i + 1;
    out.push(item);
  }
  return out;
}

// Rows as short text: "title: id[label|version labels] ...".
export function rowsText(rows: ReadonlyArray<{ title: string; items: ReadonlyArray<{ id: string; _region?: string; _versions?: ReadonlyArray<{ _region: string }> }> }>): string {
  return rows
    .map((r) => `${r.title}: ${r.items.map((g) => `${g.id}[${g._region ?? ''}|${(g._versions ?? []).map((v) => v._region).join(',')}]`).join(' ')}`)
    .join('\n');
}
