// The layout around the pages in Chromium: splash, title bar, sidebar and the start-up loads.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { playlist } from '../lib/fixtures.mjs';
import { openPastSplash } from '../lib/catalogue.mjs';
import { eventually, installStoppedClock, openPage } from '../lib/harness.mjs';

const withPlaylist = () => ({ data: { playlists: [playlist({ name: 'Main' })] } });

test('the splash stays 12 s from mounting, fades for 0.42 s and is gone', async (t) => {
  const { page, goto } = await openPage(t, withPlaylist());
  // The page's clock stands still from the load on, so the test alone moves time.
  const t0 = new Date('2026-01-01T00:00:00Z').getTime();
  await installStoppedClock(page, t0);
  await goto('/');
  const splash = page.locator('.splash-overlay');
  await splash.waitFor();
  assert.equal(await page.locator('.splash-eyebrow').textContent(), 'Now Entering');
  assert.equal(await page.locator('.splash-logo').textContent(), 'MORVELLANCE YUXE');
  await eventually(async () => (await page.locator('.sidebar').count()) === 1, 'no layout');
  await page.clock.runFor(11_999);
  assert.equal(await splash.getAttribute('class'), 'splash-overlay');
  await page.clock.runFor(1);
  assert.equal(await splash.getAttribute('class'), 'splash-overlay fading');
  await page.clock.runFor(419);
  assert.equal(await splash.count(), 1);
  await page.clock.runFor(1);
  await eventually(async () => (await splash.count()) === 0, 'the splash stayed');
});

test('the title bar sends the window commands; a press on its empty area drags, not on its title or buttons', async (t) => {
  const { page, backend } = await openPastSplash(t, withPlaylist());

  assert.equal(await page.locator('.titlebar-title').textContent(), 'Morvellance Yuxe');
  const box = await page.locator('.titlebar').boundingBox();
  assert.equal(box.height, 32);
  for (const title of ['Minimize', 'Maximize', 'Close']) await page.getByTitle(title).click();
  await page.locator('.titlebar-title').click();
  assert.deepEqual(backend.commands().filter((c) => c.startsWith('plugin:window|')), [
    'plugin:window|minimize',
    'plugin:window|toggle_maximize',
    'plugin:window|close',
  ]);
  await page.mouse.click(box.x + box.width / 2, box.y + 16);
  await eventually(() => backend.callsOf('plugin:window|start_dragging').length === 1, 'no drag started');
  assert.deepEqual(backend.callsOf('plugin:window|minimize'), [{ label: 'main' }]);
});

test('the sidebar lists its entries in order and marks the current route', async (t) => {
  const { page, goto, path } = await openPage(t, withPlaylist());
  await page.clock.install();
  await goto('/');
  await page.clock.runFor(13_000);
  const labels = await page.locator('.sidebar .nav-item').evaluateAll((els) => els.map((e) => [e.dataset.label, e.getAttribute('href')]));
  assert.deepEqual(labels, [
    ['Home', '/'],
    ['Search', '/search'],
    ['Live TV', '/live'],
    ['EPG Guide', '/epg'],
    ['Multiview', '/multiview'],
    ['Movies', '/vod'],
    ['Series', '/series'],
    ['My List', '/mylist'],
    ['Settings', '/settings'],
  ]);
  assert.equal(await page.locator('.logo-mark').getAttribute('alt'), 'Morvellance');
  const pill = await page.locator('.sidebar').boundingBox();
  assert.deepEqual([pill.x, pill.y, pill.width, pill.y + pill.height], [8, 40, 68, 792]);

  await page.locator('.nav-item[data-label="Live TV"]').click();
  await eventually(async () => (await path()) === '/live', 'no navigation');
  assert.deepEqual(await page.locator('.nav-item.active').evaluateAll((els) => els.map((e) => e.dataset.label)), ['Live TV']);
});

test('an address no page has goes to the start page, with the sidebar and the title bar', async (t) => {
  for (const at of ['/nowhere', '/live/extra']) {
    const { page, path } = await openPastSplash(t, { ...withPlaylist(), at });
    await eventually(async () => (await path()) === '/', `${at} stayed`);
    assert.equal(await page.locator('.sidebar').count(), 1);
    assert.equal(await page.locator('.titlebar').count(), 1);
    assert.deepEqual(await page.locator('.nav-item.active').evaluateAll((els) => els.map((e) => e.dataset.label)), ['Home']);
  }
});

// The player and sign-in routes lie outside the layout; leaving for one and coming back mounts the
// layout again. The sign-in route stands in for the player here: it stays put without a stream.
// The sizes the window allows run from 900 x 600 up; the pill must hold its entries at each.
for (const viewport of [
  { width: 900, height: 600 },
  { width: 900, height: 661 },
  { width: 1280, height: 800 },
  { width: 1920, height: 1080 },
]) {
  test(`at ${viewport.width} x ${viewport.height} the sidebar's entries, divider and Settings each keep their own place inside the pill`, async (t) => {
    const { page } = await openPastSplash(t, { ...withPlaylist(), viewport });
    const boxes = await page.evaluate(() => {
      const rect = (el) => {
        const r = el.getBoundingClientRect();
        return { name: el.getAttribute('data-label') ?? el.className, top: r.top, bottom: r.bottom, left: r.left, right: r.right };
      };
      const pill = document.querySelector('.sidebar');
      const parts = [pill.querySelector('.logo-mark'), ...pill.querySelectorAll('.sidebar-nav .nav-item'), pill.querySelector('.sidebar-divider'), pill.querySelector(':scope > .nav-item')];
      return { pill: rect(pill), parts: parts.map(rect) };
    });
    assert.equal(boxes.parts.length, 11);
    assert.equal(boxes.parts.at(-1).name, 'Settings');
    assert.ok(boxes.pill.bottom <= viewport.height - 8 + 0.5, `the pill ends at ${boxes.pill.bottom}`);
    for (const part of boxes.parts) {
      assert.ok(part.top >= boxes.pill.top && part.bottom <= boxes.pill.bottom, `${part.name} (${part.top}-${part.bottom}) outside the pill (${boxes.pill.top}-${boxes.pill.bottom})`);
      assert.ok(part.bottom - part.top > 0, `${part.name} has no height`);
    }
    for (let i = 1; i < boxes.parts.length; i++) {
      const [above, below] = [boxes.parts[i - 1], boxes.parts[i]];
      assert.ok(below.top >= above.bottom, `${below.name} (from ${below.top}) overlaps ${above.name} (to ${above.bottom})`);
    }
    const out = path.resolve(process.env.MORV_UI_DIST, '..', '..', 'test-output');
    await mkdir(out, { recursive: true });
    await page.screenshot({ path: path.join(out, `sidebar-${viewport.width}x${viewport.height}.png`) });
  });
}

test('each mounting runs the three loads; a return from a route outside the layout shows no splash again', async (t) => {
  const { page, backend, goto, path } = await openPage(t, withPlaylist());
  await page.clock.install();
  await goto('/');
  // The layout's loads, in order (the home route's own loads may come between them).
  const startup = ['list_playlists', 'get_favorites', 'list_epg_sources'];
  const startupCalls = () => backend.commands().filter((c) => startup.includes(c));
  await eventually(() => startupCalls().length >= 3, 'no start-up loads');
  assert.deepEqual(startupCalls().slice(0, 3), startup);
  await page.clock.runFor(13_000);
  await eventually(async () => (await page.locator('.splash-overlay').count()) === 0, 'the splash stayed');

  await page.evaluate(() => {
    history.pushState({}, '', '/login');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await eventually(async () => (await page.locator('.app-shell').count()) === 0, 'the layout stayed on /login');
  await page.goBack();
  await page.locator('.app-shell').waitFor();
  assert.equal(await path(), '/');
  assert.equal(await page.locator('.splash-overlay').count(), 0);
  await eventually(() => backend.callsOf('list_epg_sources').length === 2, 'the loads did not run again');
  assert.equal(backend.callsOf('list_playlists').length, 2);
  assert.equal(backend.callsOf('get_favorites').length, 2);
});

test('a failed playlist list at start leads to the sign-in page', async (t) => {
  const { page, backend, goto, path } = await openPage(t);
  backend.fail('list_playlists', 'boom');
  await goto('/vod');
  await eventually(async () => (await path()) === '/login', 'no redirect');
  await page.locator('.login-screen').waitFor();
});

test('on android there is no title bar and no splash minimum', async (t) => {
  const { page, goto } = await openPage(t, { ...withPlaylist(), platform: 'android' });
  await page.clock.install();
  await goto('/');
  await page.locator('.sidebar').waitFor();
  assert.equal(await page.locator('.titlebar').count(), 0);
  await page.clock.runFor(500);
  await eventually(async () => (await page.locator('.splash-overlay').count()) === 0, 'the splash stayed');
});
