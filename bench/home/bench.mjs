// The Home page in headless Chromium with a large catalogue from the fake bridge, against the same
// page with a small one in the same run:
//   - every category row: from the moment the movie list is decoded in the page to the moment
//     every row of the Movies tab is drawn (the page derives titles, versions and rows in
//     between); the first row ("Trending Now", drawn from the ratings alone) is printed beside it;
//   - the longest main-thread task (PerformanceObserver "longtask", over 50 ms) in that span;
//   - a second visit: from the click on "Home" (coming back from Search) to every row drawn.
// Goals: every row of the large catalogue within 3 times the small one's; no task over 100 ms
// while deriving (50 ms for each slice); the second visit within 500 ms of the click.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { FakeBackend } from '../../tests/page/lib/backend.mjs';
import { startPageServer } from '../../tests/page/lib/server.mjs';
import { allRowsDrawn, ROWS_INIT, secondVisit } from '../page/catalogueRows.mjs';
import { HOME_LARGE as LARGE, HOME_SMALL as SMALL, titles } from './titles.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(path.join(here, '..', 'page', 'package.json'))('playwright-core');
const root = process.env.MORV_ROOT ?? path.resolve(here, '..', '..');
const bin = process.env.MORV_BENCH_BIN ?? path.join(root, 'build-bench', 'bin');
const dist = process.env.MORV_UI_DIST ?? path.resolve(bin, '..', 'ui', 'dist');
const csp = process.env.MORV_PAGE_CSP ?? execFileSync(path.join(bin, 'bench_page_csp'), { encoding: 'utf8' });
const ROUNDS = Number(process.env.MORV_BENCH_HOME_ROUNDS ?? 3);
const WAIT_MS = 180_000;

const INIT = `(() => {
  window.__bench = { firstRow: null, longTasks: [], decoded: {}, decoding: [] };
  const json = Response.prototype.json;
  Response.prototype.json = async function () {
    const text = await this.text();
    const t0 = performance.now();
    const value = JSON.parse(text);
    window.__bench.decoding.push([t0, performance.now()]);
    const list = value && value.ok;
    if (Array.isArray(list) && list.length > 0 && typeof list[0] === 'object' && list[0] && 'id' in list[0]) {
      const kind = 'stream_url' in list[0] ? 'movies' : 'series_id' in list[0] ? 'series' : 'other';
      window.__bench.decoded[kind] = performance.now();
    }
    return value;
  };
  void json;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__bench.longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: 'longtask', buffered: true });
  const seen = () => {
    if (window.__bench.firstRow === null && document.querySelector('.h-row .home-row-card')) {
      window.__bench.firstRow = performance.now();
      observer.disconnect();
    }
  };
  const observer = new MutationObserver(seen);
  document.addEventListener('DOMContentLoaded', () => observer.observe(document.body, { childList: true, subtree: true }));
})();`;

async function measure(browser, movies, series) {
  const backend = new FakeBackend({ playlists: [{ id: 'pl-bench', name: 'Bench', type: 'xtream', url: 'http://provider.invalid' }] });
  backend.handle('fetch_vod', () => movies);
  backend.handle('fetch_series', () => series);
  backend.fail('fetch_tmdb_trending', 'error sending request');
  backend.fail('fetch_tmdb', 'error sending request');
  const server = await startPageServer({ dist, csp, backend, platform: 'linux' });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    await page.addInitScript(INIT);
    await page.addInitScript(ROWS_INIT);
    await page.goto(`${server.url}/`, { waitUntil: 'commit' });
    await page.waitForFunction(() => window.__bench.firstRow !== null, null, { timeout: WAIT_MS, polling: 20 });
    // Then until every category row is drawn (the rest of the catalogue derived).
    const drawn = await allRowsDrawn(page, { timeout: WAIT_MS });
    await page.evaluate((t) => (window.__allRows = t), drawn.at);
    const result = await page.evaluate(() => {
      const b = window.__bench;
      const arrived = b.decoded.movies;
      // Tasks begun after the list was decoded, but for those decoding a bridge answer (the
      // series list arrives later): those belong to the bridge.
      const decoding = (t) => b.decoding.some(([s, e]) => s <= t.start + t.duration && e >= t.start && e - s > 10);
      const after = b.longTasks.filter((t) => t.start > arrived && !decoding(t));
      const during = after.filter((t) => t.start <= window.__allRows);
      return {
        allRows: window.__allRows - arrived,
        arrived,
        firstRow: b.firstRow,
        fromArrival: b.firstRow - arrived,
        longestTask: during.reduce((m, t) => Math.max(m, t.duration), 0),
        longTasks: during.length,
        rows: document.querySelectorAll('.h-row').length,
        longestAfter: after.reduce((m, t) => Math.max(m, t.duration), 0),
        afterTasks: after.map((t) => `${(t.start - arrived).toFixed(0)}+${t.duration.toFixed(0)}`),
      };
    });
    result.secondVisit = await secondVisit(page, { away: 'Search', awaySelector: '.search-bar', back: 'Home', rows: drawn.rows });
    return result;
  } finally {
    await context.close();
    await server.close();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(0)} ms`;

async function main() {
  const browser = await chromium.launch({
    executablePath: process.env.MORV_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const small = [titles(SMALL[0], 'movie', 1), titles(SMALL[1], 'series', 2)];
    const large = [titles(LARGE[0], 'movie', 1), titles(LARGE[1], 'series', 2)];
    await measure(browser, ...small);
    const runs = { small: [], large: [] };
    for (let r = 0; r < ROUNDS; r++) {
      runs.small.push(await measure(browser, ...small));
      runs.large.push(await measure(browser, ...large));
    }
    const pick = (list, key) => median(list.map((x) => x[key]));
    const s = pick(runs.small, 'allRows');
    const l = pick(runs.large, 'allRows');
    const longest = Math.max(...runs.large.map((x) => x.longestTask));
    const ratio = l / s;
    const second = Math.max(...runs.large.map((x) => x.secondVisit));
    console.log(`Home page, ${ROUNDS} rounds, medians (large ${LARGE[0]} movies + ${LARGE[1]} series, small ${SMALL[0]} + ${SMALL[1]}); load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} CPUs:`);
    console.log(`  every category row drawn after the movie list arrived: large ${ms(l)}, small ${ms(s)}, ratio ${ratio.toFixed(2)} (goal <= 3.00) ${ratio <= 3 ? 'OK' : 'MISSED'} (large: ${runs.large[0].rows} rows, small: ${runs.small[0].rows})`);
    console.log(`    the movie list decoded in the page (bridge transfer and JSON): large ${ms(pick(runs.large, 'arrived'))}, small ${ms(pick(runs.small, 'arrived'))}`);
    console.log(`    the first row ("Trending Now", before any grouping): large ${ms(pick(runs.large, 'fromArrival'))}, small ${ms(pick(runs.small, 'fromArrival'))}`);
    if (process.env.MORV_BENCH_HOME_TRACE) console.log(runs.large.map((x) => x.afterTasks.join(' ')).join('\n'));
    // The small catalogue's longest task shows what a busy machine adds to every task.
    const smallLongest = Math.max(...runs.small.map((x) => x.longestTask));
    console.log(`  longest main-thread task until every row is drawn (large): ${longest > 0 ? ms(longest) : 'none over 50 ms'} (goal <= 100 ms) ${longest <= 100 ? 'OK' : 'MISSED'}; long tasks per run: ${runs.large.map((x) => x.longTasks).join(', ')}; small catalogue: ${smallLongest > 0 ? ms(smallLongest) : 'none over 50 ms'}`);
    console.log(`  second visit, click on "Home" to every row drawn (large, worst of ${ROUNDS}): ${ms(second)} (goal <= 500 ms) ${second <= 500 ? 'OK' : 'MISSED'}; small ${ms(pick(runs.small, 'secondVisit'))}`);
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
