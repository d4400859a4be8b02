// The real program for the page benchmarks: its web view (WebKitGTK) under a private Xvfb display,
// driven through WebKitWebDriver with standard WebDriver calls, with temporary data folders, and a
// file host on 127.0.0.1 standing in for a provider. Everything started here is ended when the
// benchmark's process exits.
//
//   const work = benchFolder('morv-bench-x-');
//   const host = await startHost({ '/list.m3u': path.join(work, 'list.m3u') });
//   const view = await WebView.start(await startDisplay(), { work, binary: programBinary() });
//   await view.executeAsync('const done = arguments[0]; ... done(value);');
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = process.env.MORV_ROOT ?? path.resolve(here, '..', '..');

// The kernel's clock ticks per second in /proc/<pid>/stat (USER_HZ, 100 on Linux).
const TICKS_PER_SECOND = 100;

// Below the 300 s a fetch() waits for an answer's headers.
export const WAIT_MS = 240_000;

const children = [];
const folders = [];
function cleanup() {
  for (const c of children) if (c.exitCode === null && c.signalCode === null) c.kill('SIGTERM');
  if (process.env.MORV_BENCH_KEEP === '1') return;
  // The ended children may still be writing (a shader cache): removal is tried again for a while,
  // and a folder left behind is said, not turned into a failed benchmark.
  for (const f of folders) {
    try {
      fs.rmSync(f, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
    } catch (e) {
      console.error(`left behind: ${f} (${e.code ?? e})`);
    }
  }
}
process.on('exit', cleanup);
for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => process.exit(130));

// Ends `child` with the benchmark, if it has not ended by then.
export function track(child) {
  children.push(child);
  return child;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A temporary folder, removed at exit unless MORV_BENCH_KEEP=1.
export function benchFolder(prefix) {
  const f = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  folders.push(f);
  return f;
}

// The desktop program: MORV_PROGRAM, else the benchmark build's, else the normal build's; null
// when there is none.
export function programBinary() {
  const candidates = [process.env.MORV_PROGRAM, process.env.MORV_BENCH_BIN && path.join(process.env.MORV_BENCH_BIN, 'morvellance'), path.join(root, 'build', 'bin', 'morvellance')];
  return candidates.find((c) => c && fs.existsSync(c)) ?? null;
}

// Serves the files of `files` (request path -> file) on 127.0.0.1; anything else is a 404.
export function startHost(files) {
  const server = http.createServer((req, res) => {
    const file = files[new URL(req.url, 'http://x').pathname];
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': fs.statSync(file).size });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

export async function startDisplay() {
  const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  children.push(x);
  let text = '';
  const deadline = Date.now() + 15_000;
  x.stdio[3].on('data', (d) => (text += d));
  while (!text.includes('\n') && Date.now() < deadline) await sleep(50);
  if (!text.includes('\n')) throw new Error('Xvfb did not start');
  return `:${text.trim()}`;
}

async function freePort() {
  const s = http.createServer();
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

export class WebView {
  // The program `binary` with its data under `work`/home, on `display`.
  static async start(display, { work, binary }) {
    const home = path.join(work, 'home');
    for (const d of ['data', 'config', 'cache', 'runtime']) fs.mkdirSync(path.join(home, d), { recursive: true, mode: 0o700 });
    const port = await freePort();
    const env = {
      DISPLAY: display,
      HOME: path.join(home, 'data'),
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_RUNTIME_DIR: path.join(home, 'runtime'),
      PATH: '/usr/bin:/bin',
      LANG: 'C.UTF-8',
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      // The session bus of bench/page/keyring-session, where the program keeps a panel's password.
      ...Object.fromEntries(['DBUS_SESSION_BUS_ADDRESS', 'GNOME_KEYRING_CONTROL'].filter((k) => process.env[k]).map((k) => [k, process.env[k]])),
      // Nothing leaves the machine: the movie database, the charts and the updates are asked
      // at a closed port on 127.0.0.1, and fail as at a machine without a network.
      ...Object.fromEntries(['MORV_TMDB_URL', 'MORV_TMDB_IMAGE_URL', 'MORV_OMDB_URL', 'MORV_CHART_URL', 'MORV_UPDATE_URL'].map((k) => [k, 'http://127.0.0.1:9'])),
    };
    // MORV_BENCH_LOG: a file for the program's output (the page's console lines among it).
    const log = process.env.MORV_BENCH_LOG ? fs.openSync(process.env.MORV_BENCH_LOG, 'a') : 'ignore';
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: ['ignore', log, log] });
    children.push(driver);
    const v = new WebView(`http://127.0.0.1:${port}`);
    v.driverPid = driver.pid;
    const deadline = Date.now() + 20_000;
    for (;;) {
      try {
        if ((await v.http('GET', '/status')).ready) break;
      } catch {
        // not listening yet
      }
      if (Date.now() > deadline) throw new Error('WebKitWebDriver did not come up');
      await sleep(100);
    }
    const created = await v.http('POST', '/session', {
      // A page frozen for long is a figure here, not a page for the program's watchdog to replace.
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', '--page-answer-limit=600'] } } },
    });
    v.session = created.sessionId;
    await v.http('POST', `/session/${v.session}/timeouts`, { script: WAIT_MS });
    await v.waitFor("return location.href.startsWith('morvellance://localhost/') && document.readyState === 'complete' && !!window.__MORV__;");
    return v;
  }

  constructor(base) {
    this.base = base;
  }

  async http(method, at, body) {
    const r = await fetch(this.base + at, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const v = await r.json();
    if (v.value && v.value.error) throw new Error(`${v.value.error}: ${v.value.message}`);
    return v.value;
  }

  execute(script, args = []) {
    return this.http('POST', `/session/${this.session}/execute/sync`, { script, args });
  }

  // WebKitWebDriver fails a script that destructures `arguments` or lets an arrow function take
  // it ("Could not parse script result"), and the session is lost after it: scripts read their
  // arguments by index into variables.
  executeAsync(script, args = []) {
    return this.http('POST', `/session/${this.session}/execute/async`, { script, args });
  }

  async invoke(cmd, args = {}) {
    const r = await this.executeAsync(
      'const cmd = arguments[0], args = arguments[1], done = arguments[2]; window.__MORV__.invoke(cmd, args).then(() => done({ ok: true }), (e) => done({ ok: false, e: String(e) }));',
      [cmd, args],
    );
    if (!r.ok) throw new Error(`${cmd}: ${r.e}`);
  }

  async invokeValue(cmd, args = {}) {
    const r = await this.executeAsync(
      'const cmd = arguments[0], args = arguments[1], done = arguments[2]; window.__MORV__.invoke(cmd, args).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));',
      [cmd, args],
    );
    if (!r.ok) throw new Error(`${cmd}: ${r.e}`);
    return r.v;
  }

  // Runs `body`, the body of an async function given `args`, for as long as it takes (bounded by
  // `ms`): a WebDriver call may wait only so long, so the page keeps the value and it is polled for.
  async runLong(body, args = [], ms = 1_800_000) {
    await this.execute(
      `const args = arguments;
      window.__benchLong = { done: false };
      (async function () { ${body} }).apply(null, args).then(
        (value) => (window.__benchLong = { done: true, value }),
        (e) => (window.__benchLong = { done: true, error: String(e) }));
      return true;`,
      args,
    );
    const deadline = Date.now() + ms;
    for (;;) {
      const r = await this.execute('return window.__benchLong && window.__benchLong.done ? window.__benchLong : null;');
      if (r) {
        if (r.error !== undefined) throw new Error(r.error);
        return r.value;
      }
      if (Date.now() > deadline) throw new Error('a page script did not end in time');
      await sleep(1000);
    }
  }

  async waitFor(script, ms = WAIT_MS) {
    const deadline = Date.now() + ms;
    for (;;) {
      try {
        if ((await this.execute(script)) === true) return;
      } catch {
        // between documents
      }
      if (Date.now() > deadline) throw new Error(`never true: ${script}`);
      await sleep(100);
    }
  }

  // A fresh document at `route`, the layout up and the start-up splash gone.
  async reload(route = '/') {
    await this.execute('const to = arguments[0]; window.__benchOld = true; setTimeout(() => location.assign(to), 0); return true;', [route]);
    await this.waitFor(
      `return !window.__benchOld && location.pathname === ${JSON.stringify(route)} && !!window.__MORV__ && !!document.querySelector('.sidebar') && !document.querySelector('.splash-overlay');`,
    );
  }

  // The CPU time (user and system, ms) the program's web processes have used so far: read from
  // /proc for every WebKitWebProcess descended from this view's driver.
  webProcessCpuMs() {
    const parent = new Map();
    const web = [];
    for (const pid of fs.readdirSync('/proc').filter((d) => /^[0-9]+$/.test(d))) {
      let stat;
      try {
        stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      } catch {
        continue; // ended meanwhile
      }
      // The name is in parentheses and may hold spaces; the fields after it are plain.
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(pid), Number(f[1]));
      if (name.startsWith('WebKitWebProces')) web.push({ pid: Number(pid), ticks: Number(f[11]) + Number(f[12]) });
    }
    const ours = (pid) => {
      for (let p = pid, hops = 0; p > 1 && hops < 64; p = parent.get(p) ?? 0, hops++) if (p === this.driverPid) return true;
      return false;
    };
    return web.filter((w) => ours(w.pid)).reduce((sum, w) => sum + (w.ticks * 1000) / TICKS_PER_SECOND, 0);
  }

  async close() {
    if (this.session) await this.http('DELETE', `/session/${this.session}`).catch(() => {});
  }
}

// Runs in the page: the longest stretch the page's thread answered nothing (a chain of 4 ms
// timers, which any task on the thread holds up) and the longest gap between two animation
// frames, while the measured work runs. The page's thread busy for that long is what the user sees
// as a frozen window: no spinner turns, no click is answered. WebKitGTK reports no long tasks, so
// this chain stands in for them.
export const FRAME_WATCH = `
  window.__frames = { last: performance.now(), lastTick: performance.now(), longest: 0, frameGap: 0, frames: 0, on: true };
  const frame = (t) => {
    const f = window.__frames;
    if (!f.on) return;
    f.frameGap = Math.max(f.frameGap, t - f.last);
    f.last = t;
    f.frames++;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const tick = () => {
    const f = window.__frames;
    if (!f.on) return;
    const now = performance.now();
    f.longest = Math.max(f.longest, now - f.lastTick);
    f.lastTick = now;
    setTimeout(tick, 4);
  };
  setTimeout(tick, 4);
`;

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Runs a benchmark's main and ends the process with it (the children and folders with it).
export function runBench(main) {
  main().then(
    () => process.exit(0),
    (e) => {
      console.error(e);
      process.exit(1);
    },
  );
}
