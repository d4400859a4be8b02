// The Multiview page in Chromium: layouts, the folding sidebar, assigning channels and pasted
// addresses, and live cells on the program's native players under the page (a fake here: what the
// page asks of them is checked) with one cell heard, a stalled cell reconnecting, and nothing left
// running once the page is left.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { channel } from '../lib/fixtures.mjs';
import { openPastSplash } from '../lib/catalogue.mjs';
import { eventually } from '../lib/harness.mjs';
import { boxOf, fakeLivePlayers, holdClock, paintsNothing, runUntil } from '../lib/native-player.mjs';

const PLAYLIST = { id: 'pl-1', name: 'Main', type: 'm3u', url: 'http://127.0.0.1:9/list.m3u' };

// Opens Home, runs the splash out, then goes to Multiview through the sidebar, so the page mounts
// at a known moment of the page's clock.
function openMultiview(t, { channels = [], setup } = {}) {
  return openPastSplash(t, {
    data: { playlists: [PLAYLIST] },
    setup: async (env) => {
      env.players = fakeLivePlayers(env.backend);
      env.backend.handle('fetch_live_channels', () => channels);
      if (setup) await setup(env);
    },
  });
}

const enter = (page) => page.locator('.sidebar .nav-item[data-label="Multiview"]').click();
const screenClass = (page) => page.locator('.mv-screen').getAttribute('class');
const cell = (page, id) => page.locator(`.mv-grid > .mv-cell[data-panel="${id}"]`);
const picture = (page, id) => cell(page, id).locator('.mv-video');

// The overlay slides open in a quarter of a second (a transition the page's clock does not run).
const panelsOpened = (page) =>
  eventually(async () => (await page.locator('.mv-sidebar').boundingBox())?.width === 210 && (await page.locator('.mv-left-panels').boundingBox()).width >= 218, 'the panels did not open');

// Makes sure the left panels can be used: shows them as overlay when they have folded away, and
// in every case puts the pointer over them, which holds off their fold for its next 5 s (a busy
// machine may take that long between this and the click that needs them).
async function showPanels(page) {
  const cls = await screenClass(page);
  if (!cls.includes('mv-sidebar-collapsed') || cls.includes('mv-sidebar-overlay')) {
    const side = await page.locator('.mv-sidebar').boundingBox();
    if (side && side.width > 0) {
      await page.mouse.move(side.x + side.width / 2, side.y + 12);
      await page.mouse.move(side.x + side.width / 2 + 1, side.y + 14);
      return;
    }
  }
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
  await showPanels(page);
  await page.getByRole('button', { name: 'Enter URL manually' }).click();
  await showPanels(page);
  await page.getByPlaceholder('Paste stream URL…').fill(text);
  await showPanels(page);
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

test('an empty cell chosen while the sidebar is folded brings it back with its list; it stays while its search field has the focus', async (t) => {
  const channels = [channel({ name: 'Alpha' }), channel({ name: 'Beta' })];
  const { page } = await openMultiview(t, { channels });
  await page.mouse.move(1200, 780);
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1_000);
  await enter(page);
  await page.mouse.move(1200, 400);
  await page.locator('.mv-grid').waitFor();
  await page.clock.runFor(5_100);
  await eventually(async () => (await screenClass(page)) === 'mv-screen mv-sidebar-collapsed', 'the sidebar did not fold');

  await cell(page, 1).locator('.mv-empty').click();
  await eventually(async () => (await screenClass(page)) === 'mv-screen mv-sidebar-collapsed mv-sidebar-overlay', 'the folded sidebar did not come back');
  await panelsOpened(page);
  const title = page.locator('.mv-channel-title', { hasText: 'Assign to Panel 2' });
  await eventually(async () => (await title.boundingBox())?.width > 0, 'the channel list is not to be seen');
  const search = page.getByPlaceholder('Search channels…');
  await eventually(() => search.evaluate((el) => el === document.activeElement), 'the search field has no focus');
  await search.pressSequentially('Al');

  // Neither the fold timer nor the pointer passing over and away closes it while the user types.
  const side = await page.locator('.mv-sidebar').boundingBox();
  await page.mouse.move(side.x + 100, side.y + 100);
  await page.mouse.move(1200, 400);
  await page.clock.runFor(12_000);
  assert.equal(await screenClass(page), 'mv-screen mv-sidebar-collapsed mv-sidebar-overlay');
  assert.deepEqual(await page.locator('.mv-ch-item').allInnerTexts(), ['Alpha']);

  // Once the field has let the focus go, the fold goes on as before.
  await search.evaluate((el) => el.blur());
  await page.clock.runFor(5_100);
  await eventually(async () => (await screenClass(page)) === 'mv-screen mv-sidebar-collapsed', 'the sidebar did not fold after the typing');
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

  await showPanels(page);
  await page.locator('.mv-filter-item', { hasText: 'Odd' }).click();
  await showPanels(page);
  await page.getByPlaceholder('Search channels…').fill('CHAN 09');
  await eventually(async () => (await page.locator('.mv-ch-item').count()) === 50, 'the search did not narrow the list');
  assert.equal(await page.locator('.mv-ch-item .mv-ch-name').first().textContent(), 'Chan 0901');
  await showPanels(page);
  await page.getByPlaceholder('Search channels…').fill('no such thing');
  await page.getByText('No channels found').waitFor();

  // A channel: the list stays open on the same panel, the entry marked.
  await showPanels(page);
  await page.getByPlaceholder('Search channels…').fill('Chan 0901');
  await showPanels(page);
  await page.locator('.mv-ch-item', { hasText: 'Chan 0901' }).click();
  assert.equal(await page.locator('.mv-ch-item.assigned').innerText(), 'Chan 0901\n✓');
  assert.equal(await page.locator('.mv-channel-title').textContent(), 'Assign to Panel 2');
  assert.equal(await cell(page, 1).locator('.mv-cell-label').textContent(), 'Chan 0901');
  assert.deepEqual(await page.locator('.mv-panel-item').allInnerTexts(), ['Panel 1 — empty', 'Chan 0901']);

  // Blank text plays nothing; an address with blanks around it plays and shows without them.
  await showPanels(page);
  await page.getByRole('button', { name: 'Enter URL manually' }).click();
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'Paste stream URL…');
  await showPanels(page);
  await page.getByPlaceholder('Paste stream URL…').fill('   ');
  await showPanels(page);
  await page.getByRole('button', { name: 'Play', exact: true }).click();
  assert.equal(await cell(page, 1).locator('.mv-cell-label').textContent(), 'Chan 0901');
  await showPanels(page);
  await page.getByPlaceholder('Paste stream URL…').fill('  http://127.0.0.1:9/pasted.m3u8  ');
  await showPanels(page);
  await page.getByPlaceholder('Paste stream URL…').press('Enter');
  assert.equal(await cell(page, 1).locator('.mv-cell-label').textContent(), 'http://127.0.0.1:9/pasted.m3u8');
  await page.getByRole('button', { name: 'Enter URL manually' }).waitFor();
  assert.equal(await page.locator('.mv-channel-title').textContent(), 'Assign to Panel 2');
  await showPanels(page);
  await page.getByRole('button', { name: 'Enter URL manually' }).click();
  await showPanels(page);
  await page.getByRole('button', { name: '← Back' }).click();
  await page.getByRole('button', { name: 'Enter URL manually' }).waitFor();
  await showPanels(page);
  await page.locator('.mv-channel-close').click();
  assert.equal(await page.locator('.mv-channel-panel').count(), 0);
  assert.equal(await page.locator('.mv-cell.targeted').count(), 0);
});

// The players of the cells, in cell order, by the player id each cell's picture names.
async function cellPlayers(page, players, count) {
  const ids = [];
  for (let id = 0; id < count; id++) ids.push(await picture(page, id).getAttribute('data-player-id'));
  return ids.map((id) => players.players.get(id));
}

const heard = (cells) => cells.map((p) => p.volumes.at(-1));

// Every cell's player stands at its picture's box.
async function atTheirCells(page, cells) {
  for (let id = 0; id < cells.length; id++) {
    if (JSON.stringify(cells[id].rect) !== JSON.stringify(await boxOf(picture(page, id)))) return false;
  }
  return true;
}

test('four cells play on their own players at their cells, only the focus cell heard; the fold, focus, a new channel and a smaller layout follow', async (t) => {
  const names = ['One', 'Two', 'Three', 'Four', 'Five'];
  const channels = names.map((name) => channel({ name, group_title: 'Test', stream_url: `http://localhost:9/${name.toLowerCase()}/index.m3u8` }));
  const { page, players, path: where } = await openMultiview(t, { channels });
  await enter(page);
  await showPanels(page);
  await page.locator('.mv-cat-layout-btn[data-layout="4"]').click();
  for (let id = 0; id < 4; id++) await chooseChannel(page, id, names[id]);
  await eventually(async () => (await page.locator('.mv-video[data-player-id]').count()) === 4, 'not four pictures');
  await eventually(() => players.live().length === 4 && players.live().every((p) => p.urls.length === 1), 'not four players loading');
  const cells = await cellPlayers(page, players, 4);
  assert.deepEqual(cells.map((p) => p.urls[0]), channels.slice(0, 4).map((c) => c.stream_url));
  assert.ok(cells.every((p) => p.live));
  await eventually(() => heard(cells).join() === '100,0,0,0', 'the sound is not where the focus is');
  assert.match(await cell(page, 0).getAttribute('class'), /\bactive\b/);
  for (let id = 0; id < 4; id++) assert.deepEqual(await paintsNothing(picture(page, id)), [], `cell ${id + 1}`);

  // The list closed and the pointer gone, the sidebar folds: the pictures follow their cells.
  await page.locator('.mv-channel-close').click();
  await page.mouse.move(1000, 300);
  const before = await boxOf(picture(page, 0));
  await runUntil(page, 'the sidebar did not fold', async () => (await screenClass(page)) === 'mv-screen mv-sidebar-collapsed', 500, 20_000);
  await eventually(async () => (await page.locator('.mv-left-panels').boundingBox()).width === 0, 'the panels kept their width');
  // The fold slides in real time while the page's clock stands between steps; on a busy machine it
  // may take many steps before the pictures' last move is seen (each cell is looked at again every
  // half second of the page's clock at the latest).
  await runUntil(page, 'the players did not follow the folded sidebar', () => atTheirCells(page, cells), 100, 30_000);
  assert.ok(cells[0].rect.width > before.width, JSON.stringify([before, cells[0].rect]));
  const out = path.resolve(process.env.MORV_UI_DIST, '..', '..', 'test-output');
  await mkdir(out, { recursive: true });
  await page.screenshot({ path: path.join(out, 'multiview-four.png') });
  // The window grows: so do the cells and their pictures.
  await page.setViewportSize({ width: 1400, height: 900 });
  await runUntil(page, 'the players did not follow the window', () => atTheirCells(page, cells), 100, 30_000);

  await cell(page, 2).click({ position: { x: 60, y: 60 } });
  await eventually(() => heard(cells).join() === '0,0,100,0', 'the sound is not where the focus is');
  assert.equal(await page.locator('.mv-cell.active').getAttribute('data-panel'), '2');
  // The edit button opens the list without taking the focus; the cell's player loads the new one.
  await chooseChannel(page, 1, 'Five');
  assert.equal(await page.locator('.mv-cell.active').getAttribute('data-panel'), '2');
  await eventually(() => cells[1].urls.at(-1) === channels[4].stream_url, 'the new channel was not loaded');
  assert.equal(await cell(page, 1).locator('.mv-cell-label').textContent(), 'Five');
  // The same channel once more starts it afresh.
  const loads = cells[1].urls.length;
  await showPanels(page);
  await page.locator('.mv-ch-item', { hasText: 'Five' }).click();
  await eventually(() => cells[1].urls.length === loads + 1, 'the same channel did not restart');
  assert.equal(players.live().length, 4);
  assert.equal(heard(cells).join(), '0,0,100,0');

  // "2H": the third and fourth cells go with their players; the focus on the third goes to the first.
  await showPanels(page);
  await page.locator('.mv-cat-layout-btn[data-layout="2H"]').click();
  assert.equal(await page.locator('.mv-grid .mv-video').count(), 2);
  assert.equal(await page.locator('.mv-cell.active').getAttribute('data-panel'), '0');
  await eventually(() => cells[2].destroyed && cells[3].destroyed, 'the dropped cells kept their players');
  await eventually(() => heard(cells.slice(0, 2)).join() === '100,0', 'the sound is not where the focus is');
  await runUntil(page, 'the kept players did not follow their cells', () => atTheirCells(page, cells.slice(0, 2)), 100, 30_000);

  // Leaving the page ends every player.
  await page.locator('.sidebar .nav-item[data-label="Home"]').click();
  await eventually(async () => (await where()) === '/', 'still on the page');
  await eventually(() => players.live().length === 0, 'a player outlived the page');
});

test('a stalled stream shows "Reconnecting…" and is loaded again; it plays again', async (t) => {
  const url = 'http://localhost:9/s/live.m3u8';
  const { page, players } = await openMultiview(t, { channels: [channel({ name: 'Stuck', stream_url: url })] });
  await enter(page);
  await holdClock(page);
  await chooseChannel(page, 0, 'Stuck');
  await runUntil(page, 'the stream did not play', () => players.live().length === 1 && players.live()[0].position >= 3);
  const [player] = players.live();
  players.behave(url, 'frozen');
  const badge = cell(page, 0).locator('.mv-reconnect-badge');
  assert.equal(await badge.count(), 0);
  await runUntil(page, 'no "Reconnecting…"', async () => (await badge.count()) === 1);
  assert.equal(await badge.textContent(), 'Reconnecting…');
  assert.equal(await badge.locator('.mv-spinner').count(), 1);
  players.behave(url, 'plays');
  const waited = await runUntil(page, 'no new try', () => player.urls.length === 2);
  assert.ok(waited >= 2_750 && waited <= 3_500, `waited ${waited} ms`);
  await runUntil(page, 'the badge stayed', async () => (await badge.count()) === 0);
  assert.equal(players.live().length, 1);
});

test('a dead address is tried again after 3 s, then 6 s; leaving the page stops every try', async (t) => {
  const url = 'http://localhost:9/dead/gone.m3u8';
  const { page, players, path: where } = await openMultiview(t, { channels: [channel({ name: 'Dead', stream_url: url })] });
  players.behave(url, 'idle');
  await enter(page);
  await holdClock(page);
  await chooseChannel(page, 0, 'Dead');
  await eventually(() => players.live().length === 1 && players.live()[0].urls.length === 1, 'the address was not loaded');
  const [player] = players.live();
  const badge = cell(page, 0).locator('.mv-reconnect-badge');
  await runUntil(page, 'no "Reconnecting…"', async () => (await badge.count()) === 1);
  // The badge stays through every wait and every try; the gaps between tries are each a failed
  // try and the next wait, so they grow as the waits do (3 s, 6 s, 12 s).
  const gaps = [];
  for (let i = 1; i <= 3; i++) {
    gaps.push(await runUntil(page, `no try ${i + 1}`, async () => {
      assert.equal(await badge.count(), 1, 'the badge went away while the channel was not playing');
      return player.urls.length === i + 1;
    }));
  }
  assert.ok(gaps[0] >= 2_750 && gaps[0] <= 3_500, `first wait ${gaps[0]} ms`);
  const growth = gaps[2] - gaps[1];
  assert.ok(growth >= 5_500 && growth <= 6_500, `the wait grew by ${growth} ms (gaps ${gaps.join(', ')} ms)`);
  await runUntil(page, 'no "Reconnecting…"', async () => (await badge.count()) === 1);

  // Leave while a try waits: nothing runs on.
  await page.locator('.sidebar .nav-item[data-label="Home"]').click();
  await eventually(async () => (await where()) === '/', 'still on the page');
  await eventually(() => player.destroyed, 'the player outlived the page');
  await page.clock.runFor(300_000);
  await page.evaluate(() => document.title);
  assert.equal(player.urls.length, 4);
});

test('a list with a group per channel draws only the filter entries in view, and the last one narrows the channel list', async (t) => {
  const count = 50_000;
  const group = (i) => `Group ${String(i).padStart(6, '0')}`;
  const channels = Array.from({ length: count }, (_, i) => channel({ id: `c-${i}`, name: `Channel ${i}`, group_title: group(i) }));
  const { page } = await openMultiview(t, { channels });
  await enter(page);
  await showPanels(page);
  const entries = page.locator('.mv-sidebar .category-list .mv-filter-item');
  await entries.first().waitFor();
  assert.ok((await entries.count()) < 100, `${await entries.count()} filter entries in the document`);
  await page.locator('.mv-sidebar').evaluate((el) => {
    el.scrollTop = el.scrollHeight;
  });
  const last = page.locator('.mv-filter-item', { hasText: group(count - 1) });
  await last.waitFor();
  await showPanels(page);
  await last.click();
  await eventually(async () => (await page.locator('.mv-filter-item.active').textContent()) === group(count - 1), 'the last entry was not chosen');
  assert.ok((await entries.count()) < 100, `${await entries.count()} filter entries in the document at the end`);
});
