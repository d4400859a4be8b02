// The Multiview page in Chromium: layouts, the folding sidebar, assigning channels and pasted
// addresses, and live cells playing through the program's own proxy with one cell heard, a
// stalled cell reconnecting, and nothing left running once the page is left.
import assert from 'node:assert/strict';
import { copyFile } from 'node:fs/promises';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { channel } from '../lib/fixtures.mjs';
import { eventually, openPage } from '../lib/harness.mjs';
import { makeHlsStream, serveFiles } from '../lib/hls-stream.mjs';
import { writeStuckLiveWindow } from '../lib/media.mjs';
import { startProgramProxy } from '../lib/program-proxy.mjs';

// hls.js asks for a worker from a blob: address, which the page's policy refuses; it then works
// on the page's thread. Every other refusal or uncaught error fails the test.
const WORKER_REFUSED = /^policy: Creating a worker from 'blob:/;

const PLAYLIST = { id: 'pl-1', name: 'Main', type: 'm3u', url: 'http://127.0.0.1:9/list.m3u' };

// Opens Home, runs the splash out, then goes to Multiview through the sidebar, so the page mounts
// at a known moment of the page's clock.
async function openMultiview(t, { channels = [], setup } = {}) {
  const env = await openPage(t, { data: { playlists: [PLAYLIST] }, allowPageProblems: true });
  t.after(() => {
    const problems = env.problems.filter((p) => !WORKER_REFUSED.test(p));
    if (problems.length) throw new Error(`the page reported:\n${problems.join('\n')}`);
  });
  env.backend.handle('fetch_live_channels', () => channels);
  if (setup) await setup(env);
  await env.page.clock.install();
  await env.goto('/');
  await env.page.clock.runFor(13_000);
  await eventually(async () => (await env.page.locator('.splash-overlay').count()) === 0, 'the splash stayed');
  return env;
}

const enter = (page) => page.locator('.sidebar .nav-item[data-label="Multiview"]').click();
const screenClass = (page) => page.locator('.mv-screen').getAttribute('class');
const cell = (page, id) => page.locator(`.mv-grid > .mv-cell[data-panel="${id}"]`);
const video = (page, id) => cell(page, id).locator('video');

// The overlay slides open in a quarter of a second (a transition the page's clock does not run).
const panelsOpened = (page) =>
  eventually(async () => (await page.locator('.mv-sidebar').boundingBox())?.width === 210 && (await page.locator('.mv-left-panels').boundingBox()).width >= 218, 'the panels did not open');

// Makes sure the left panels can be used: shows them as overlay when they have folded away.
async function showPanels(page) {
  const cls = await screenClass(page);
  if (!cls.includes('mv-sidebar-collapsed') || cls.includes('mv-sidebar-overlay')) return;
  const strip = await page.locator('.mv-sidebar-trigger').boundingBox();
  await page.mouse.move(strip.x + 300, strip.y + 300);
  await page.mouse.move(strip.x + 8, strip.y + 300);
  await eventually(async () => (await screenClass(page)).includes('mv-sidebar-overlay'), 'the overlay did not come');
  await panelsOpened(page);
  // Into the panels that now lie under the pointer.
  await page.mouse.move(strip.x + 60, strip.y + 300);
}

// Opens the channel list for a cell: its edit button, or the empty cell itself.
async function openList(page, id) {
  const c = cell(page, id);
  if ((await c.locator('.mv-empty').count()) === 1) await c.locator('.mv-empty').click();
  else {
    await c.hover();
    await c.locator('.mv-cell-edit').click();
  }
  await showPanels(page);
  await page.locator('.mv-channel-title', { hasText: `Assign to Panel ${id + 1}` }).waitFor();
}

// On a busy machine the sidebar may fold away between opening the list and the click (it folds a
// few seconds after the pointer left it): the list is opened again for the next try.
async function chooseChannel(page, id, name) {
  await eventually(async () => {
    await openList(page, id);
    try {
      await page.locator('.mv-ch-item', { hasText: name }).first().click({ timeout: 5_000 });
      return true;
    } catch {
      return false;
    }
  }, `${name} could not be chosen for panel ${id + 1}`, 60_000);
}

async function pasteAddress(page, id, text) {
  await openList(page, id);
  await page.getByRole('button', { name: 'Enter URL manually' }).click();
  await page.getByPlaceholder('Paste stream URL…').fill(text);
  await page.getByRole('button', { name: 'Play', exact: true }).click();
}

test('the page opens with two empty cells side by side and folds its sidebar after 5 s without the pointer', async (t) => {
  const channels = [channel({ name: 'Zed', group_title: 'Sports' }), channel({ name: 'Alpha', group_title: '|US| News' }), channel({ name: 'Loose' }), channel({ name: 'Bee', group_title: 'apples' })];
  const { page, backend } = await openMultiview(t, { channels });
  await page.mouse.move(1200, 780);
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
  await enter(page);
  await page.mouse.move(1200, 400);
  await page.locator('.mv-grid').waitFor();
  assert.equal(await screenClass(page), 'mv-screen');
  assert.equal(await page.locator('.mv-grid').getAttribute('class'), 'mv-grid mv-layout-2H');
  assert.deepEqual(await page.locator('.mv-grid > .mv-cell').allInnerTexts(), ['+\nPanel 1', '+\nPanel 2']);
  assert.deepEqual(await page.locator('.mv-panel-item').allInnerTexts(), ['Panel 1 — empty', 'Panel 2 — empty']);
  assert.deepEqual(
    await page.locator('.mv-cat-layout-btn').evaluateAll((bs) => bs.map((b) => [b.dataset.layout, b.title, b.classList.contains('active')])),
    [
      ['2H', 'Side by Side', true],
      ['2V', 'Stacked', false],
      ['3', '1 Large + 2 Small', false],
      ['4', '2 × 2 Grid', false],
    ],
  );
  assert.equal(await page.locator('.mv-sidebar-header .count-chip').textContent(), '4');
  assert.deepEqual(await page.locator('.mv-filter-item').allInnerTexts(), ['All Channels', 'Other', 'Sports', 'apples', '|US| News']);
  assert.deepEqual(backend.callsOf('fetch_live_channels'), [{ playlistId: 'pl-1' }]);
  const button = page.locator('.mv-collapse-btn');
  assert.deepEqual([await button.textContent(), await button.getAttribute('title')], ['‹', 'Hide sidebar']);

  await page.clock.runFor(4_900);
  assert.equal(await screenClass(page), 'mv-screen');
  await page.clock.runFor(200);
  await eventually(async () => (await screenClass(page)) === 'mv-screen mv-sidebar-collapsed', 'the sidebar did not fold');
  await eventually(async () => (await page.locator('.mv-left-panels').boundingBox()).width === 0, 'the panels kept their width');

  // The strip at the left edge brings the panels back over the grid; they fold again 5 s later.
  const strip = await page.locator('.mv-sidebar-trigger').boundingBox();
  assert.equal(strip.width, 16);
  await page.mouse.move(strip.x + 8, 400);
  await eventually(async () => (await screenClass(page)) === 'mv-screen mv-sidebar-collapsed mv-sidebar-overlay', 'no overlay');
  assert.deepEqual([await button.textContent(), await button.getAttribute('title')], ['›', 'Pin sidebar']);
  // Leaving the panels hides the overlay after 400 ms.
  await panelsOpened(page);
  await page.mouse.move(strip.x + 100, 400);
  await page.mouse.move(1000, 400);
  await page.clock.runFor(350);
  assert.equal(await screenClass(page), 'mv-screen mv-sidebar-collapsed mv-sidebar-overlay');
  await page.clock.runFor(100);
  await eventually(async () => (await screenClass(page)) === 'mv-screen mv-sidebar-collapsed', 'the overlay stayed');

  // The button pins the overlay open: it stays, the pointer gone, until the button folds it.
  await page.mouse.move(strip.x + 8, 400);
  await eventually(async () => (await screenClass(page)).includes('mv-sidebar-overlay'), 'no overlay');
  await button.click();
  assert.equal(await screenClass(page), 'mv-screen');
  assert.deepEqual([await button.textContent(), await button.getAttribute('title')], ['‹', 'Hide sidebar']);
  await page.mouse.move(1000, 400);
  await page.clock.runFor(10_000);
  assert.equal(await screenClass(page), 'mv-screen');
  assert.equal((await page.locator('.mv-sidebar').boundingBox())?.width, 210);
  await button.click();
  assert.equal(await screenClass(page), 'mv-screen mv-sidebar-collapsed');
});

test('layouts: the grid, the kept and dropped cells, and the focus that falls back to the first cell', async (t) => {
  const { page } = await openMultiview(t);
  await enter(page);
  const cells = () => page.locator('.mv-grid > .mv-cell').evaluateAll((cs) => cs.map((c) => c.dataset.panel));
  const layouts = [
    ['4', 'mv-grid mv-layout-4', ['0', '1', '2', '3']],
    ['3', 'mv-grid mv-layout-3', ['0', '1', '2']],
    ['2V', 'mv-grid mv-layout-2V', ['0', '1']],
    ['2H', 'mv-grid mv-layout-2H', ['0', '1']],
    ['3', 'mv-grid mv-layout-3', ['0', '1', '2']],
  ];
  for (const [key, cls, ids] of layouts) {
    await showPanels(page);
    await page.locator(`.mv-cat-layout-btn[data-layout="${key}"]`).click();
    assert.equal(await page.locator('.mv-grid').getAttribute('class'), cls);
    assert.deepEqual(await cells(), ids);
    assert.equal(await page.locator('.mv-cat-layout-btn.active').getAttribute('data-layout'), key);
  }
  // Layout 3: one wide cell over two small ones.
  const [a, b, c] = await Promise.all([0, 1, 2].map((id) => cell(page, id).boundingBox()));
  assert.ok(Math.abs(a.width - (b.width + c.width + 2)) <= 2 && b.y > a.y && Math.abs(b.y - c.y) < 1, JSON.stringify([a, b, c]));
  assert.ok(Math.abs(a.height / b.height - 2) < 0.1, JSON.stringify([a, b]));

  // Focus on the fourth cell of "4", then "2V": the first cell has it.
  await showPanels(page);
  await page.locator('.mv-cat-layout-btn[data-layout="4"]').click();
  await pasteAddress(page, 3, 'http://127.0.0.1:9/four.m3u8');
  await cell(page, 3).click({ position: { x: 100, y: 100 } });
  assert.match(await cell(page, 3).getAttribute('class'), /\bactive\b/);
  await showPanels(page);
  await page.locator('.mv-cat-layout-btn[data-layout="2V"]').click();
  assert.deepEqual(await cells(), ['0', '1']);
  assert.equal(await page.locator('.mv-cell.active').getAttribute('data-panel'), '0');
  // Back to "4": the fourth cell is empty again.
  await showPanels(page);
  await page.locator('.mv-cat-layout-btn[data-layout="4"]').click();
  assert.equal(await cell(page, 3).locator('.mv-empty').innerText(), '+\nPanel 4');
});

test('the channel list: the first 300 of the matches, search and filter, a pasted address trimmed, blanks ignored', async (t) => {
  const channels = Array.from({ length: 1000 }, (_, i) => channel({ name: `Chan ${String(i).padStart(4, '0')}`, group_title: i % 2 ? 'Odd' : 'Even', logo: i === 0 ? 'http://127.0.0.1:9/missing.png' : undefined }));
  const { page } = await openMultiview(t, { channels });
  await enter(page);
  await openList(page, 1);
  assert.match(await cell(page, 1).getAttribute('class'), /\btargeted\b/);
  assert.doesNotMatch(await cell(page, 1).getAttribute('class'), /\bactive\b/);
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'Search channels…');
  assert.equal(await page.locator('.mv-ch-item').count(), 300);
  assert.equal(await page.locator('.mv-ch-item .mv-ch-name').first().textContent(), 'Chan 0000');
  assert.equal(await page.locator('.mv-ch-item .mv-ch-name').last().textContent(), 'Chan 0299');
  // A logo that fails to load is hidden.
  await eventually(() => page.locator('.mv-ch-item').first().locator('img').evaluate((i) => i.style.display === 'none'), 'the broken logo stayed');

  await page.locator('.mv-filter-item', { hasText: 'Odd' }).click();
  await page.getByPlaceholder('Search channels…').fill('CHAN 09');
  await eventually(async () => (await page.locator('.mv-ch-item').count()) === 50, 'the search did not narrow the list');
  assert.equal(await page.locator('.mv-ch-item .mv-ch-name').first().textContent(), 'Chan 0901');
  await page.getByPlaceholder('Search channels…').fill('no such thing');
  await page.getByText('No channels found').waitFor();

  // A channel: the list stays open on the same panel, the entry marked.
  await page.getByPlaceholder('Search channels…').fill('Chan 0901');
  await page.locator('.mv-ch-item', { hasText: 'Chan 0901' }).click();
  assert.equal(await page.locator('.mv-ch-item.assigned').innerText(), 'Chan 0901\n✓');
  assert.equal(await page.locator('.mv-channel-title').textContent(), 'Assign to Panel 2');
  assert.equal(await cell(page, 1).locator('.mv-cell-label').textContent(), 'Chan 0901');
  assert.deepEqual(await page.locator('.mv-panel-item').allInnerTexts(), ['Panel 1 — empty', 'Chan 0901']);

  // Blank text plays nothing; an address with blanks around it plays and shows without them.
  await page.getByRole('button', { name: 'Enter URL manually' }).click();
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'Paste stream URL…');
  await page.getByPlaceholder('Paste stream URL…').fill('   ');
  await page.getByRole('button', { name: 'Play', exact: true }).click();
  assert.equal(await cell(page, 1).locator('.mv-cell-label').textContent(), 'Chan 0901');
  await page.getByPlaceholder('Paste stream URL…').fill('  http://127.0.0.1:9/pasted.m3u8  ');
  await page.getByPlaceholder('Paste stream URL…').press('Enter');
  assert.equal(await cell(page, 1).locator('.mv-cell-label').textContent(), 'http://127.0.0.1:9/pasted.m3u8');
  await page.getByRole('button', { name: 'Enter URL manually' }).waitFor();
  assert.equal(await page.locator('.mv-channel-title').textContent(), 'Assign to Panel 2');
  await page.getByRole('button', { name: 'Enter URL manually' }).click();
  await page.getByRole('button', { name: '← Back' }).click();
  await page.getByRole('button', { name: 'Enter URL manually' }).waitFor();
  await page.locator('.mv-channel-close').click();
  assert.equal(await page.locator('.mv-channel-panel').count(), 0);
  assert.equal(await page.locator('.mv-cell.targeted').count(), 0);
});

// A stream host on the loopback address, named "localhost" so that the page sends it through the
// proxy (addresses on 127.0.0.1 count as the program's own).
async function streamHost(t, options) {
  const dir = await makeHlsStream(t, options);
  const host = await serveFiles(t, dir);
  return { dir, host, provider: host.url.replace('127.0.0.1', 'localhost') };
}

async function withProxy(t, { backend, url }) {
  const proxy = await startProgramProxy(t, url);
  backend.reply('get_proxy_port', proxy.port);
  return proxy;
}

const mutedFlags = (page) => page.locator('.mv-grid video').evaluateAll((vs) => vs.map((v) => v.muted));
const advancing = (page, id, past) => video(page, id).evaluate((v, t) => v.currentTime > t && !v.paused && v.videoWidth > 0, past);

test('four cells play through the program proxy, only the focus cell heard; focus moves the sound; a new channel replaces a cell', async (t) => {
  const { host, provider } = await streamHost(t, { seconds: 40, size: '320x180' });
  const names = ['One', 'Two', 'Three', 'Four', 'Five'];
  const channels = names.map((name) => channel({ name, group_title: 'Test', stream_url: `${provider}/${name.toLowerCase()}/index.m3u8` }));
  let proxy;
  const { page } = await openMultiview(t, { channels, setup: async (env) => (proxy = await withProxy(t, env)) });
  const requested = [];
  page.on('request', (r) => requested.push(r.url()));
  await enter(page);
  await showPanels(page);
  await page.locator('.mv-cat-layout-btn[data-layout="4"]').click();
  for (let id = 0; id < 4; id++) await chooseChannel(page, id, names[id]);
  for (let id = 0; id < 4; id++) await eventually(() => advancing(page, id, 1), `cell ${id + 1} did not play`, 45_000);
  assert.deepEqual(await mutedFlags(page), [false, true, true, true]);
  assert.match(await cell(page, 0).getAttribute('class'), /\bactive\b/);

  // Every request reached the host through the proxy, which sends no page origin along.
  for (const name of names.slice(0, 4)) assert.ok(host.requests.some((r) => r.path === `/${name.toLowerCase()}/index.m3u8`), name);
  assert.ok(host.requests.every((r) => r.origin === null), JSON.stringify(host.requests));
  assert.ok(!requested.some((n) => n.startsWith(provider)), 'the page asked the stream host itself');
  const prefix = `http://127.0.0.1:${proxy.port}/proxy?url=`;
  assert.ok(requested.includes(prefix + encodeURIComponent(channels[2].stream_url)));

  const out = path.resolve(process.env.MORV_UI_DIST, '..', '..', 'test-output');
  await mkdir(out, { recursive: true });
  await page.mouse.move(1000, 300);
  await page.screenshot({ path: path.join(out, 'multiview-four.png') });

  await cell(page, 2).click({ position: { x: 60, y: 60 } });
  assert.deepEqual(await mutedFlags(page), [true, true, false, true]);
  assert.equal(await page.locator('.mv-cell.active').getAttribute('data-panel'), '2');
  // The edit button opens the list without taking the focus.
  await chooseChannel(page, 1, 'Five');
  assert.equal(await page.locator('.mv-cell.active').getAttribute('data-panel'), '2');
  await eventually(() => host.requests.some((r) => r.path === '/five/index.m3u8'), 'the new address was not asked for');
  await eventually(() => advancing(page, 1, 1), 'the new channel did not play', 45_000);
  assert.equal(await cell(page, 1).locator('.mv-cell-label').textContent(), 'Five');
  // The same channel once more starts it afresh.
  const fiveLoads = () => host.requests.filter((r) => r.path === '/five/index.m3u8').length;
  const loaded = fiveLoads();
  await showPanels(page);
  await page.locator('.mv-ch-item', { hasText: 'Five' }).click();
  await eventually(() => fiveLoads() > loaded, 'the same channel did not restart');
  await eventually(() => advancing(page, 1, 1), 'the restarted channel did not play', 45_000);
  assert.deepEqual(await mutedFlags(page), [true, true, false, true]);

  // "2H": the third and fourth cells go with their streams; the focus on the third goes to the first.
  await showPanels(page);
  await page.locator('.mv-cat-layout-btn[data-layout="2H"]').click();
  assert.equal(await page.locator('.mv-grid video').count(), 2);
  assert.equal(await page.locator('.mv-cell.active').getAttribute('data-panel'), '0');
  // The kept cells play on.
  const at = await video(page, 1).evaluate((v) => v.currentTime);
  await eventually(() => advancing(page, 1, at + 1), 'the kept cell stopped', 60_000);
  assert.deepEqual(await mutedFlags(page), [false, true]);
});

test('a stalled stream shows "Reconnecting…" and plays again', async (t) => {
  const { dir, host, provider } = await streamHost(t, { seconds: 30, size: '320x180' });
  await writeStuckLiveWindow(dir, 'live.m3u8', 2);
  const channels = [channel({ name: 'Stuck', stream_url: `${provider}/s/live.m3u8` })];
  const { page } = await openMultiview(t, { channels, setup: (env) => withProxy(t, env) });
  await enter(page);
  await chooseChannel(page, 0, 'Stuck');
  await eventually(() => advancing(page, 0, 1), 'the stream did not start', 45_000);
  // It runs dry after its two segments and waits for more that never come.
  await eventually(() => video(page, 0).evaluate((v) => v.readyState < 3 && v.currentTime > 3), 'the stream did not run dry', 45_000);
  assert.equal(await cell(page, 0).locator('.mv-reconnect-badge').count(), 0);
  await page.clock.runFor(10_000);
  await cell(page, 0).getByText('Reconnecting…').waitFor();
  assert.equal(await cell(page, 0).locator('.mv-reconnect-badge .mv-spinner').count(), 1);
  // The host has the whole stream by now.
  await copyFile(path.join(dir, 'index.m3u8'), path.join(dir, 'live.m3u8'));
  const before = host.requests.filter((r) => r.path === '/s/live.m3u8').length;
  await page.clock.runFor(3_000);
  await eventually(() => host.requests.filter((r) => r.path === '/s/live.m3u8').length > before, 'no new try');
  await eventually(async () => (await cell(page, 0).locator('.mv-reconnect-badge').count()) === 0, 'the badge stayed', 30_000);
  await eventually(() => advancing(page, 0, 5), 'the stream did not play again', 45_000);
});

test('a dead address is tried again after 3 s, then 6 s; leaving the page stops every try', async (t) => {
  const { host, provider } = await streamHost(t, { seconds: 4, size: '160x90' });
  const channels = [channel({ name: 'Dead', stream_url: `${provider}/dead/gone.m3u8` })];
  const { page, path: where } = await openMultiview(t, { channels, setup: (env) => withProxy(t, env) });
  const count = () => host.requests.filter((r) => r.path === '/dead/gone.m3u8').length;
  await enter(page);
  await openList(page, 0);
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 500);
  await page.locator('.mv-ch-item', { hasText: 'Dead' }).click();
  await eventually(() => count() === 1, 'the address was not asked for');
  const badge = cell(page, 0).locator('.mv-reconnect-badge');
  await badge.waitFor();
  await page.clock.runFor(2_900);
  assert.equal(count(), 1);
  await page.clock.runFor(100);
  await eventually(() => count() === 2, 'no second try after 3 s');
  // The second failure: the badge shows again while the longer wait runs.
  await badge.waitFor();
  await page.clock.runFor(5_900);
  assert.equal(count(), 2);
  await page.clock.runFor(100);
  await eventually(() => count() === 3, 'no third try after 6 s');
  await badge.waitFor();

  // Leave while a try waits: nothing runs on.
  await page.locator('.sidebar .nav-item[data-label="Home"]').click();
  await eventually(async () => (await where()) === '/', 'still on the page');
  assert.equal(await page.locator('video').count(), 0);
  await page.clock.runFor(300_000);
  // A try made while the clock ran would have been sent by now: the page answers after it.
  await page.evaluate(() => document.title);
  assert.equal(count(), 3);
});
