// The guide page in headless Chromium with a large guide from the fake bridge, against the same
// page with a small one in the same run:
//   - first row: from the moment the guide's answer is decoded in the page to the first grid row
//     that shows programme blocks;
//   - scrolling: the longest main-thread task (PerformanceObserver "longtask", over 50 ms) while
//     the rows area is scrolled from the first channel to the last, a screenful per frame; and
//     the same tasks by their time on the CPU, from a trace of the scroll, since on a shared
//     machine a task's wall time also holds the time its thread waited for a core.
//   - frames: 100 rows scrolled one row per frame and ten rows per frame, in the guide and then,
//     in the same page (the guide still held), in Live TV's grid with the same channels: the
//     median and the longest gap between animation frames, and the longest garbage-collection
//     pause of the guide's scroll (from a trace);
//   - memory: the page's script heap and array buffers after a full collection, with the guide
//     held, against the size of the guide's answer.
// Goals: the large guide's first row within 2 times the small one's; no task over 50 ms while
// scrolling a screenful per frame; scrolling by rows: the guide's median frame within 1.5 times
// Live TV's, no frame over 100 ms, no collection pause over 50 ms. The page is the build's
// ui/dist, served under the program's policy by the page tests' server (tests/page/lib) with their
// fake bridge.
import os from 'node:os';
import { FakeBackend } from '../../tests/page/lib/backend.mjs';
import { startPageServer } from '../../tests/page/lib/server.mjs';
// The browser driver and the page's setup are the Live TV page benchmark's (bench/page).
import { benchInitScript, csp, dist, launchChromium, median } from '../page/common.mjs';
import { catalogue, guide } from './data.mjs';
import { BY_ROWS, GUIDE_ROW_PX, LIVE_ROW_PX, MODES, SCROLL, SCROLL_ROWS } from './scroll.mjs';

const LARGE_CHANNELS = Number(process.env.MORV_BENCH_GUIDE_LARGE ?? 20_000);
const SMALL_CHANNELS = Number(process.env.MORV_BENCH_GUIDE_SMALL ?? 1_000);
const PER_CHANNEL = Number(process.env.MORV_BENCH_GUIDE_PER_CHANNEL ?? 50);
const ROUNDS = Number(process.env.MORV_BENCH_GUIDE_ROUNDS ?? 3);
const WAIT_MS = Number(process.env.MORV_BENCH_GUIDE_WAIT_MS ?? 180_000);
const GUIDE_URL = 'http://provider.invalid/xmltv.php?username=u&password=p';

// The first grid row that shows a programme block.
const INIT = benchInitScript('.epg-row .epg-program');

// Scrolls an area in each mode, traced; answers per mode the frame gaps and the longest
// collection pause on the page's main thread.
async function framesOf(browser, page, selector, rowPx) {
  const out = {};
  for (const mode of MODES) {
    await page.waitForTimeout(500);
    await browser.startTracing(page, { categories: ['devtools.timeline', 'v8', 'disabled-by-default-v8.gc'] });
    const r = await page.evaluate(`${BY_ROWS}(${JSON.stringify({ selector, rowPx, perFrame: mode.perFrame, rows: SCROLL_ROWS })})`);
    const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
    out[mode.name] = { gaps: r.gaps, gc: longestGc(events) };
  }
  return out;
}

// The longest collection pause on the renderer's main thread (ms).
function longestGc(events) {
  const main = events.find((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  let longest = 0;
  for (const e of events) {
    if (!main || e.pid !== main.pid || e.tid !== main.tid || e.ph !== 'X') continue;
    if (e.name === 'MinorGC' || e.name === 'MajorGC' || e.name === 'V8.GCScavenger' || e.name === 'V8.GCFinalizeMC' || e.name === 'V8.GCIncrementalMarkingFinalize') longest = Math.max(longest, (e.dur ?? 0) / 1000);
  }
  return longest;
}

async function measure(browser, channels, programmes) {
  const backend = new FakeBackend({
    playlists: [{ id: 'pl-bench', name: 'Bench', type: 'm3u', url: 'http://provider.invalid/list.m3u' }],
    epgSources: [{ id: 'src-bench', name: 'Bench guide', url: GUIDE_URL }],
  });
  backend.handle('fetch_live_channels', () => channels);
  backend.handle('fetch_epg', () => programmes);
  backend.handle('fetch_live_overview', ({ limit }) => ({
    count: channels.length,
    groups: [...new Set(channels.map((c) => c.group_title ?? null))],
    channels: channels.slice(0, limit),
  }));
  const server = await startPageServer({ dist, csp, backend, platform: 'linux' });
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    await page.addInitScript(INIT);
    await page.goto(`${server.url}/epg`, { waitUntil: 'commit' });
    await page.waitForFunction(() => window.__bench.firstRow !== null, null, { timeout: WAIT_MS, polling: 20 });
    const { firstRow, decoded } = await page.evaluate(() => window.__bench);
    // Let the page settle (the splash, the name index built in the background) before scrolling.
    await page.waitForFunction(() => !document.querySelector('.splash-overlay'), null, { timeout: WAIT_MS, polling: 100 });
    await page.waitForTimeout(1000);
    // The scroll is also traced, for each task's time on the CPU: on a busy machine a task's wall
    // time also counts the time the thread waited for a core.
    await browser.startTracing(page, { categories: ['toplevel'] });
    const scroll = await page.evaluate(SCROLL);
    const cpu = longestCpuTask(JSON.parse((await browser.stopTracing()).toString()).traceEvents);
    await page.waitForTimeout(300);
    const tasks = await page.evaluate((t0) => window.__bench.longTasks.filter((e) => e.start + e.duration >= t0), scroll.from);
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    // The script heap and the typed arrays' backing stores, which lie outside it.
    const usage = await cdp.send('Runtime.getHeapUsage');
    const heap = usage.usedSize + (usage.backingStorageSize ?? 0);
    const buffers = usage.backingStorageSize ?? 0;
    const guideFrames = await framesOf(browser, page, '.epg-rows-area', GUIDE_ROW_PX);
    // Live TV with the same channels, reached inside the page so the guide stays held.
    await page.click('.sidebar a.nav-item[href="/live"]');
    await page.waitForFunction((rows) => document.querySelector('.livetv-channel-grid')?.dataset.rows === String(rows), Math.ceil(channels.length / 2), { timeout: WAIT_MS, polling: 50 });
    await page.waitForTimeout(1000);
    const liveFrames = await framesOf(browser, page, '.livetv-channel-scroll', LIVE_ROW_PX);
    return {
      heap,
      buffers,
      guideFrames,
      liveFrames,
      firstRow: firstRow - decoded,
      decoded,
      scrollFrames: scroll.frames,
      scrollMs: scroll.ms,
      lastRowDrawn: scroll.last,
      longestTask: tasks.reduce((m, e) => Math.max(m, e.duration), 0),
      longestCpuTask: cpu.longestCpu,
      cpuTasksOver50: cpu.over50,
      longTasks: tasks.length,
    };
  } finally {
    await context.close();
    await server.close();
  }
}

// The page's main thread in a trace, and its longest task by thread time (ms).
function longestCpuTask(events) {
  const main = events.find((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  let longestCpu = 0;
  let over50 = 0;
  for (const e of events) {
    if (!main || e.pid !== main.pid || e.tid !== main.tid || e.ph !== 'X' || !e.name.endsWith('RunTask')) continue;
    const cpu = (e.tdur ?? e.dur ?? 0) / 1000;
    longestCpu = Math.max(longestCpu, cpu);
    if (cpu > 50) over50++;
  }
  return { longestCpu, over50 };
}

const ms = (x) => `${x.toFixed(0)} ms`;
const mb = (bytes) => `${(bytes / 1e6).toFixed(0)} MB`;

async function main() {
  const browser = await launchChromium();
  try {
    const now = Date.now();
    const smallChannels = catalogue(SMALL_CHANNELS);
    const largeChannels = catalogue(LARGE_CHANNELS);
    const small = guide(smallChannels, now, PER_CHANNEL);
    const large = guide(largeChannels, now, PER_CHANNEL);
    const runs = { small: [], large: [] };
    await measure(browser, smallChannels, small);
    for (let r = 0; r < ROUNDS; r++) {
      runs.small.push(await measure(browser, smallChannels, small));
      runs.large.push(await measure(browser, largeChannels, large));
    }
    const pick = (list, key) => median(list.map((x) => x[key]));
    const sFirst = pick(runs.small, 'firstRow');
    const lFirst = pick(runs.large, 'firstRow');
    const ratio = lFirst / sFirst;
    const longest = Math.max(...runs.large.map((x) => x.longestTask));
    const longestCpu = Math.max(...runs.large.map((x) => x.longestCpuTask));
    const cpuOver = Math.max(...runs.large.map((x) => x.cpuTasksOver50));
    const smallLongest = Math.max(...runs.small.map((x) => x.longestTask));
    console.log(
      `Guide page, ${ROUNDS} rounds, medians (large ${LARGE_CHANNELS} channels and ${large.length} programmes, small ${SMALL_CHANNELS} and ${small.length}); ` +
        `load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} CPUs:`,
    );
    console.log(`  first grid row after the guide is decoded in the page: large ${ms(lFirst)}, small ${ms(sFirst)}, ratio ${ratio.toFixed(2)} (goal <= 2.00) ${ratio <= 2 ? 'OK' : 'MISSED'}`);
    console.log(`    the guide decoded in the page (bridge transfer and JSON): large ${ms(pick(runs.large, 'decoded'))}, small ${ms(pick(runs.small, 'decoded'))} after navigation`);
    console.log(
      `  scrolling the grid top to bottom, a screenful per frame: longest task ${longest > 0 ? ms(longest) : 'none over 50 ms'} (goal <= 50 ms) ${longest <= 50 ? 'OK' : 'MISSED'}; ` +
        `large ${pick(runs.large, 'scrollFrames')} frames in ${ms(pick(runs.large, 'scrollMs'))}, small ${pick(runs.small, 'scrollFrames')} frames in ${ms(pick(runs.small, 'scrollMs'))} ` +
        `(longest task ${smallLongest > 0 ? ms(smallLongest) : 'none over 50 ms'}); last row drawn: ${runs.large.every((x) => x.lastRowDrawn) && runs.small.every((x) => x.lastRowDrawn) ? 'yes' : 'NO'}`,
    );
    console.log(
      `    the same tasks by their time on the CPU (trace): longest ${ms(longestCpu)}, ${cpuOver} over 50 ms (goal <= 50 ms) ${longestCpu <= 50 ? 'OK' : 'MISSED'}; ` +
        `small ${ms(Math.max(...runs.small.map((x) => x.longestCpuTask)))}`,
    );
    const answerBytes = JSON.stringify({ ok: large }).length;
    const smallBytes = JSON.stringify({ ok: small }).length;
    console.log(
      `  page memory (script heap and array buffers after a full collection, the guide held): large ${mb(pick(runs.large, 'heap'))} (${mb(pick(runs.large, 'buffers'))} of it array buffers) against an answer of ${mb(answerBytes)} (${(pick(runs.large, 'heap') / answerBytes).toFixed(2)}x); ` +
        `small ${mb(pick(runs.small, 'heap'))} against ${mb(smallBytes)}`,
    );
    for (const mode of MODES) {
      for (const [label, list] of [['large', runs.large], ['small', runs.small]]) {
        const g = list.map((x) => x.guideFrames[mode.name]);
        const l = list.map((x) => x.liveFrames[mode.name]);
        const gMedian = median(g.map((x) => median(x.gaps)));
        const lMedian = median(l.map((x) => median(x.gaps)));
        const gMax = Math.max(...g.map((x) => Math.max(...x.gaps)));
        const lMax = Math.max(...l.map((x) => Math.max(...x.gaps)));
        const gc = Math.max(...g.map((x) => x.gc));
        const ratio = gMedian / lMedian;
        const goals = label === 'large' ? ` (goals: ratio <= 1.50 ${ratio <= 1.5 ? 'OK' : 'MISSED'}, longest <= 100 ms ${gMax <= 100 ? 'OK' : 'MISSED'}, collection <= 50 ms ${gc <= 50 ? 'OK' : 'MISSED'})` : '';
        console.log(
          `  ${SCROLL_ROWS} rows ${mode.name}, ${label}: guide median frame ${gMedian.toFixed(1)} ms, longest ${ms(gMax)}, longest collection ${gc.toFixed(1)} ms; ` +
            `Live TV's grid median ${lMedian.toFixed(1)} ms, longest ${ms(lMax)}; ratio ${ratio.toFixed(2)}${goals}`,
        );
      }
    }
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
