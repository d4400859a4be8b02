// The Home benchmarks' catalogues (bench.mjs in Chromium, program.mjs in the real program): titles
// shaped like the test data generator's, with decorated names, years, provider categories and a
// share of titles in several versions. Deterministic, so every run sees the same catalogue.

export const HOME_LARGE = [Number(process.env.MORV_BENCH_HOME_MOVIES ?? 100_000), Number(process.env.MORV_BENCH_HOME_SERIES ?? 30_000)];
export const HOME_SMALL = [1_000, 300];

const WORDS = ('Morning News Evening Live Report Weekend Show Tonight Kitchen Garden Football Cricket Tennis Mystery ' +
  'Detective Island Secrets Wildlife Planet Ancient Empire Motors Quiz Family Fortune Doctor Hospital Police Crime Court ' +
  'Comedy Drama Cartoon Kids Club Music Charts Travel Food Bargain Auction Property Escape Rescue Emergency Weather').split(' ');
const GROUPS = ['Action', 'Comedy', 'Drama', 'Horror', 'Thriller', 'Animation', 'Sci-Fi', 'Romance', 'Family', 'Documentary', 'Western', 'Crime'];
const COUNTRIES = ['UK', 'US', 'DE', 'FR', 'ES', 'IT', 'PL', 'TR'];
const TAGS = ['', '', '|EN| ', 'FR - ', '4K ', ''];
const QUAL = ['', ' HD', ' FHD', '', ' 4K', ''];

// A deterministic pseudo-random sequence, so both runs see the same catalogue.
function rng(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

export function titles(n, kind, seed) {
  const r = rng(seed);
  const pick = (a) => a[Math.floor(r() * a.length)];
  const out = new Array(n);
  for (let i = 0; i < n; i++) {
    // About one title in five comes again as another version.
    const base = i > 10 && r() < 0.2 ? out[Math.floor(r() * i)].base : `${pick(WORDS)} ${pick(WORDS)}${r() < 0.5 ? ` ${pick(WORDS)}` : ''} ${i}`;
    const year = 1950 + Math.floor(r() * 76);
    const item = {
      base,
      id: `${kind}-${i}`,
      name: `${pick(TAGS)}${base} (${year})${pick(QUAL)}`,
      genre: `${pick(COUNTRIES)} | VOD ${pick(GROUPS)}`,
      rating: r() < 0.7 ? (r() * 10).toFixed(1) : '',
      year: String(year),
      poster: `http://127.0.0.1:9/posters/${i}.jpg`,
      playlist_id: 'pl-bench',
    };
    if (kind === 'movie') item.stream_url = `http://provider.invalid/movie/u/p/${i}.mp4`;
    else item.series_id = i;
    out[i] = item;
  }
  return out.map(({ base, ...item }) => item);
}
