// The Search and Movies benchmarks' lists: bench.mjs in Chromium, program.mjs in the real program.
const WORDS = 'Sports Island Secret Harbour Falcon Winter Signal Garden Empire Night River Stone Glass Silver Ocean Paper'.split(' ');
const TAGS = ['', '|EN| ', 'FR - ', '4K ', '', '|DE| '];
const GENRES = ['ACTION MOVIES', '|EN| Comedy', 'Drama', 'Horror', 'KIDS', 'Documentary', 'Sci-Fi', 'Western', 'Thriller', 'Crime'];

// Deterministic lists; a word from WORDS in every name, so a query finds hits all through a list.
function names(n, seed, fn) {
  let s = seed >>> 0;
  const r = () => ((s = (s * 1103515245 + 12345) >>> 0) / 2 ** 32);
  return Array.from({ length: n }, (_, i) => fn(i, (a) => a[Math.floor(r() * a.length)], r));
}
export const channels = (n) =>
  names(n, 11, (i, pick) => ({ id: `ch-${i}`, name: `${pick(TAGS)}${pick(WORDS)} ${pick(WORDS)} ${i}`, stream_url: `http://provider.invalid/live/${i}.ts`, group_title: pick(GENRES), playlist_id: 'pl-bench' }));
export const movies = (n) =>
  names(n, 12, (i, pick, r) => ({
    id: `mv-${i}`,
    name: `${pick(TAGS)}${pick(WORDS)} ${pick(WORDS)} ${i} (${1960 + (i % 65)})`,
    stream_url: `http://provider.invalid/movie/${i}.mp4`,
    genre: pick(GENRES),
    rating: r() < 0.7 ? (r() * 10).toFixed(1) : '',
    year: String(1960 + (i % 65)),
    poster: `http://127.0.0.1:9/p/${i}.jpg`,
    playlist_id: 'pl-bench',
  }));
export const series = (n) =>
  names(n, 13, (i, pick, r) => ({ id: `se-${i}`, name: `${pick(TAGS)}${pick(WORDS)} ${pick(WORDS)} ${i}`, series_id: i + 1, genre: pick(GENRES), rating: r() < 0.5 ? (r() * 10).toFixed(1) : '', playlist_id: 'pl-bench' }));
