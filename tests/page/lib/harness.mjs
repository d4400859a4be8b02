// One page test: the built page served on 127.0.0.1 under the program's policy, a fresh headless
// Chromium profile, and a FakeBackend answering the page's calls.
//
//   import { test } from 'node:test';
//   import { openPage } from '../lib/harness.mjs';
//   test('...', async (t) => {
//     const { page, backend, goto } = await openPage(t, { data: { playlists: [playlist()] } });
//     await goto('/live');
//   });
//
// Everything is closed when the test ends. The test also fails when the page threw an uncaught
// error or the policy refused something the page tried to load or run.
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CALLS_MARKER, FakeBackend } from './backend.mjs';
import { startPageServer } from './server.mjs';

const CHROMIUM = process.env.MORV_CHROMIUM ?? '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  // The program's web view lets a page start media with sound without a click first; so does the
  // test browser, or a stream that began muted would be paused when the page releases its sound.
  '--autoplay-policy=no-user-gesture-required',
];
// Generous: checks wait for conditions, and a busy machine is slow to meet them.
export const TIMEOUT_MS = 30_000;

let cachedCsp;
// The policy header exactly as the program sends it (printed by the build's morv-page-csp).
export function programCsp() {
  if (cachedCsp === undefined) {
    if (process.env.MORV_PAGE_CSP) cachedCsp = process.env.MORV_PAGE_CSP;
    else if (process.env.MORV_PAGE_CSP_TOOL) cachedCsp = execFileSync(process.env.MORV_PAGE_CSP_TOOL, { encoding: 'utf8' });
    else throw new Error('MORV_PAGE_CSP_TOOL is not set: run the page tests through ctest (see cmake/page_tests.cmake)');
  }
  return cachedCsp;
}

function distDir() {
  const dist = process.env.MORV_UI_DIST;
  if (!dist) throw new Error('MORV_UI_DIST is not set: run the page tests through ctest (see cmake/page_tests.cmake)');
  return dist;
}

// options: { data (FakeBackend's initial data), platform = 'linux', viewport = 1280 x 800,
//            timezoneId, locale (the browser's own when absent) }
export async function openPage(t, options = {}) {
  const backend = options.backend ?? new FakeBackend(options.data);
  const server = await startPageServer({ dist: distDir(), csp: programCsp(), backend, platform: options.platform ?? 'linux' });
  const profile = await mkdtemp(path.join(tmpdir(), 'morv-page-'));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
      viewport: options.viewport ?? { width: 1280, height: 800 },
      // Pages that print clock times are tested on a fixed zone and locale.
      ...(options.timezoneId ? { timezoneId: options.timezoneId } : {}),
      ...(options.locale ? { locale: options.locale } : {}),
      timeout: 60_000,
    });
  } catch (e) {
    await server.close();
    await rm(profile, { recursive: true, force: true });
    throw e;
  }
  context.setDefaultTimeout(TIMEOUT_MS);
  const page = context.pages()[0] ?? (await context.newPage());
  const problems = [];
  page.on('pageerror', (e) => problems.push(`uncaught: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error' && /Content Security Policy|Refused to/i.test(m.text())) problems.push(`policy: ${m.text()}`);
  });

  t.after(async () => {
    await context.close().catch(() => {});
    await server.close();
    await rm(profile, { recursive: true, force: true });
    if (problems.length && !options.allowPageProblems) throw new Error(`the page reported:\n${problems.join('\n')}`);
  });

  return {
    page,
    backend,
    problems,
    url: server.url,
    goto: (p) => page.goto(server.url + p, { waitUntil: 'load' }),
    // The current path of the page (client-side routes).
    path: () => page.evaluate(() => location.pathname),
  };
}

// Waits (bounded) until fn() returns a truthy value; fails with message otherwise.
export async function eventually(fn, message = 'condition not met', timeoutMs = TIMEOUT_MS) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${message} (within ${timeoutMs} ms)`);
}

// Returns once every call the page has made so far has reached the fake program: the page sends a
// marker call numbered after them, and every call it numbered before the marker is recorded. A
// check that the page called nothing more waits on this, not on the clock. One page load only: the
// page numbers its calls from 1 again after a reload.
export async function callsArrived({ page, backend }) {
  const seq = await page.evaluate((marker) => window.__MORV__.invoke(marker), CALLS_MARKER);
  await eventually(() => backend.recordedBelow(seq), 'a call the page made never arrived');
}

// Waits until the page has taken in `count` answers to `cmd` (see the fake bridge): what the page
// does at once on the answer is done, so the test may move the page's clock from there.
export async function answersTaken(page, cmd, count) {
  await eventually(
    async () => (await page.evaluate((c) => window.__MORV_TEST_TAKEN__(c), cmd)) >= count,
    `the page did not take in answer ${count} to ${cmd}`,
  );
}

// Installs the page's clock at t0 and stops it a second later, before the page loads, so the
// test alone moves time. The installed clock runs meanwhile: on a busy machine more than that
// second may pass between the two calls, and the clock then stops one second past its own now.
export async function installStoppedClock(page, t0) {
  await page.clock.install({ time: t0 });
  try {
    await page.clock.pauseAt(t0 + 1000);
  } catch (e) {
    if (!/past/i.test(String(e?.message))) throw e;
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  }
}
