// The program's own HLS proxy for page tests: the command driver (build/bin/morvellance-driver)
// starts it in its setup, and get_proxy_port tells where it listens. The proxy serves only the
// origins it is told, so it is started for the test page's origin.
//
//   const { url } = await openPage(t, ...);
//   const proxy = await startProgramProxy(t, url);      // proxy.port
//   backend.reply('get_proxy_port', proxy.port);
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

export function driverPath() {
  if (process.env.MORV_DRIVER) return process.env.MORV_DRIVER;
  const dist = process.env.MORV_UI_DIST;
  if (!dist) throw new Error('MORV_UI_DIST is not set: run the page tests through ctest (see cmake/page_tests.cmake)');
  // The build tree holds ui/dist and bin/ side by side.
  return path.resolve(dist, '..', '..', 'bin', 'morvellance-driver');
}

// Generous: a busy machine may take long to load the driver and its libraries.
const STARTUP_MS = 60_000;

export async function startProgramProxy(t, pageOrigin) {
  const data = await mkdtemp(path.join(tmpdir(), 'morv-driver-'));
  const child = spawn(driverPath(), [], {
    env: { ...process.env, XDG_DATA_HOME: data, MORV_PROXY_ALLOWED_ORIGINS: new URL(pageOrigin).origin },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const answers = new Map();
  const waiters = new Map();
  createInterface({ input: child.stdout }).on('line', (line) => {
    let msg;
    try {
      msg = JSON.parse(line);
    } catch {
      return;
    }
    if (msg.id === undefined || msg.id === null) return;
    const w = waiters.get(msg.id);
    if (w) {
      waiters.delete(msg.id);
      w(msg);
    } else answers.set(msg.id, msg);
  });
  let nextId = 1;
  const call = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      const timer = setTimeout(() => reject(new Error(`the driver did not answer ${cmd}`)), STARTUP_MS);
      waiters.set(id, (msg) => {
        clearTimeout(timer);
        if ('err' in msg) reject(new Error(msg.err));
        else resolve(msg.ok);
      });
      child.stdin.write(JSON.stringify({ id, cmd, args }) + '\n');
    });

  t.after(async () => {
    child.stdin.end();
    const killer = setTimeout(() => child.kill('SIGKILL'), 5_000);
    await exited;
    clearTimeout(killer);
    await rm(data, { recursive: true, force: true });
  });

  // The proxy binds in the background after setup: ask until it reports a port (bounded).
  const end = Date.now() + STARTUP_MS;
  for (;;) {
    const port = await call('get_proxy_port');
    if (typeof port === 'number') return { port, call };
    if (Date.now() > end) throw new Error('the program reported no proxy port');
    await new Promise((r) => setTimeout(r, 50));
  }
}
