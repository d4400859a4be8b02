// Large answers in the real program's web view (WebKitGTK under Xvfb, driven through
// WebKitWebDriver), against fake providers on 127.0.0.1:
//   - Live TV: 200,000 channels against 1,000 in the same run: time from the click on "Live TV" to
//     the first channel card, and to the whole list in the page; the longest frozen frame (the
//     largest gap between two animation frames) from the click until the whole list is there.
//     Goals: the first card within 2 times the small list's; no frame frozen for 200 ms or more.
//     Through the command driver alone: the overview's answer and the first channels sent ahead
//     of it, for both lists.
//   - Guide: fetch_epg of a generated guide (the 620,000-programme guide of bench/epg, served
//     gzipped) called in the page until the parsed array is there, against the same fetch through
//     the command driver; the longest frozen frame meanwhile (goal: under 200 ms).
//   - Guide refresh: the command driver's peak memory while it fetches the same guide a second
//     time (the first copy in its cache), against the answer's size. Goal: under 2.5 times.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { benchFolder, FRAME_WATCH, median, sleep, runBench, startDisplay, startHost, track, WAIT_MS, WebView } from '../page/program.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = process.env.MORV_ROOT ?? path.resolve(here, '..', '..');
const bin = process.env.MORV_BENCH_BIN ?? path.join(root, 'build-bench', 'bin');
const LARGE = Number(process.env.MORV_BENCH_WEBVIEW_LARGE ?? 200_000);
const SMALL = Number(process.env.MORV_BENCH_WEBVIEW_SMALL ?? 1_000);
const ROUNDS = Number(process.env.MORV_BENCH_WEBVIEW_ROUNDS ?? 2);
const PROGRAMMES = Number(process.env.MORV_BENCH_WEBVIEW_PROGRAMMES ?? 620_000);
const GUIDE_CHANNELS = Number(process.env.MORV_BENCH_WEBVIEW_GUIDE_CHANNELS ?? 3_600);
const gen = process.env.MORV_GEN_IPTV_DATA ?? path.join(root, '..', 'shared', 'tools', 'gen_iptv_data.py');

const work = benchFolder('morv-bench-webview-');
const mb = (bytes) => (bytes / 1e6).toFixed(1);

// ---- data ----

const WORDS = ['News', 'Sports', 'Movies', 'Kids', 'Music', 'Docs', 'Series', 'Cinema', 'Live', 'World'];
const COUNTRIES = ['|US|', '|UK|', '|FR|', '|DE|', '|IT|', '|ES|', '|AR|', '|IN|', 'VIP', 'PPV'];

// An M3U shaped like a large provider's: about 400 channels per group, a logo on most.
function m3u(n) {
  const groups = Math.max(1, Math.round(n / 400));
  const lines = ['#EXTM3U'];
  for (let i = 0; i < n; i++) {
    const g = i % groups;
    const country = COUNTRIES[g % COUNTRIES.length];
    const logo = i % 4 ? ` tvg-logo="http://127.0.0.1:9/logos/${i}.png"` : '';
    lines.push(
      `#EXTINF:-1 tvg-id="ch${i}.bench"${logo} group-title="${country} ${WORDS[g % WORDS.length]} ${g}",${country} ${WORDS[Math.floor(i / 3) % WORDS.length]} ${i} HD`,
      `http://127.0.0.1:9/live/user/pass/${100000 + i}.ts`,
    );
  }
  return lines.join('\n') + '\n';
}

function run(cmd, args) {
  return new Promise((resolve, reject) => {
    const p = spawn(cmd, args, { stdio: ['ignore', 'inherit', 'inherit'] });
    p.on('error', reject);
    p.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${cmd} exited with ${code}`))));
  });
}

async function liveTv(view, playlistUrl, n) {
  const playlists = await view.invokeValue('list_playlists');
  for (const p of playlists) await view.invoke('remove_playlist', { id: p.id });
  await view.invoke('add_m3u_playlist', { name: `Bench ${n}`, url: playlistUrl });
  await view.execute("setTimeout(() => location.assign('/'), 0); return true;");
  await sleep(300);
  await view.waitFor("return !!document.querySelector('.sidebar') && !document.querySelector('.splash-overlay') && !!window.__MORV__;");
  return view.executeAsync(
    `const n = arguments[0], done = arguments[1];
    ${FRAME_WATCH}
    const t0 = performance.now();
    document.querySelector('.nav-item[data-label="Live TV"]').click();
    let first = null;
    let arriving = 0;
    // The whole list is drawn when the grid is as tall as n cards make it: columns and row height
    // are read from the drawn cards.
    const wholeHeight = () => {
      const cards = [...document.querySelectorAll('.livetv-ch-card')];
      if (cards.length === 0) return Infinity;
      const top = cards[0].offsetTop;
      const cols = cards.filter((c) => c.offsetTop === top).length;
      const next = cards.find((c) => c.offsetTop > top);
      const rowHeight = next ? next.offsetTop - top : cards[0].offsetHeight;
      return Math.ceil(n / cols) * rowHeight * 0.98;
    };
    const check = () => {
      const now = performance.now();
      const scroller = document.querySelector('.livetv-channel-scroll');
      if (first === null && document.querySelector('.livetv-ch-card')) {
        first = now - t0;
        // From here on the list is arriving: the frames of navigating to the page are not counted.
        arriving = window.__frames.longest;
        window.__frames.longest = 0;
        window.__frames.frameGap = 0;
      }
      const chip = document.querySelector('.livetv-cat-header .count-chip');
      const whole = first !== null && scroller && chip && chip.textContent === String(n) && scroller.scrollHeight >= wholeHeight();
      if (whole) {
        setTimeout(() => {
          window.__frames.on = false;
          const f = window.__frames;
          done({ first, whole: now - t0, longest: f.longest, frameGap: f.frameGap, frames: f.frames, navigating: arriving });
        }, 300);
        return;
      }
      if (now - t0 > ${WAIT_MS - 10_000}) {
        done({ first, whole: null, longest: window.__frames.longest, chip: chip && chip.textContent,
               height: scroller && scroller.scrollHeight, wanted: wholeHeight() });
        return;
      }
      setTimeout(check, 5);
    };
    check();`,
    [n],
  );
}

async function guideInPage(view, url) {
  return view.executeAsync(
    `const url = arguments[0], done = arguments[1];
    ${FRAME_WATCH}
    const t0 = performance.now();
    window.__MORV__.invoke('fetch_epg', { sourceUrl: url }).then((list) => {
      const t = performance.now() - t0;
      const count = Array.isArray(list) ? list.length : -1;
      setTimeout(() => {
        window.__frames.on = false;
        const f = window.__frames;
        done({ ok: true, t, count, longest: f.longest, frameGap: f.frameGap, frames: f.frames });
      }, 300);
    }, (e) => done({ ok: false, e: String(e) }));`,
    [url],
  );
}

// ---- the command driver ----

class Driver {
  constructor() {
    const data = path.join(work, 'driver-data');
    fs.mkdirSync(data, { recursive: true, mode: 0o700 });
    this.p = track(spawn(path.join(bin, 'morvellance-driver'), [], {
      env: { ...process.env, XDG_DATA_HOME: data },
      stdio: ['pipe', 'pipe', 'inherit'],
    }));
    this.waiting = null;
    this.bytes = 0;
    this.lastLine = '';
    // Event lines ({"event":...}) with the time each ended, apart from the answers.
    this.events = [];
    this.parts = [];
    this.lineBytes = 0;
    this.p.stdout.on('data', (chunk) => {
      for (let from = 0; ; ) {
        const nl = chunk.indexOf(0x0a, from);
        const part = chunk.subarray(from, nl < 0 ? chunk.length : nl);
        this.lineBytes += part.length;
        // Only short lines are kept whole.
        if (this.lineBytes <= 65536) this.parts.push(part);
        if (nl < 0) break;
        this.endLine();
        from = nl + 1;
      }
    });
  }

  endLine() {
    const line = this.lineBytes <= 65536 ? Buffer.concat(this.parts).toString('utf8') : '';
    const bytes = this.lineBytes + 1;
    this.parts = [];
    this.lineBytes = 0;
    if (line.startsWith('{"event":')) {
      this.events.push({ at: performance.now(), line });
      return;
    }
    this.bytes = bytes;
    this.lastLine = line;
    if (this.waiting) {
      const w = this.waiting;
      this.waiting = null;
      w(bytes);
    }
  }

  // Sends one request and resolves with the answer line's length once it is whole.
  call(id, cmd, args) {
    this.bytes = 0;
    this.lastLine = '';
    this.events = [];
    const answered = new Promise((resolve) => (this.waiting = resolve));
    this.p.stdin.write(JSON.stringify({ id, cmd, args }) + '\n');
    return answered;
  }

  status(field) {
    const m = fs.readFileSync(`/proc/${this.p.pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
    return m ? Number(m[1]) * 1024 : NaN;
  }

  resetPeak() {
    fs.writeFileSync(`/proc/${this.p.pid}/clear_refs`, '5');
  }

  async close() {
    this.p.stdin.end();
    await once(this.p, 'exit');
  }
}

// ---- the run ----

async function main() {
  console.log(`generating: M3U lists of ${SMALL} and ${LARGE} channels, a guide of ${PROGRAMMES} programmes`);
  const files = {};
  for (const n of [SMALL, LARGE]) {
    files[`/live-${n}.m3u`] = path.join(work, `live-${n}.m3u`);
    fs.writeFileSync(files[`/live-${n}.m3u`], m3u(n));
  }
  const plain = path.join(work, 'guide.xml');
  await run('python3', [gen, 'xmltv', '--channels', String(GUIDE_CHANNELS), '--programmes', String(PROGRAMMES), plain]);
  files['/guide.xml.gz'] = path.join(work, 'guide.xml.gz');
  await new Promise((resolve, reject) =>
    fs.createReadStream(plain).pipe(zlib.createGzip({ level: 6 })).pipe(fs.createWriteStream(files['/guide.xml.gz'])).on('finish', resolve).on('error', reject),
  );
  const guideBytes = fs.statSync(plain).size;
  fs.rmSync(plain);
  const host = await startHost(files);
  const base = `http://127.0.0.1:${host.address().port}`;

  const display = await startDisplay();
  const view = await WebView.start(display, { work, binary: path.join(bin, 'morvellance') });
  try {
    // ---- Live TV ----
    const results = { [SMALL]: [], [LARGE]: [] };
    // Unmeasured: the page's own first visit (its scripts and styles) is no part of either list.
    await liveTv(view, `${base}/live-${SMALL}.m3u`, SMALL);
    for (let r = 0; r < ROUNDS; r++) {
      for (const n of [SMALL, LARGE]) {
        const got = await liveTv(view, `${base}/live-${n}.m3u`, n);
        if (got.whole === null) console.log(`live tv, ${n} channels: the whole list never showed: ${JSON.stringify(got)}`);
        results[n].push(got);
      }
    }
    const first = (n) => median(results[n].map((x) => x.first));
    const whole = (n) => median(results[n].map((x) => x.whole ?? Infinity));
    const frozen = Math.max(...results[LARGE].map((x) => x.longest));
    const navigating = Math.max(...results[LARGE].map((x) => x.navigating ?? 0));
    const frameGap = Math.max(...results[LARGE].map((x) => x.frameGap ?? 0));
    console.log(`live tv, ${SMALL} channels: first card ${first(SMALL).toFixed(0)} ms, whole list ${whole(SMALL).toFixed(0)} ms`);
    console.log(`live tv, ${LARGE} channels: first card ${first(LARGE).toFixed(0)} ms, whole list ${whole(LARGE).toFixed(0)} ms`);
    const ratio = first(LARGE) / first(SMALL);
    console.log(`live tv first card: ${ratio.toFixed(2)}x the small list's (goal: 2) ${ratio <= 2 ? 'met' : 'MISSED'}`);
    console.log(`live tv longest frozen frame while ${LARGE} channels arrive: ${frozen.toFixed(0)} ms (goal: under 200) ${frozen < 200 ? 'met' : 'MISSED'}`);
    console.log(`live tv longest gap between animation frames meanwhile: ${frameGap.toFixed(0)} ms`);
    console.log(`live tv longest frozen frame from the click to the first card (not the list's arrival): ${navigating.toFixed(0)} ms`);
    const playlists = await view.invokeValue('list_playlists');
    for (const p of playlists) await view.invoke('remove_playlist', { id: p.id });
    // What the backend alone needs for the first screen: the whole list read from the provider.
    {
      const driver = new Driver();
      const floor = {};
      const ahead = {};
      for (const n of [SMALL, LARGE]) {
        await driver.call(1, 'add_m3u_playlist', { name: `Bench ${n}`, url: `${base}/live-${n}.m3u` });
        const id = JSON.parse(driver.lastLine).ok.id;
        const times = [];
        const firsts = [];
        for (let r = 0; r < ROUNDS; r++) {
          const t = performance.now();
          await driver.call(2, 'fetch_live_overview', { playlistId: id, limit: 120 });
          times.push(performance.now() - t);
          const first = driver.events.find((e) => e.line.includes('"live-first-channels"'));
          firsts.push(first ? first.at - t : Infinity);
        }
        floor[n] = median(times);
        ahead[n] = median(firsts);
      }
      await driver.close();
      console.log(
        `live tv overview through the command driver: ${floor[SMALL].toFixed(0)} ms for ${SMALL}, ${floor[LARGE].toFixed(0)} ms for ${LARGE} channels ` +
          `(the count and the categories cannot come before it)`,
      );
      console.log(
        `live tv first channels ("live-first-channels") through the command driver: ${ahead[SMALL].toFixed(0)} ms for ${SMALL}, ` +
          `${ahead[LARGE].toFixed(0)} ms for ${LARGE} channels (the first card cannot come before it)`,
      );
    }

    // ---- the guide, in the page and through the driver ----
    const guideUrl = `${base}/guide.xml.gz`;
    const driver = new Driver();
    await driver.call(0, 'list_epg_sources', {});
    const idle = driver.status('VmRSS');
    const t0 = performance.now();
    const answerBytes = (await driver.call(1, 'fetch_epg', { sourceUrl: guideUrl })) - '{"id":1,"ok":}\n'.length;
    const driverMs = performance.now() - t0;
    // The refresh: the same guide again, its first copy in the cache.
    const before = driver.status('VmRSS');
    driver.resetPeak();
    await driver.call(2, 'fetch_epg', { sourceUrl: guideUrl });
    const peak = driver.status('VmHWM');
    await driver.close();

    const page = await guideInPage(view, guideUrl);
    if (!page.ok) throw new Error(`fetch_epg in the page: ${page.e}`);
    console.log(
      `guide: ${mb(guideBytes)} MB document, ${mb(answerBytes)} MB answer, ${page.count} programmes; ` +
        `in the page ${(page.t / 1000).toFixed(2)} s, through the command driver ${(driverMs / 1000).toFixed(2)} s ` +
        `(${(page.t / driverMs).toFixed(2)}x; the page took the answer in at ${mb(answerBytes / (page.t / 1000))} MB/s overall)`,
    );
    console.log(`guide longest frozen frame while it arrives: ${page.longest.toFixed(0)} ms (goal: under 200) ${page.longest < 200 ? 'met' : 'MISSED'}; longest gap between animation frames ${page.frameGap.toFixed(0)} ms (${page.frames} frames)`);
    const times = peak / answerBytes;
    console.log(
      `guide refresh: backend peak ${mb(peak)} MB (${mb(before)} MB before it, the first copy cached) against a ` +
        `${mb(answerBytes)} MB answer: ${times.toFixed(2)}x (goal: under 2.5) ${times < 2.5 ? 'met' : 'MISSED'}; ` +
        `above the idle process (${mb(idle)} MB): ${((peak - idle) / answerBytes).toFixed(2)}x`,
    );
  } finally {
    await view.close();
    host.close();
  }
}

runBench(main);
