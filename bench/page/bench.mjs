// The Live TV page in headless Chromium with a large catalogue from the fake bridge, against the
// same page with a small one in the same run:
//   - first row: from navigation start to the first channel card in the document (drawn from the
//     playlist's overview ahead of the whole list);
//   - typing: the longest main-thread task (PerformanceObserver "longtask", over 50 ms) while a
//     five-character search is typed into the large list, and the time until the grid shows the
//     final result.
//   - opening a list of a group per channel: the longest main-thread task until the overview's
//     groups are listed, and from the whole list's decoding until a chosen group narrows the
//     grid, the bridge's JSON.parse taken out of the tasks it ran in (that part is the bridge's).
// Goals: the large list's first row within 2 times the small list's; no task over 100 ms while
// typing or, the bridge's decoding aside, while opening the list of a group per channel. The page is the build's ui/dist, served under the program's policy by the page tests'
// server (tests/page/lib) with their fake bridge.
import { randomUUID } from 'node:crypto';
import os from 'node:os';
import { FakeBackend } from '../../tests/page/lib/backend.mjs';
import { startPageServer } from '../../tests/page/lib/server.mjs';
import { benchInitScript, csp, dist, launchChromium, median, ms } from './common.mjs';

const LARGE = Number(process.env.MORV_BENCH_PAGE_LARGE ?? 200_000);
const SMALL = Number(process.env.MORV_BENCH_PAGE_SMALL ?? 1_000);
const ROUNDS = Number(process.env.MORV_BENCH_PAGE_ROUNDS ?? 3);
const QUERY = 'sport';
const KEY_DELAY_MS = 120;
const WAIT_MS = Number(process.env.MORV_BENCH_PAGE_WAIT_MS ?? 120_000);
const CATEGORIES = Number(process.env.MORV_BENCH_PAGE_CATEGORIES ?? 200_000);
// "categories" runs the opening case alone.
const ONLY = process.env.MORV_BENCH_PAGE_ONLY ?? '';

const WORDS = ['News', 'Sports', 'Movies', 'Kids', 'Music', 'Docs', 'Series', 'Cinema', 'Live', 'World'];
const COUNTRIES = ['|US|', '|UK|', '|FR|', '|DE|', '|IT|', '|ES|', '|AR|', '|IN|', 'VIP', 'PPV'];

// Channels shaped like a large M3U provider's: about 400 channels per group, a logo on most.
function catalogue(n) {
  const playlistId = 'pl-bench';
  const groups = Math.max(1, Math.round(n / 400));
  const out = new Array(n);
  for (let i = 0; i < n; i++) {
    const g = i % groups;
    const country = COUNTRIES[g % COUNTRIES.length];
    const word = WORDS[Math.floor(i / 3) % WORDS.length];
    const c = {
      id: randomUUID(),
      name: `${country} ${word} ${i} HD`,
      stream_url: `http://provider.invalid:8080/live/user/pass/${100000 + i}.ts`,
      group_title: `${country} ${WORDS[g % WORDS.length]} ${g}`,
      epg_channel_id: `ch${i}.bench`,
      playlist_id: playlistId,
    };
    if (i % 4 !== 0) c.logo = `http://127.0.0.1:9/logos/${i}.png`;
    out[i] = c;
  }
  return out;
}

// The same channels, each in a group of its own, as some providers list them.
function groupPerChannel(n) {
  return catalogue(n).map((c, i) => ({ ...c, group_title: `${COUNTRIES[i % COUNTRIES.length]} ${WORDS[(i >> 3) % WORDS.length]} ${n - i}` }));
}

const INIT = benchInitScript('.livetv-ch-card');
const INIT_PARSE_ALONE = benchInitScript('.livetv-ch-card', { parseAlone: true });

function fakeProvider(channels) {
  const backend = new FakeBackend({ playlists: [{ id: 'pl-bench', name: 'Bench', type: 'm3u', url: 'http://provider.invalid/list.m3u' }] });
  backend.handle('fetch_live_channels', () => channels);
  // The first screen ahead of the whole list, as the program answers it.
  backend.handle('fetch_live_overview', ({ limit }) => ({
    count: channels.length,
    groups: [...new Set(channels.map((c) => c.group_title ?? null))],
    channels: channels.slice(0, limit),
  }));
  return backend;
}

// Runs fn on Live TV just navigated to, with `backend` answering.
async function onLivePage(browser, backend, fn, init = INIT) {
  const server = await startPageServer({ dist, csp, backend, platform: 'linux' });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    await page.addInitScript(init);
    await page.goto(`${server.url}/live`, { waitUntil: 'commit' });
    return await fn(page);
  } finally {
    await context.close();
    await server.close();
  }
}

// Opens Live TV on a list of a group per channel, in two parts: the first screen from the
// overview (every group listed), then, the whole list let through only after that, until the
// first group chosen narrows the grid to its channel (the list indexed). Answers the longest
// task of each part from the answer's decoding on; the tasks that decoded an answer (text and
// JSON.parse) are the bridge's and are left out, as is the list's transfer between the parts.
async function measureOpening(browser, channels) {
  const groups = new Set(channels.map((c) => c.group_title)).size;
  const backend = fakeProvider(channels);
  const list = backend.hold('fetch_live_channels');
  return onLivePage(browser, backend, async (page) => {
    const settle = () => page.waitForTimeout(300); // long tasks are reported once they end
    await browser.startTracing(page, { categories: ['toplevel', 'devtools.timeline'] });
    await page.waitForFunction(
      (groups) => document.querySelector(`.livetv-cat-panel .category-list[data-count="${groups}"]`) !== null && document.querySelector('.livetv-ch-card') !== null,
      groups,
      { timeout: WAIT_MS, polling: 20 },
    );
    const overview = await page.evaluate(() => performance.now());
    await settle();
    await page.evaluate(() => console.timeStamp('morv-bench-release'));
    list.release();
    const listBytes = JSON.stringify({ ok: channels }).length;
    await page.waitForFunction((bytes) => window.__bench.decodedSize >= bytes, listBytes, { timeout: WAIT_MS, polling: 20 });
    const first = page.locator('.livetv-cat-panel .category-list .livetv-cat-item').first();
    const group = await first.textContent();
    await first.click();
    await page.waitForFunction(
      (group) => {
        const cards = document.querySelectorAll('.livetv-ch-card');
        const active = document.querySelector('.livetv-cat-panel .livetv-cat-item.active');
        return cards.length === 1 && active?.textContent === group && !document.querySelector('.livetv-grid-message');
      },
      group,
      { timeout: WAIT_MS, polling: 20 },
    );
    const open = await page.evaluate(() => performance.now());
    await settle();
    const cpu = pageCpu(JSON.parse((await browser.stopTracing()).toString()).traceEvents);
    const wall = await page.evaluate(
      ({ overview, open }) => {
        const b = window.__bench;
        const decoding = (t) => b.decoding.some(([s, e]) => s <= t.start + t.duration && e >= t.start);
        const longest = (tasks) => tasks.reduce((m, t) => Math.max(m, t.duration), 0);
        const [overviewParse, listParse] = [0, 1].map((k) => [...b.decoding].sort((x, y) => y[1] - y[0] - (x[1] - x[0]))[k]).sort((x, y) => x[0] - y[0]);
        const pageTasks = b.longTasks.filter((t) => t.start <= open && !decoding(t));
        return {
          overview,
          open: open - listParse[1],
          longestTask: longest(b.longTasks.filter((t) => t.start <= open)),
          overviewOwn: longest(pageTasks.filter((t) => t.start >= overviewParse[0] && t.start <= overview)),
          listOwn: longest(pageTasks.filter((t) => t.start >= listParse[0])),
          listParse: listParse[1] - listParse[0],
        };
      },
      { overview, open },
    );
    return { ...wall, ...cpu };
  }, INIT_PARSE_ALONE);
}

// The longest main-thread tasks by their time on the CPU (ms), of the page's own work on the
// overview (from its decoding until the list is let through) and on the list (from its decoding
// on): on a busy machine a task's wall time also counts the time its thread waited for a core.
function pageCpu(events) {
  const stamps = events.filter((e) => e.name === 'TimeStamp' && String(e.args?.data?.message).startsWith('morv-bench-'));
  const main = stamps[0];
  const at = (message, nth = 0) => stamps.filter((e) => e.args.data.message === message)[nth]?.ts ?? Infinity;
  const release = at('morv-bench-release');
  // The overview's decoding is the largest before the release; the list's the largest after it.
  const decoded = stamps.filter((e) => e.args.data.message.startsWith('morv-bench-decoded ')).map((e) => ({ ts: e.ts, size: Number(e.args.data.message.split(' ')[1]) }));
  const largest = (list) => list.reduce((m, d) => (d.size > m.size ? d : m), { ts: Infinity, size: -1 }).ts;
  const overviewAt = largest(decoded.filter((d) => d.ts < release));
  const listAt = largest(decoded.filter((d) => d.ts > release));
  const longest = (from, to) =>
    events.reduce((m, e) => (main && e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.name.endsWith('RunTask') && e.ts > from && e.ts < to ? Math.max(m, (e.tdur ?? e.dur ?? 0) / 1000) : m), 0);
  return { overviewCpu: longest(overviewAt, release), listCpu: longest(listAt, Infinity) };
}

async function openingCase(browser) {
  const channels = groupPerChannel(CATEGORIES);
  await measureOpening(browser, groupPerChannel(1_000));
  const runs = [];
  for (let r = 0; r < ROUNDS; r++) runs.push(await measureOpening(browser, channels));
  const most = (key) => Math.max(...runs.map((x) => x[key]));
  const each = (key) => runs.map((x) => ms(x[key])).join(', ');
  const goal = (x) => `(goal <= 100 ms) ${x <= 100 ? 'OK' : 'MISSED'}`;
  console.log(`Live TV opening ${CATEGORIES} channels in a group each, ${ROUNDS} rounds; load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} CPUs:`);
  console.log(`  first screen from the overview, every group listed: longest task ${ms(most('overviewOwn'))} ${goal(most('overviewOwn'))} (per run: ${each('overviewOwn')}); at ${ms(median(runs.map((x) => x.overview)))} after navigation`);
  console.log(`  the whole list, decoded until a chosen group narrows the grid: longest task ${ms(most('listOwn'))} ${goal(most('listOwn'))} (per run: ${each('listOwn')}); usable ${ms(median(runs.map((x) => x.open)))} after its decoding`);
  console.log(`  the same by time on the CPU (trace): overview ${ms(most('overviewCpu'))} ${goal(most('overviewCpu'))} (per run: ${each('overviewCpu')}); list ${ms(most('listCpu'))} ${goal(most('listCpu'))} (per run: ${each('listCpu')})`);
  console.log(`  (the bridge's, left out above: JSON.parse of the list ${ms(most('listParse'))}; the longest task of all, the bridge's included: ${ms(most('longestTask'))})`);
}

async function measure(browser, channels, withTyping) {
  return onLivePage(browser, fakeProvider(channels), async (page) => {
    await page.waitForFunction(() => window.__bench.firstRow !== null, null, { timeout: WAIT_MS, polling: 20 });
    const firstRow = await page.evaluate(() => window.__bench.firstRow);
    // The channel list in the page's hands: the largest answer of the bridge, decoded.
    const listBytes = JSON.stringify({ ok: channels }).length;
    await page.waitForFunction((bytes) => window.__bench.decodedSize >= bytes, listBytes, { timeout: WAIT_MS, polling: 20 });
    const arrived = await page.evaluate(() => window.__bench.decoded);
    const result = { firstRow, arrived };
    if (withTyping) {
      const search = page.locator('.livetv-search');
      await search.focus();
      await page.waitForTimeout(500);
      const from = await page.evaluate(() => performance.now());
      await page.keyboard.type(QUERY, { delay: KEY_DELAY_MS });
      const typed = await page.evaluate(() => performance.now());
      // Settled when every drawn card matches the whole query.
      await page.waitForFunction(
        (q) => {
          const names = [...document.querySelectorAll('.livetv-ch-card .livetv-ch-name')].map((e) => e.textContent.toLowerCase());
          return names.length > 0 && names.every((n) => n.includes(q));
        },
        QUERY,
        { timeout: WAIT_MS, polling: 10 },
      );
      const settled = await page.evaluate(() => performance.now());
      await page.waitForTimeout(300);
      const tasks = await page.evaluate((t0) => window.__bench.longTasks.filter((e) => e.start + e.duration >= t0), from);
      result.longestTask = tasks.reduce((m, e) => Math.max(m, e.duration), 0);
      result.longTasks = tasks.length;
      result.settleAfterLastKey = settled - typed;
    }
    return result;
  });
}

async function main() {
  const browser = await launchChromium();
  try {
    if (ONLY === 'categories') {
      await openingCase(browser);
      return;
    }
    const small = catalogue(SMALL);
    const large = catalogue(LARGE);
    const runs = { small: [], large: [] };
    // Warm-up (first launch costs), then alternating rounds.
    await measure(browser, small, false);
    for (let r = 0; r < ROUNDS; r++) {
      runs.small.push(await measure(browser, small, true));
      runs.large.push(await measure(browser, large, true));
    }
    const pick = (list, key) => median(list.map((x) => x[key]));
    const sFirst = pick(runs.small, 'firstRow');
    const lFirst = pick(runs.large, 'firstRow');
    const sPage = pick(runs.small.map((x) => ({ v: x.firstRow - x.arrived })), 'v');
    const lPage = pick(runs.large.map((x) => ({ v: x.firstRow - x.arrived })), 'v');
    const longest = Math.max(...runs.large.map((x) => x.longestTask));
    const ratio = lFirst / sFirst;
    console.log(`Live TV page, ${ROUNDS} rounds, medians (large ${LARGE} channels, small ${SMALL}); load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} CPUs:`);
    console.log(`  first row after navigation: large ${ms(lFirst)}, small ${ms(sFirst)}, ratio ${ratio.toFixed(2)} (goal <= 2.00) ${ratio <= 2 ? 'OK' : 'MISSED'}`);
    console.log(`    the channel list decoded in the page (bridge transfer and JSON): large ${ms(pick(runs.large, 'arrived'))}, small ${ms(pick(runs.small, 'arrived'))}`);
    // The first row comes from the overview, ahead of the whole list, where the list is large.
    console.log(`    the first row against the decoded whole list: large ${ms(lPage)}, small ${ms(sPage)} (negative: ahead of it)`);
    console.log(
      `  typing "${QUERY}" (${KEY_DELAY_MS} ms per key) into the large list: longest task ${longest > 0 ? ms(longest) : 'none over 50 ms'} (goal <= 100 ms) ${longest <= 100 ? 'OK' : 'MISSED'}; ` +
        `grid settled ${ms(pick(runs.large, 'settleAfterLastKey'))} after the last key (small list: ${ms(pick(runs.small, 'settleAfterLastKey'))}, longest task ${ms(Math.max(...runs.small.map((x) => x.longestTask)))})`,
    );
    await openingCase(browser);
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
