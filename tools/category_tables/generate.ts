// Writes the title-to-row tables of the movie and series pages from open data.
//
//   cd tools/category_tables && npm ci && npm run generate   (bundled with the ui folder's esbuild)
//
// Sources (pinned devDependencies of this folder; see the README for their licences):
// - vega-datasets, data/movies.json: about 3,200 films with genre, creative type, distributor
//   and release date.
// - bangumi-data, dist/data.json: Japanese animation with English titles where known, its kind
//   (film or series) and the streaming sites that carry it.
// Keys are written the way the page looks titles up (the category key of a provider name), so a
// provider title that cleans to the same text finds its row.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { MOVIE_CATEGORY_ORDER, SERIES_CATEGORY_ORDER } from '../../ui/src/lib/titles/categories';
import { categoryKey } from '../../ui/src/lib/titles/grouping';

const here = dirname(fileURLToPath(import.meta.url));
const readData = (path: string) => JSON.parse(readFileSync(join(here, 'node_modules', path), 'utf8'));
const out = join(here, '../../ui/src/lib/titles/data');

interface VegaMovie {
  Title: string | number | null;
  'Release Date': string | null;
  Distributor: string | null;
  'Major Genre': string | null;
  'Creative Type': string | null;
}

interface BangumiItem {
  title: string;
  titleTranslate?: Record<string, string[]>;
  type: 'movie' | 'tv' | 'ova' | 'web';
  sites: { site: string }[];
}

const vega: VegaMovie[] = readData('vega-datasets/data/movies.json');
const bangumi: { items: BangumiItem[] } = readData('bangumi-data/dist/data.json');

function yearOf(date: string | null): number | null {
  const m = date ? /(\d{4})/.exec(date) : null;
  return m ? Number(m[1]) : null;
}

const has = (text: string, words: string[]) => words.some((w) => new RegExp(`\\b${w}\\b`, 'i').test(text));

// The movie row of a film of the vega list, first rule that applies.
function vegaMovieLabel(m: VegaMovie, title: string): string {
  const genre = m['Major Genre'] ?? '';
  const type = m['Creative Type'] ?? '';
  const distributor = m.Distributor ?? '';
  const year = yearOf(m['Release Date']);
  if (has(title, ['christmas', 'santa', 'xmas'])) return 'CHRISTMAS';
  if (has(title, ['godfather', 'gangster', 'mafia', 'mobster', 'mob'])) return 'GANGSTER-MAFIA';
  if (has(title, ['mystery'])) return 'MYSTERY';
  if (year !== null && year < 1970) return 'CLASSIC';
  if (type === 'Kids Fiction') return distributor === 'Walt Disney Pictures' ? 'Disney+' : 'Kids';
  if (distributor === 'Walt Disney Pictures') return 'Disney+';
  if (distributor.startsWith('Paramount')) return 'Paramount+';
  if (genre === 'Western') return 'WESTERN';
  if (genre === 'Horror') return 'HORROR';
  if (genre === 'Documentary' || genre === 'Concert/Performance') return 'DOCUMENTARY';
  if (type === 'Science Fiction' || type === 'Fantasy' || type === 'Super Hero') return 'SCI-FI FANTASY';
  if (genre === 'Action' || genre === 'Adventure') return 'ACTION';
  if (genre === 'Thriller/Suspense') return 'THRILLER';
  if (genre === 'Comedy' || genre === 'Romantic Comedy' || genre === 'Black Comedy') return 'COMEDY';
  if (genre === 'Drama' || genre === 'Musical') return 'ROMANCE DRAMA';
  if (distributor === 'Warner Bros.' || distributor === 'New Line') return 'HBO MAX';
  return 'MORE MOVIES';
}

function siteSet(item: BangumiItem): Set<string> {
  return new Set(item.sites.map((s) => s.site));
}

function bangumiSeriesLabel(item: BangumiItem): string {
  const sites = siteSet(item);
  if (sites.has('netflix')) return 'NETFLIX';
  if (sites.has('disneyplus')) return 'DISNEY+';
  if (sites.has('prime')) return 'AMAZON-PRIME';
  return 'ANIME';
}

function englishTitles(item: BangumiItem): string[] {
  return item.titleTranslate?.en ?? [];
}

function build(entries: Array<[string, string]>, labels: readonly string[]) {
  const byKey = new Map<string, string>();
  for (const [title, label] of entries) {
    if (!labels.includes(label)) throw new Error(`unknown label ${label}`);
    const key = categoryKey(title);
    if (key.length < 2 || byKey.has(key)) continue;
    byKey.set(key, label);
  }
  const titles: Record<string, string[]> = {};
  for (const label of labels) titles[label] = [];
  for (const [key, label] of byKey) titles[label]!.push(key);
  for (const label of labels) titles[label]!.sort();
  return { count: byKey.size, data: { titles } };
}

const movieEntries: Array<[string, string]> = [];
for (const m of vega) {
  if (m.Title === null || m.Title === undefined) continue;
  const title = String(m.Title);
  movieEntries.push([title, vegaMovieLabel(m, title)]);
}
for (const item of bangumi.items) {
  if (item.type !== 'movie') continue;
  for (const t of englishTitles(item)) movieEntries.push([t, 'ANIMES MOVIES']);
}

const seriesEntries: Array<[string, string]> = [];
for (const item of bangumi.items) {
  if (item.type === 'movie') continue;
  for (const t of englishTitles(item)) seriesEntries.push([t, bangumiSeriesLabel(item)]);
}

mkdirSync(out, { recursive: true });
const movies = build(movieEntries, MOVIE_CATEGORY_ORDER);
const series = build(seriesEntries, SERIES_CATEGORY_ORDER);
writeFileSync(join(out, 'movieCategories.json'), `${JSON.stringify(movies.data)}\n`);
writeFileSync(join(out, 'seriesCategories.json'), `${JSON.stringify(series.data)}\n`);
console.log(`movies: ${movies.count} titles, series: ${series.count} titles`);
