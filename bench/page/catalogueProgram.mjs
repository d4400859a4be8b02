// The category-row pages (Home, Movies) in the real program: what bench/home/program.mjs and
// bench/vod/program.mjs share. A catalogue reaches the page from a fake Xtream panel on 127.0.0.1
// through the real backend and bridge; the page is opened by a click in the sidebar from
// Settings, which holds no catalogue, in a fresh document.
//
// The bridge reads answers in its own script world, out of a page script's sight: the page marks
// "<command> asked" and "<command> decoded" around the call, and the figures count from those.
import os from 'node:os';
import { benchFolder, programBinary, runBench, sleep, startDisplay, WebView } from './program.mjs';
import { startPanel } from './xtreamPanel.mjs';

// In the page: the rows drawn (`.h-row` holding a card) with the time of each change of their
// number, and every stretch over 50 ms in which a chain of 4 ms timers did not run (WebKitGTK
// reports no long tasks), as [end, length].
const WATCH = `
  const rows = { changes: [], count: 0 };
  window.__rows = rows;
  const count = () => {
    let n = 0;
    for (const r of document.querySelectorAll('.h-row')) if (r.querySelector('.home-row-card')) n++;
    return n;
  };
  const observer = new MutationObserver(() => {
    const n = count();
    if (n !== rows.count) {
      rows.count = n;
      rows.changes.push([performance.now(), n]);
    }
  });
  observer.observe(document.body, { childList: true, subtree: true });
  const stalls = [];
  let last = performance.now(), on = true;
  const tick = () => {
    if (!on) return;
    const now = performance.now();
    if (now - last > 50) stalls.push([now, now - last]);
    last = now;
    setTimeout(tick, 4);
  };
  setTimeout(tick, 4);
`;

// From a click on the sidebar entry args[0] until more than one row is drawn and their number has
// not changed for 1.5 s; then the marks of the command args[1].
const ROWS = `
  ${WATCH}
  const click = performance.now();
  document.querySelector('.sidebar .nav-item[data-label="' + args[0] + '"]').click();
  const wait = () => new Promise((r) => setTimeout(r, 50));
  for (;;) {
    await wait();
    const lastChange = rows.changes[rows.changes.length - 1];
    if (rows.count > 1 && lastChange && performance.now() - lastChange[0] > 1500) break;
    if (performance.now() - click > 600000) break;
  }
  on = false;
  observer.disconnect();
  const mark = (name) => {
    const e = performance.getEntriesByName(name);
    return e.length > 0 ? e[e.length - 1].startTime : null;
  };
  const allRows = rows.changes.length > 0 ? rows.changes[rows.changes.length - 1][0] : null;
  return { click, asked: mark(args[1] + ' asked'), decoded: mark(args[1] + ' decoded'), firstRow: rows.changes.length > 0 ? rows.changes[0][0] : null, allRows, rows: rows.count, stalls };
`;

// Leaves for Search, comes back by a click on args[0], and answers the time from that click to
// args[1] rows drawn again.
const SECOND_VISIT = `
  const wait = () => new Promise((r) => setTimeout(r, 20));
  const until = async (f) => {
    const t0 = performance.now();
    while (!f()) {
      if (performance.now() - t0 > 60000) throw new Error('the page did not come back');
      await wait();
    }
  };
  const count = () => {
    let n = 0;
    for (const r of document.querySelectorAll('.h-row')) if (r.querySelector('.home-row-card')) n++;
    return n;
  };
  document.querySelector('.sidebar .nav-item[data-label="Search"]').click();
  await until(() => document.querySelector('.search-bar') && count() === 0);
  await new Promise((r) => setTimeout(r, 300));
  const click = performance.now();
  document.querySelector('.sidebar .nav-item[data-label="' + args[0] + '"]').click();
  await until(() => count() >= args[1]);
  return performance.now() - click;
`;

// Replaces the stored playlists by the panel at `url`.
async function usePanel(view, name, url) {
  for (const p of await view.invokeValue('list_playlists')) await view.invoke('remove_playlist', { id: p.id });
  await view.invoke('add_xtream_playlist', { name, url, username: 'bench', password: 'bench' });
}

// One measure of the page behind the sidebar entry `label`, whose list comes from `cmd`.
async function measureRows(view, { label, cmd }) {
  await view.reload('/settings');
  await sleep(500);
  const r = await view.runLong(ROWS, [label, cmd]);
  if (r.allRows === null || r.rows < 2) throw new Error(`${label}: the category rows were not drawn`);
  // Without the marks (a build before them), the figures count from the click.
  const from = r.decoded ?? r.click;
  return {
    marked: r.decoded !== null,
    decoding: r.decoded === null ? NaN : r.decoded - r.asked,
    decoded: from - r.click,
    allRows: r.allRows - from,
    firstRow: r.firstRow - from,
    rows: r.rows,
    longestTask: r.stalls.filter(([end]) => end > from && end <= r.allRows + 50).reduce((m, [, len]) => Math.max(m, len), 0),
    secondVisit: await view.runLong(SECOND_VISIT, [label, r.rows]),
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => (Number.isFinite(x) ? `${x.toFixed(0)} ms` : 'n/a');

// The figures of `runs` ({ small: [...], large: [...] } of measureRows), as lines.
function rowsReport(title, cmd, runs, rounds, taskNote) {
  const pick = (list, key) => median(list.map((x) => x[key]));
  const s = pick(runs.small, 'allRows');
  const l = pick(runs.large, 'allRows');
  const ratio = l / s;
  const marked = runs.large.every((x) => x.marked) && runs.small.every((x) => x.marked);
  const longest = Math.max(...runs.large.map((x) => x.longestTask));
  const smallLongest = Math.max(...runs.small.map((x) => x.longestTask));
  const second = Math.max(...runs.large.map((x) => x.secondVisit));
  return [
    `${title}, ${rounds} rounds, medians; load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} CPUs:`,
    `  every category row drawn after ${marked ? 'the list was decoded in the page' : 'the click (the page marks no decoded list)'}: large ${ms(l)}, small ${ms(s)}, ratio ${ratio.toFixed(2)} (goal <= 3.00) ${ratio <= 3 ? 'OK' : 'MISSED'} (large: ${runs.large[0].rows} rows, small: ${runs.small[0].rows})`,
    `    the list decoded in the page (${cmd} asked to decoded: the panel's answer, the backend's mapping, the bridge and JSON): large ${ms(pick(runs.large, 'decoding'))}, small ${ms(pick(runs.small, 'decoding'))}; from the click: large ${ms(pick(runs.large, 'decoded'))}, small ${ms(pick(runs.small, 'decoded'))}`,
    `    the first row ("Trending Now", before any grouping): large ${ms(pick(runs.large, 'firstRow'))}, small ${ms(pick(runs.small, 'firstRow'))}`,
    `  longest task until every row is drawn (large; a chain of 4 ms timers${taskNote}): ${longest > 0 ? ms(longest) : 'none over 50 ms'} (goal <= 100 ms) ${longest <= 100 ? 'OK' : 'MISSED'}; small: ${smallLongest > 0 ? ms(smallLongest) : 'none over 50 ms'}`,
    `  second visit, click to every row drawn (large, worst of ${rounds}): ${ms(second)} (goal <= 500 ms) ${second <= 500 ? 'OK' : 'MISSED'}; small ${ms(pick(runs.small, 'secondVisit'))}`,
  ];
}

// The benchmark of the page behind the sidebar entry `label`: the catalogues `small` and `large`
// ({ movies, series } in the page's form) in turn, `rounds` times, after one unmeasured visit;
// prints the figures under `title`, `taskNote` beside the longest task.
export function runRowsBench({ label, title, small, large, rounds, taskNote = '' }) {
  runBench(async () => {
    const binary = programBinary();
    if (!binary) {
      console.log('skipped: no desktop program (MORV_PROGRAM, build-bench/bin or build/bin)');
      return;
    }
    const panel = await startPanel({ small, large });
    const view = await WebView.start(await startDisplay(), { work: benchFolder('morv-bench-rows-program-'), binary });
    try {
      const runs = { small: [], large: [] };
      const measure = async (size) => {
        await usePanel(view, `Bench ${size}`, `${panel.url}/${size}`);
        return measureRows(view, { label, cmd: 'fetch_vod' });
      };
      await measure('small');
      for (let r = 0; r < rounds; r++) {
        runs.small.push(await measure('small'));
        runs.large.push(await measure('large'));
      }
      for (const line of rowsReport(title, 'fetch_vod', runs, rounds, taskNote)) console.log(line);
    } finally {
      await view.close();
      panel.close();
    }
  });
}
