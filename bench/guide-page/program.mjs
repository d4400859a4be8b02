// The guide page in the real program (WebKitGTK under Xvfb, through WebKitWebDriver), with the
// channels and the guide of bench.mjs served by a provider on 127.0.0.1 as an M3U list and an
// XMLTV document, so they reach the page through the real backend and bridge. Three sizes in one
// run: small (1,000 channels with 50,000 programmes), medium (5,000 with 200,000) and large
// (20,000 with 1,000,000):
//   - first row: from the moment the guide's answer is decoded in the page (its last slice read)
//     to the first grid row that shows programme blocks; and the decoding itself, from the click on
//     the guide to that moment (the backend's guide cache warm after the first visit);
//   - scrolling a screenful per frame from the first channel to the last: the longest task (the
//     longest stretch in which a chain of 4 ms timers did not run; WebKitGTK reports no long
//     tasks) and the longest gap between frames;
//   - 100 rows scrolled one and ten rows per frame in the guide and then, in the same document
//     (the guide still held), in Live TV's grid with the same channels: median and longest gap
//     between animation frames.
// Goals: each size's first row within 2 times the small one's; rows per frame: the guide's median
// within 1.5 times Live TV's and no frame over 100 ms; a screenful per frame: no task over 200 ms.
// Printed beside the figures of bench.mjs when bench/guide-page/run runs both.
// MORV_BENCH_GUIDE_SIZES=small,medium picks sizes (the first row's ratio is to the first picked);
// MORV_BENCH_GUIDE_BEFORE=<program> measures an earlier build beside this one, round by round;
// MORV_BENCH_GUIDE_PROFILE=1 adds the web process's CPU per frame with parts of the guide hidden.
import os from 'node:os';
import path from 'node:path';
import { benchFolder, FRAME_WATCH, median, programBinary, sleep, runBench, startDisplay, startHost, WebView } from '../page/program.mjs';
import { catalogue, guide, writeM3u, writeXmltv } from './data.mjs';
import { BY_ROWS, GUIDE_ROW_PX, LIVE_ROW_PX, MODES, SCROLL, SCROLL_ROWS } from './scroll.mjs';

const ROUNDS = Number(process.env.MORV_BENCH_GUIDE_ROUNDS ?? 3);
const SIZES = [
  { label: 'small', channels: 1_000, perChannel: 50 },
  { label: 'medium', channels: Number(process.env.MORV_BENCH_GUIDE_MEDIUM ?? 5_000), perChannel: 40 },
  { label: 'large', channels: Number(process.env.MORV_BENCH_GUIDE_LARGE ?? 20_000), perChannel: 50 },
].filter((s) => !process.env.MORV_BENCH_GUIDE_SIZES || process.env.MORV_BENCH_GUIDE_SIZES.split(',').includes(s.label));

// In the page: from a click on the guide to its first grid row with programme blocks, and when
// the guide's answer was decoded (the last programme slice the bridge read before that row).
const FIRST_ROW = `
  const parse = JSON.parse;
  let decoded = null;
  JSON.parse = function (text, reviver) {
    const v = parse.call(JSON, text, reviver);
    if (Array.isArray(v) && v.length > 0 && v[0] && typeof v[0] === 'object' && 'channel_id' in v[0]) decoded = performance.now();
    return v;
  };
  return await new Promise((resolve) => {
    // The page marks the moment it decoded the guide (the bridge's own JSON is out of sight).
    const marked = (name) => {
      const e = performance.getEntriesByName(name).filter((m) => m.startTime >= click);
      return e.length > 0 ? e[e.length - 1].startTime : null;
    };
    const finish = (value) => {
      JSON.parse = parse;
      observer.disconnect();
      resolve({ ...value, decoded: marked('fetch_epg decoded') ?? value.decoded, grouped: marked('fetch_epg grouped'), channels: marked('fetch_live_channels decoded') });
    };
    const observer = new MutationObserver(() => {
      if (document.querySelector('.epg-row .epg-program')) finish({ click, decoded, firstRow: performance.now() });
    });
    observer.observe(document.body, { childList: true, subtree: true });
    const click = performance.now();
    document.querySelector('.nav-item[data-label="EPG Guide"]').click();
    setTimeout(() => finish({ click, decoded, firstRow: null }), 600000);
  });
`;

// A promise-valued page script (scroll.mjs) run with the frame watch on: its value with the
// longest task and frame gap meanwhile.
const WATCHED = (script, arg) => `
  ${FRAME_WATCH}
  const value = await (${script})${arg === undefined ? '' : `(${JSON.stringify(arg)})`};
  const f = window.__frames;
  f.on = false;
  return { value, longest: f.longest, frameGap: f.frameGap };
`;

// The frames of scrolling `selector` by rows in each of `modes`, with the web process's CPU time
// per frame meanwhile.
async function framesOf(view, selector, rowPx, modes = MODES) {
  const out = {};
  for (const mode of modes) {
    await sleep(500);
    const cpu = view.webProcessCpuMs();
    const r = await view.runLong(WATCHED(BY_ROWS, { selector, rowPx, perFrame: mode.perFrame, rows: SCROLL_ROWS }));
    out[mode.name] = { gaps: r.value.gaps, longest: r.longest, cpu: (view.webProcessCpuMs() - cpu) / r.value.gaps.length };
  }
  return out;
}

// MORV_BENCH_GUIDE_PROFILE=1: the guide scrolled one row per frame again with a part of it taken
// away by a style rule, so the web process's CPU per frame shows what each part costs.
const PROFILE = process.env.MORV_BENCH_GUIDE_PROFILE === '1';
const WITHOUT = [
  { name: 'channel column hidden', css: '.epg-channel-col { display: none !important; }' },
  { name: 'channel cells hidden', css: '.epg-channel-cell { visibility: hidden !important; }' },
  { name: 'programme blocks hidden', css: '.epg-program { visibility: hidden !important; }' },
];

async function profile(view) {
  const out = {};
  for (const w of WITHOUT) {
    await view.execute("const s = document.createElement('style'); s.id = 'bench-without'; s.textContent = arguments[0]; document.head.append(s); return true;", [w.css]);
    out[w.name] = (await framesOf(view, '.epg-rows-area', GUIDE_ROW_PX, MODES.slice(0, 1)))[MODES[0].name];
    await view.execute("document.getElementById('bench-without').remove(); return true;");
  }
  return out;
}

async function useSources(view, size) {
  for (const p of await view.invokeValue('list_playlists')) await view.invoke('remove_playlist', { id: p.id });
  for (const s of await view.invokeValue('list_epg_sources')) await view.invoke('remove_epg_source', { id: s.id });
  await view.invoke('add_m3u_playlist', { name: `Bench ${size.label}`, url: size.m3uUrl });
  await view.invoke('add_epg_source', { name: `Bench ${size.label}`, url: size.guideUrl });
}

// One visit of the guide at `size`; `warm`: only until its first row (the unmeasured visit).
async function measure(view, size, warm = false) {
  await useSources(view, size);
  await view.reload('/');
  await sleep(500);
  const first = await view.runLong(FIRST_ROW);
  if (first.firstRow === null) throw new Error(`${size.label}: no grid row drawn`);
  if (warm) return null;
  await view.waitFor("return !document.querySelector('.splash-overlay');");
  await sleep(1000);
  const scroll = await view.runLong(WATCHED(SCROLL));
  const guideFrames = await framesOf(view, '.epg-rows-area', GUIDE_ROW_PX);
  const without = PROFILE ? await profile(view) : null;
  await view.execute('document.querySelector(\'.nav-item[data-label="Live TV"]\').click(); return true;');
  await view.waitFor(`return document.querySelector('.livetv-channel-grid')?.dataset.rows === '${Math.ceil(size.channels / 2)}';`);
  await sleep(1000);
  const liveFrames = await framesOf(view, '.livetv-channel-scroll', LIVE_ROW_PX);
  return {
    // Without the page's mark (a build before it) the bridge's decoding is out of a page
    // script's sight, and the first row counts from the click.
    firstRow: first.firstRow - (first.decoded ?? first.click),
    fromClick: first.decoded === null,
    // The same for every size, so the ratio below never sets a wait from the click against one
    // from the decoding.
    clickToRow: first.firstRow - first.click,
    decoded: first.decoded === null ? NaN : first.decoded - first.click,
    // Where the wait after the decoding goes: grouping the programmes by channel, and the
    // channel list (its own answer) arriving.
    grouping: first.grouped === null || first.decoded === null ? NaN : first.grouped - first.decoded,
    channelsDecoded: first.channels === null ? NaN : first.channels - first.click,
    scrollFrames: scroll.value.frames,
    scrollMs: scroll.value.ms,
    lastRowDrawn: scroll.value.last,
    longestTask: scroll.longest,
    scrollFrameGap: scroll.frameGap,
    guideFrames,
    liveFrames,
    without,
  };
}

const ms = (x) => `${x.toFixed(0)} ms`;

// The figures of one size, as lines; `small` is the small size's runs, for the first row's ratio.
function report(size, runs, small) {
  const pick = (list, key) => median(list.map((x) => x[key]));
  const lines = [];
  const first = pick(runs, 'firstRow');
  const ratio = first / pick(small, 'firstRow');
  lines.push(
    `  first grid row after ${runs.some((x) => x.fromClick) ? 'the click on the guide (the decoded moment not visible)' : 'the guide is decoded in the page'}: ${ms(first)}` +
      (runs === small ? '' : `, ${ratio.toFixed(2)} times the small guide's (goal <= 2.00) ${ratio <= 2 ? 'OK' : 'MISSED'}`),
  );
  const fromClick = pick(runs, 'clickToRow');
  const clickRatio = fromClick / pick(small, 'clickToRow');
  lines.push(`    first grid row after the click on the guide: ${ms(fromClick)}` + (runs === small ? '' : `, ${clickRatio.toFixed(2)} times the small guide's`));
  if (runs.every((x) => !x.fromClick)) lines.push(`    the guide decoded in the page (click to its last slice read, the backend's cache warm after the first visit): ${ms(pick(runs, 'decoded'))}`);
  if (runs.every((x) => Number.isFinite(x.grouping)))
    lines.push(`    after the decoding: the programmes grouped by channel in ${ms(pick(runs, 'grouping'))}; the channel list decoded ${runs.every((x) => Number.isFinite(x.channelsDecoded)) ? `${ms(pick(runs, 'channelsDecoded'))} after the click` : 'before the click'}`);
  const longest = Math.max(...runs.map((x) => x.longestTask));
  lines.push(
    `  a screenful per frame, top to bottom: longest task ${ms(longest)} (goal <= 200 ms) ${longest <= 200 ? 'OK' : 'MISSED'}, longest frame ${ms(Math.max(...runs.map((x) => x.scrollFrameGap)))}; ` +
      `${pick(runs, 'scrollFrames')} frames in ${ms(pick(runs, 'scrollMs'))}; last row drawn: ${runs.every((x) => x.lastRowDrawn) ? 'yes' : 'NO'}`,
  );
  for (const mode of MODES) {
    const g = runs.map((x) => x.guideFrames[mode.name]);
    const l = runs.map((x) => x.liveFrames[mode.name]);
    const gMedian = median(g.map((x) => median(x.gaps)));
    const lMedian = median(l.map((x) => median(x.gaps)));
    const gMax = Math.max(...g.map((x) => Math.max(...x.gaps)));
    const lMax = Math.max(...l.map((x) => Math.max(...x.gaps)));
    const r = gMedian / lMedian;
    lines.push(
      `  ${SCROLL_ROWS} rows ${mode.name}: guide median frame ${gMedian.toFixed(1)} ms, longest ${ms(gMax)}; Live TV's grid median ${lMedian.toFixed(1)} ms, longest ${ms(lMax)}; ` +
        `ratio ${r.toFixed(2)} (goals: ratio <= 1.50 ${r <= 1.5 ? 'OK' : 'MISSED'}, longest <= 100 ms ${gMax <= 100 ? 'OK' : 'MISSED'}); ` +
        `web process CPU per frame: guide ${median(g.map((x) => x.cpu)).toFixed(1)} ms, Live TV ${median(l.map((x) => x.cpu)).toFixed(1)} ms`,
    );
  }
  if (runs[0].without) {
    for (const w of WITHOUT) {
      const f = runs.map((x) => x.without[w.name]);
      lines.push(`    profile, ${MODES[0].name} with the ${w.name}: median frame ${median(f.map((x) => median(x.gaps))).toFixed(1)} ms, web process CPU per frame ${median(f.map((x) => x.cpu)).toFixed(1)} ms`);
    }
  }
  return lines;
}

async function main() {
  const binary = programBinary();
  if (!binary) {
    console.log('skipped: no desktop program (MORV_PROGRAM, build-bench/bin or build/bin)');
    return;
  }
  const work = benchFolder('morv-bench-guide-program-');
  const now = Date.now();
  const files = {};
  for (const size of SIZES) {
    const channels = catalogue(size.channels);
    writeM3u((files[`/${size.label}.m3u`] = path.join(work, `${size.label}.m3u`)), channels);
    writeXmltv((files[`/${size.label}.xml`] = path.join(work, `${size.label}.xml`)), channels, guide(channels, now, size.perChannel));
  }
  const host = await startHost(files);
  const base = `http://127.0.0.1:${host.address().port}`;
  for (const size of SIZES) Object.assign(size, { m3uUrl: `${base}/${size.label}.m3u`, guideUrl: `${base}/${size.label}.xml` });
  // MORV_BENCH_GUIDE_BEFORE: an earlier build of the program, measured in the same run, a round
  // of each in turn, so both see the same load.
  const programs = [{ name: 'this build', binary }];
  if (process.env.MORV_BENCH_GUIDE_BEFORE) programs.unshift({ name: `before (${process.env.MORV_BENCH_GUIDE_BEFORE})`, binary: process.env.MORV_BENCH_GUIDE_BEFORE });
  try {
    for (const p of programs) {
      p.view = await WebView.start(await startDisplay(), { work: benchFolder('morv-bench-guide-program-'), binary: p.binary });
      p.runs = Object.fromEntries(SIZES.map((s) => [s.label, []]));
    }
    // Unmeasured: the page's first visit, and each guide's first download into the backend's cache.
    for (const p of programs) for (const size of SIZES) await measure(p.view, size, true);
    for (let r = 0; r < ROUNDS; r++) for (const size of SIZES) for (const p of programs) p.runs[size.label].push(await measure(p.view, size));
    for (const p of programs) {
      console.log(
        `Guide page in the real program (WebKitGTK)${programs.length > 1 ? `, ${p.name}` : ''}, ${ROUNDS} rounds, medians; load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} CPUs:`,
      );
      for (const size of SIZES) {
        console.log(`${size.label}: ${size.channels} channels and ${size.channels * size.perChannel} programmes`);
        for (const line of report(size, p.runs[size.label], p.runs[SIZES[0].label])) console.log(line);
      }
    }
  } finally {
    for (const p of programs) await p.view?.close();
    host.close();
  }
}

runBench(main);
