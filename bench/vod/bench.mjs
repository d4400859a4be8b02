// Search and the Movies page in headless Chromium, catalogues from the fake bridge:
//   - Search over 200,000 channels, 100,000 movies and 30,000 series (loaded by visiting Live TV,
//     Movies and Series, as a user would): the longest main-thread task (PerformanceObserver
//     "longtask", over 50 ms) while a five-letter query is typed, and the time from the last key
//     to the results. Goal: no task over 50 ms.
//   - The Movies page with 100,000 movies against 1,000 in the same run: from the moment the movie
//     list is decoded in the page to every category row drawn (the first row, "Trending Now", is
//     drawn from the ratings before any grouping and is printed beside it). Goals: within 3 times;
//     no task over 100 ms while the list is derived.
//   - A second visit (Search, then "Movies" again): from the click to every row drawn. Goal:
//     within 500 ms.
//   - A category's search: the grid of the first category row (about a tenth of the list) open, ten keys typed at 100 ms each
//     into its search box; the longest task from the first key until the grid settles. Goal: no
//     task over 50 ms.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { FakeBackend } from '../../tests/page/lib/backend.mjs';
import { startPageServer } from '../../tests/page/lib/server.mjs';
import { allRowsDrawn, ROWS_INIT, secondVisit, tasksBetween } from '../page/catalogueRows.mjs';
import { channels, movies, series } from './lists.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(path.join(here, '..', 'page', 'package.json'))('playwright-core');
const root = process.env.MORV_ROOT ?? path.resolve(here, '..', '..');
const bin = process.env.MORV_BENCH_BIN ?? path.join(root, 'build-bench', 'bin');
const dist = process.env.MORV_UI_DIST ?? path.resolve(bin, '..', 'ui', 'dist');
const csp = process.env.MORV_PAGE_CSP ?? execFileSync(path.join(bin, 'bench_page_csp'), { encoding: 'utf8' });
const ROUNDS = Number(process.env.MORV_BENCH_VOD_ROUNDS ?? 3);
const WAIT_MS = 180_000;
const QUERY = 'sport';
const KEY_DELAY_MS = 120;
const GRID_QUERY = 'sports isl';
const GRID_KEY_DELAY_MS = 100;

const INIT = `(() => {
  window.__bench = { firstRow: null, longTasks: [], movies: null };
  const json = Response.prototype.json;
  Response.prototype.json = async function () {
    const text = await this.text();
    const value = JSON.parse(text);
    const list = value && value.ok;
    if (Array.isArray(list) && list[0] && typeof list[0] === 'object' && 'stream_url' in list[0] && 'genre' in list[0]) window.__bench.movies = performance.now();
    return value;
  };
  void json;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__bench.longTasks.push({ start: e.startTime, duration: e.duration });
  }).observe({ type: 'longtask', buffered: true });
  const seen = () => {
    if (window.__bench.firstRow === null && document.querySelector('.vod-screen .h-row .home-row-card')) {
      window.__bench.firstRow = performance.now();
      observer.disconnect();
    }
  };
  const observer = new MutationObserver(seen);
  document.addEventListener('DOMContentLoaded', () => observer.observe(document.body, { childList: true, subtree: true }));
})();`;

async function open(browser, lists, at) {
  const backend = new FakeBackend({ playlists: [{ id: 'pl-bench', name: 'Bench', type: 'xtream', url: 'http://provider.invalid' }] });
  backend.handle('fetch_live_channels', () => lists.channels ?? []);
  backend.handle('fetch_vod', () => lists.movies ?? []);
  backend.handle('fetch_series', () => lists.series ?? []);
  backend.fail('fetch_tmdb_trending', 'error sending request');
  backend.fail('fetch_tmdb', 'error sending request');
  const server = await startPageServer({ dist, csp, backend, platform: 'linux' });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  page.setDefaultTimeout(WAIT_MS);
  await page.addInitScript(INIT);
  await page.addInitScript(ROWS_INIT);
  await page.clock.install();
  await page.goto(`${server.url}${at}`, { waitUntil: 'commit' });
  // The splash's minimum time, run out on the page's clock.
  await page.clock.runFor(13_000);
  await page.clock.resume();
  return {
    page,
    close: async () => {
      await context.close();
      await server.close();
    },
  };
}

async function moviesRows(browser, list) {
  const { page, close } = await open(browser, { movies: list }, '/vod');
  try {
    await page.waitForFunction(() => window.__bench.firstRow !== null, null, { timeout: WAIT_MS, polling: 20 });
    const drawn = await allRowsDrawn(page, { timeout: WAIT_MS });
    const result = await page.evaluate((at) => {
      const b = window.__bench;
      const during = b.longTasks.filter((t) => t.start > b.movies && t.start <= at);
      return { firstRow: b.firstRow - b.movies, allRows: at - b.movies, longestTask: during.reduce((m, t) => Math.max(m, t.duration), 0) };
    }, drawn.at);
    result.rows = drawn.rows;
    result.secondVisit = await secondVisit(page, { away: 'Search', awaySelector: '.search-bar', back: 'Movies', rows: drawn.rows });
    result.grid = await categoryTyping(page);
    return result;
  } finally {
    await close();
  }
}

// Opens the grid of the first row after "Trending Now" and types GRID_QUERY into its search box.
async function categoryTyping(page) {
  await allRowsDrawn(page, { quietMs: 500 });
  const title = await page.evaluate(() => {
    let best = null;
    for (const row of document.querySelectorAll('.vod-screen .h-row')) {
      const t = row.querySelector('.h-row-title')?.textContent ?? '';
      if (t !== 'Trending Now' && best === null) best = t;
    }
    return best;
  });
  const row = page.locator('.vod-screen .h-row').filter({ has: page.locator('.h-row-title', { hasText: title }) }).first();
  await row.locator('.see-all-btn').click();
  const field = page.locator('.vod-grid-view .search-input');
  await field.waitFor();
  await page.locator('.vod-grid .home-row-card').first().waitFor();
  await page.waitForTimeout(500);
  await field.focus();
  const from = await page.evaluate(() => performance.now());
  await page.keyboard.type(GRID_QUERY, { delay: GRID_KEY_DELAY_MS });
  const typed = await page.evaluate(() => performance.now());
  // Settled once the grid has not changed for a second.
  await page.waitForFunction(() => performance.now() - window.__rows.lastMutation > 1000, null, { timeout: WAIT_MS, polling: 50 });
  const settled = await page.evaluate(() => window.__rows.lastMutation);
  const cards = await page.locator('.vod-grid .home-row-card').count();
  const tasks = tasksBetween(await page.evaluate(() => window.__bench.longTasks), from, settled);
  return { category: title, cards, longestTask: tasks.reduce((m, e) => Math.max(m, e.duration), 0), longTasks: tasks.length, settle: Math.max(0, settled - typed) };
}

async function typing(browser, lists) {
  const { page, close } = await open(browser, lists, '/live');
  const nav = (label) => page.locator(`.sidebar .nav-item[data-label="${label}"]`).click();
  try {
    await page.locator('.livetv-ch-card').first().waitFor();
    await nav('Movies');
    await page.locator('.vod-screen .h-row .home-row-card').first().waitFor();
    await nav('Series');
    await page.locator('.vod-screen .h-row .series-row-card').first().waitFor();
    await nav('Search');
    const field = page.locator('.search-bar');
    await field.waitFor();
    await page.waitForTimeout(500);
    const from = await page.evaluate(() => performance.now());
    await page.keyboard.type(QUERY, { delay: KEY_DELAY_MS });
    const typed = await page.evaluate(() => performance.now());
    await page.waitForFunction(
      (q) => {
        const titles = [...document.querySelectorAll('.search-results .poster-title')].map((e) => e.textContent.toLowerCase());
        return titles.length === 60 && titles.every((t) => t.includes(q));
      },
      QUERY,
      { timeout: WAIT_MS, polling: 10 },
    );
    const settled = await page.evaluate(() => performance.now());
    await page.waitForTimeout(300);
    const tasks = await page.evaluate((t0) => window.__bench.longTasks.filter((e) => e.start + e.duration >= t0), from);
    return { longestTask: tasks.reduce((m, e) => Math.max(m, e.duration), 0), longTasks: tasks.length, settle: settled - typed };
  } finally {
    await close();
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
    const large = { channels: channels(200_000), movies: movies(100_000), series: series(30_000) };
    const small = movies(1_000);
    await moviesRows(browser, small);
    const runs = { small: [], large: [], typing: [] };
    for (let r = 0; r < ROUNDS; r++) {
      runs.small.push(await moviesRows(browser, small));
      runs.large.push(await moviesRows(browser, large.movies));
      if (!process.env.MORV_BENCH_VOD_NO_SEARCH) runs.typing.push(await typing(browser, large));
    }
    const pick = (list, key) => median(list.map((x) => x[key]));
    const sAll = pick(runs.small, 'allRows');
    const lAll = pick(runs.large, 'allRows');
    const ratio = lAll / sAll;
    const longestRow = Math.max(...runs.large.map((x) => x.longestTask));
    const second = Math.max(...runs.large.map((x) => x.secondVisit));
    const grids = runs.large.map((x) => x.grid);
    const longestGrid = Math.max(...grids.map((g) => g.longestTask));
    console.log(`Search and Movies, ${ROUNDS} rounds, medians; load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} CPUs:`);
    console.log(
      `  Movies page, every category row drawn after the list arrived: 100,000 movies ${ms(lAll)}, 1,000 movies ${ms(sAll)}, ratio ${ratio.toFixed(2)} (goal <= 3.00) ${ratio <= 3 ? 'OK' : 'MISSED'} (${runs.large[0].rows} and ${runs.small[0].rows} rows); first row ("Trending Now") ${ms(pick(runs.large, 'firstRow'))} and ${ms(pick(runs.small, 'firstRow'))}`,
    );
    const smallLongest = Math.max(...runs.small.map((x) => x.longestTask));
    console.log(`    longest task until every row is drawn (100,000): ${longestRow > 0 ? ms(longestRow) : 'none over 50 ms'} (goal <= 100 ms) ${longestRow <= 100 ? 'OK' : 'MISSED'}; 1,000 movies: ${smallLongest > 0 ? ms(smallLongest) : 'none over 50 ms'}`);
    console.log(`  second visit, click on "Movies" to every row drawn (100,000, worst of ${ROUNDS}): ${ms(second)} (goal <= 500 ms) ${second <= 500 ? 'OK' : 'MISSED'}; 1,000: ${ms(pick(runs.small, 'secondVisit'))}`);
    const smallGrid = Math.max(...runs.small.map((x) => x.grid.longestTask));
    console.log(
      `  category "${grids[0].category}" (100,000), typing "${GRID_QUERY}" at ${GRID_KEY_DELAY_MS} ms a key: longest task ${longestGrid > 0 ? ms(longestGrid) : 'none over 50 ms'} (goal <= 50 ms) ${longestGrid <= 50 ? 'OK' : 'MISSED'}; long tasks per run ${grids.map((g) => g.longTasks).join(', ')}; grid settled ${ms(median(grids.map((g) => g.settle)))} after the last key (${grids[0].cards} cards drawn); 1,000 movies: longest task ${smallGrid > 0 ? ms(smallGrid) : 'none over 50 ms'}`,
    );
    if (runs.typing.length === 0) return;
    const longestTyping = Math.max(...runs.typing.map((x) => x.longestTask));
    console.log(
      `  Search over 200,000 channels, 100,000 movies, 30,000 series, typing "${QUERY}" (${KEY_DELAY_MS} ms per key): longest task ${longestTyping > 0 ? ms(longestTyping) : 'none over 50 ms'} (goal <= 50 ms) ${longestTyping <= 50 ? 'OK' : 'MISSED'}; results ${ms(median(runs.typing.map((x) => x.settle)))} after the last key`,
    );
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
