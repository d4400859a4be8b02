// The guide page in Chromium on a fixed zone and clock: the grid at 14:47 with programmes on air
// and the now line, guide downloads, a long channel list, and the preview playing a channel muted
// on the program's native player under the page (a fake here: what the page asks of it is
// checked).
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { channel, epgSource, programme } from '../lib/fixtures.mjs';
import { eventually, openPage } from '../lib/harness.mjs';
import { boxOf, fakeLivePlayers, paintedAtMiddle, paintsNothing } from '../lib/native-player.mjs';

const PLAYLIST = { id: 'pl-1', name: 'Main', type: 'm3u', url: 'http://127.0.0.1:9/list.m3u' };
const ZONE = 'Europe/Berlin';
// 14:47 in Berlin in January (+01:00).
const OPENED_AT = '2026-01-15T14:47:00+01:00';
const local = (hhmm, day = '2026-01-15') => `${day}T${hhmm}:00+01:00`;
const prog = (channelId, start, stop, fields = {}) => programme({ channel_id: channelId, start, stop, ...fields });

// Opens the guide with one playlist, the given channels and guide documents (by address),
// on a clock standing at OPENED_AT when the page loads; the splash is run out.
async function openGuide(t, { channels = [], guides = {}, sources, setup, tolerated = [], viewport } = {}) {
  const epgSources = sources ?? Object.keys(guides).map((url) => epgSource({ url }));
  const env = await openPage(t, { data: { playlists: [PLAYLIST], epgSources }, timezoneId: ZONE, locale: 'en-GB', allowPageProblems: true, viewport });
  t.after(() => {
    const problems = env.problems.filter((p) => !tolerated.some((re) => re.test(p)));
    if (problems.length) throw new Error(`the page reported:\n${problems.join('\n')}`);
  });
  env.players = fakeLivePlayers(env.backend);
  env.backend.handle('fetch_live_channels', () => channels);
  env.backend.handle('fetch_epg', ({ sourceUrl }) => {
    if (!(sourceUrl in guides)) throw 'Failed to fetch EPG XML';
    return guides[sourceUrl];
  });
  if (setup) await setup(env);
  // The page's clock stands at OPENED_AT and moves only when a test runs it on.
  await env.page.clock.install({ time: new Date(Date.parse(OPENED_AT) - 60_000) });
  await env.page.clock.pauseAt(new Date(OPENED_AT));
  await env.goto('/epg');
  // The splash goes once the playlists are in and its minimum time has run.
  await eventually(() => env.backend.callsOf('list_playlists').length > 0 && env.backend.callsOf('fetch_live_channels').length > 0, 'the playlists were not loaded');
  await env.page.clock.runFor(13_000);
  await eventually(async () => (await env.page.locator('.splash-overlay').count()) === 0, 'the splash stayed');
  return env;
}

const rowOf = (page, name) => page.locator(`.epg-row[data-row="${name}"]`);
const box = (loc) => loc.evaluate((e) => ({ left: parseFloat(e.style.left), width: parseFloat(e.style.width) }));

async function screenshot(page, name) {
  const out = path.resolve(process.env.MORV_UI_DIST, '..', '..', 'test-output');
  await mkdir(out, { recursive: true });
  await page.screenshot({ path: path.join(out, name) });
}

test('at 14:47 the grid runs from 14:00 to 18:00 with the now line at 188 px and the programme on air tinted', async (t) => {
  const channels = [
    channel({ id: 'c-news', name: 'News One', group_title: 'News', epg_channel_id: 'news.1' }),
    channel({ id: 'c-film', name: 'Film Two', group_title: 'Movies' }),
    channel({ id: 'c-none', name: 'Quiet Three' }),
  ];
  const guides = {
    'http://127.0.0.1:9/guide.xml': [
      prog('news.1', local('13:00'), local('14:30'), { title: 'Morning <b>Show</b>' }),
      prog('news.1', local('14:30'), local('15:30'), { title: 'Noon News', category: 'News', description: 'Headlines.' }),
      prog('news.1', local('17:30'), local('19:00'), { title: 'Evening' }),
      prog('news.1', local('18:05'), local('19:00'), { title: 'Too Late' }),
      prog('news.1', '20260115150000 +0100', '20260115160000 +0100', { title: 'Unreadable' }),
      // An hour east of Berlin: 16:00+02:00 is 15:00 here.
      prog('c-film', '2026-01-15T16:00:00+02:00', '2026-01-15T17:00:00+02:00', { title: 'Offset Film' }),
      prog('c-film', local('12:00'), local('14:00'), { title: 'Ended At Two' }),
    ],
  };
  const { page, backend } = await openGuide(t, { channels, guides });
  await page.locator('.epg-program').first().waitFor();

  assert.deepEqual(await page.locator('.epg-time-slot').allTextContents(), ['14:00', '14:30', '15:00', '15:30', '16:00', '16:30', '17:00', '17:30', '18:00']);
  assert.equal(await page.locator('.epg-now-line').evaluate((e) => e.style.left), '188px');
  assert.equal(await page.locator('.epg-now-line-header').evaluate((e) => e.style.left), '188px');

  const news = rowOf(page, 0);
  assert.deepEqual(await news.locator('.epg-program-title').allTextContents(), ['Morning <b>Show</b>', 'Noon News', 'Evening']);
  assert.equal(await news.locator('b').count(), 0);
  const block = (title) => news.locator('.epg-program', { hasText: title });
  assert.deepEqual(await box(block('Morning')), { left: 0, width: 118 });
  assert.deepEqual(await box(block('Noon News')), { left: 120, width: 238 });
  assert.deepEqual(await box(block('Evening')), { left: 840, width: 358 });
  assert.equal(await block('Noon News').getAttribute('class'), 'epg-program now');
  assert.equal(await block('Morning').getAttribute('class'), 'epg-program');
  // The grid moves on at the next tick, 30 s after opening: 17.5 of 60 minutes have run.
  await page.clock.runFor(17_000);
  await eventually(async () => (await page.locator('.epg-now-line').evaluate((e) => e.style.left)) === '190px', 'the now line did not move');
  assert.equal(await block('Noon News').locator('.epg-program-progress').evaluate((e) => e.style.width), '29%');
  assert.equal(await block('Morning').locator('.epg-program-progress').count(), 0);
  assert.equal(await block('Noon News').getAttribute('title'), 'Noon News (14:30 – 15:30)');
  assert.deepEqual(await block('Noon News').locator('.epg-program-time').textContent(), '14:30');

  const film = rowOf(page, 1);
  assert.deepEqual(await film.locator('.epg-program-title').allTextContents(), ['Offset Film', 'Ended At Two']);
  assert.deepEqual(await box(film.locator('.epg-program', { hasText: 'Offset Film' })), { left: 240, width: 238 });
  assert.deepEqual(await box(film.locator('.epg-program', { hasText: 'Ended At Two' })), { left: 0, width: 2 });
  assert.equal(await rowOf(page, 2).textContent(), 'No EPG data');

  assert.deepEqual(await page.locator('.epg-channel-name').allTextContents(), ['News One', 'Film Two', 'Quiet Three']);
  assert.equal(await page.locator('.epg-cat-header .category-header').textContent(), 'EPG');
  assert.equal(await page.locator('.epg-cat-header .count-chip').textContent(), '3');
  assert.equal(await page.locator('.epg-topbar-title').textContent(), 'EPG Guide');
  assert.equal(await page.locator('.epg-topbar .epg-badge').count(), 0);
  assert.equal(await page.locator('.epg-topbar-empty').count(), 0);
  assert.deepEqual(backend.callsOf('fetch_epg'), [{ sourceUrl: 'http://127.0.0.1:9/guide.xml' }]);
  assert.deepEqual(backend.callsOf('fetch_live_channels'), [{ playlistId: 'pl-1' }]);
  await screenshot(page, 'epg-grid.png');
});

test('the top bar says while channels load, and that there are none once loaded empty', async (t) => {
  let gate;
  const { page } = await openGuide(t, {
    setup: ({ backend }) => {
      gate = backend.hold('fetch_live_channels');
    },
  });
  await page.locator('.epg-topbar .epg-badge', { hasText: 'Loading…' }).waitFor();
  assert.equal(await page.locator('.epg-topbar-empty').count(), 0);
  gate.release();
  await page.locator('.epg-topbar-empty', { hasText: 'No channels — add a playlist first' }).waitFor();
  assert.equal(await page.locator('.epg-badge').count(), 0);
  assert.equal(await page.locator('.epg-row').count(), 0);
});

test('the first channels sent ahead are drawn with their programmes while the whole list is on its way', async (t) => {
  const channels = Array.from({ length: 300 }, (_, i) => channel({ id: `c${i}`, name: `Ch ${String(i).padStart(3, '0')}`, group_title: i % 2 ? 'Odd' : 'Even' }));
  const programmes = channels.map((c) => prog(c.id, local('14:30'), local('15:30'), { title: `Show of ${c.name}` }));
  let list;
  const { page, backend } = await openGuide(t, {
    guides: { 'http://127.0.0.1:9/g.xml': programmes },
    setup: ({ backend: b }) => {
      b.handle('fetch_live_overview', ({ limit }) => ({ count: channels.length, groups: ['Even', 'Odd'], channels: channels.slice(0, limit) }));
      b.handle('fetch_live_channels', () => channels);
      list = b.hold('fetch_live_channels');
    },
  });
  await page.locator('.epg-program-title', { hasText: 'Show of Ch 000' }).waitFor();
  await page.locator('.epg-topbar .epg-badge', { hasText: 'Loading…' }).waitFor();
  assert.equal(await page.locator('.epg-channel-name').first().textContent(), 'Ch 000');
  // The rows reach as far as the channels sent ahead, until the whole list is there.
  const rows = page.locator('.epg-rows-area');
  await rows.evaluate((el) => (el.scrollTop = el.scrollHeight));
  await page.locator('.epg-channel-name', { hasText: 'Ch 119' }).waitFor();
  list.release();
  await rows.evaluate((el) => (el.scrollTop = el.scrollHeight));
  await page.locator('.epg-program-title', { hasText: 'Show of Ch 299' }).waitFor();
  assert.equal(await page.locator('.epg-badge').count(), 0);
  assert.deepEqual(backend.callsOf('fetch_live_channels'), [{ playlistId: 'pl-1' }]);
});

test('categories in code-unit order; a category, "Other" and the search narrow the rows', async (t) => {
  const channels = [
    channel({ name: 'ESPN', group_title: 'sports' }),
    channel({ name: 'CNN', group_title: '|US| News' }),
    channel({ name: 'BBC One', group_title: 'UK' }),
    channel({ name: 'Loose One' }),
    channel({ name: 'Loose Two', group_title: 'Other' }),
  ];
  const { page } = await openGuide(t, { channels });
  await page.locator('.epg-channel-cell').first().waitFor();
  assert.deepEqual(await page.locator('.epg-cat-item .truncate').allTextContents(), ['All Channels', 'Other', 'UK', 'sports', '|US| News']);
  assert.equal(await page.locator('.epg-cat-label').textContent(), 'FILTER');
  const names = () => page.locator('.epg-channel-name').allTextContents();
  await page.locator('.epg-cat-item', { hasText: /^Other$/ }).click();
  assert.deepEqual(await names(), ['Loose One', 'Loose Two']);
  assert.equal(await page.locator('.epg-cat-item.active').textContent(), 'Other');
  await page.locator('.epg-cat-item', { hasText: 'All Channels' }).click();
  await page.getByPlaceholder('Search…').fill('ONE');
  await eventually(async () => (await names()).join() === 'BBC One,Loose One', 'the search did not narrow the rows');
  // The count is the whole list's.
  assert.equal(await page.locator('.epg-cat-header .count-chip').textContent(), '5');
});

// Waits for a programme title in the grid. The page's clock stands still here, and an answer that
// comes after the test last moved it (a busy machine) may wait for a frame: the clock moves on by
// one frame at a time while the test waits.
async function shown(page, title) {
  await eventually(async () => {
    if ((await page.locator('.epg-program-title', { hasText: title }).count()) > 0) return true;
    await page.clock.runFor(16);
    return false;
  }, `${title} was not shown`);
}

test('every guide is fetched side by side; coming back within the hour fetches only what failed or is new', async (t) => {
  const a = 'http://127.0.0.1:9/a.xml';
  const b = 'http://127.0.0.1:9/b.xml';
  const broken = 'http://127.0.0.1:9/broken.xml';
  const channels = [channel({ id: 'c1', name: 'Shared', epg_channel_id: 'shared' })];
  const guides = {
    [a]: [prog('shared', local('14:30'), local('15:30'), { title: 'From A' })],
    [b]: [prog('shared', local('14:30'), local('15:30'), { title: 'From B' })],
  };
  let gateA;
  const { page, backend } = await openGuide(t, {
    channels,
    guides,
    sources: [epgSource({ url: a }), epgSource({ url: b }), epgSource({ url: broken })],
    setup: ({ backend: be }) => {
      gateA = be.hold('fetch_epg', ({ sourceUrl }) => sourceUrl === a);
    },
  });
  // The first download is held; the others were asked for without waiting for it.
  await eventually(() => backend.callsOf('fetch_epg').length === 3, 'the guides were not fetched side by side');
  assert.deepEqual(backend.callsOf('fetch_epg').map((c) => c.sourceUrl), [a, b, broken]);
  await shown(page, 'From B');
  // The source that answers last wins a channel both list.
  gateA.release();
  await shown(page, 'From A');

  const visit = async (label) => {
    await page.locator(`.sidebar .nav-item[data-label="${label}"]`).click();
  };
  await visit('Home');
  await visit('EPG Guide');
  await page.locator('.epg-program-title', { hasText: 'From A' }).waitFor();
  await eventually(() => backend.callsOf('list_epg_sources').length >= 3, 'the sources were not listed again');
  await eventually(() => backend.callsOf('fetch_epg').length === 4, 'the failed guide was not fetched again');
  assert.equal(backend.callsOf('fetch_epg')[3].sourceUrl, broken);

  // A new source: only it is fetched. The page opens with the sources it held and asks again for
  // the one that failed; the listing, with the new source, comes back after that download failed.
  const c = 'http://127.0.0.1:9/c.xml';
  backend.data.epgSources.push(epgSource({ url: c }));
  guides[c] = [prog('shared', local('14:30'), local('15:30'), { title: 'From C' })];
  const listing = backend.hold('list_epg_sources');
  await visit('Home');
  await visit('EPG Guide');
  await eventually(() => backend.callsOf('fetch_epg').length === 5, 'the failed guide was not fetched on the third visit');
  for (let i = 0; i < 3; i++) await page.evaluate(() => new Promise((r) => queueMicrotask(r)));
  listing.release();
  await page.locator('.epg-program-title', { hasText: 'From C' }).waitFor();
  assert.deepEqual(backend.callsOf('fetch_epg').slice(4).map((x) => x.sourceUrl), [broken, c]);

  // An hour later every guide is fetched again.
  await page.clock.runFor(60 * 60_000);
  await visit('Home');
  await visit('EPG Guide');
  await eventually(() => backend.callsOf('fetch_epg').length === 10, 'the guides were not fetched again after an hour');
});

test('a 10,000-channel list keeps only a few dozen rows in the document; header and column follow the scroll', async (t) => {
  const channels = Array.from({ length: 10_000 }, (_, i) => channel({ id: `c${i}`, name: `Ch ${String(i).padStart(5, '0')}` }));
  const programmes = channels.map((c) => prog(c.id, local('14:30'), local('15:30'), { title: `Show of ${c.name}` }));
  const { page } = await openGuide(t, { channels, guides: { 'http://127.0.0.1:9/big.xml': programmes } });
  await page.locator('.epg-program').first().waitFor();
  const rows = await page.locator('.epg-row').count();
  assert.ok(rows > 0 && rows <= 40, `${rows} rows in the document`);
  assert.equal(await page.locator('.epg-channel-cell').count(), rows);
  assert.ok((await page.locator('.epg-program').count()) <= rows);

  const area = page.locator('.epg-rows-area');
  const left = await area.evaluate((el) => {
    el.scrollTop = el.scrollHeight;
    el.scrollLeft = 100;
    return el.scrollLeft;
  });
  assert.equal(left, 100);
  await page.locator('.epg-channel-name', { hasText: 'Ch 09999' }).waitFor();
  await page.locator('.epg-program-title', { hasText: 'Show of Ch 09999' }).waitFor();
  assert.ok((await page.locator('.epg-row').count()) <= 40);
  await eventually(async () => (await page.locator('.epg-time-header').evaluate((e) => e.scrollLeft)) === 100, 'the header did not follow');
  // The last channel's name stands level with its row.
  const cell = await page.locator('.epg-channel-cell', { hasText: 'Ch 09999' }).boundingBox();
  const row = await page.locator('.epg-row[data-row="9999"]').boundingBox();
  assert.equal(Math.round(cell.y), Math.round(row.y));
});

test('scrolling by a row hands the row that left to the channel that came in and leaves the others untouched', async (t) => {
  const channels = Array.from({ length: 2_000 }, (_, i) => channel({ id: `c${i}`, name: `Ch ${String(i).padStart(5, '0')}` }));
  const programmes = channels.map((c) => prog(c.id, local('14:30'), local('15:30'), { title: `Show of ${c.name}` }));
  const { page } = await openGuide(t, { channels, guides: { 'http://127.0.0.1:9/big.xml': programmes } });
  await page.locator('.epg-program').first().waitFor();
  const area = page.locator('.epg-rows-area');
  await area.evaluate((el) => {
    el.scrollTop = 48 * 100;
  });
  await page.locator('.epg-row[data-row="100"] .epg-program').waitFor();
  // Every row element is marked, and every block and text node is watched for changes.
  const before = await page.evaluate(() => {
    const rows = [...document.querySelectorAll('.epg-row')];
    rows.forEach((r, i) => (r.dataset.mark = String(i)));
    window.__changed = new Set();
    window.__watch = new MutationObserver((list) => {
      for (const m of list) {
        const row = (m.target.nodeType === 1 ? m.target : m.target.parentElement).closest('.epg-row');
        if (row) window.__changed.add(row.dataset.row);
      }
    });
    window.__watch.observe(document.querySelector('.epg-rows-inner'), { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class', 'style', 'title'] });
    return rows.map((r) => r.dataset.row);
  });
  await area.evaluate((el) => {
    el.scrollTop = 48 * 101;
  });
  const last = Math.max(...before.map(Number)) + 1;
  await page.locator(`.epg-row[data-row="${last}"] .epg-program-title`, { hasText: `Show of Ch ${String(last).padStart(5, '0')}` }).waitFor();
  const after = await page.evaluate(() => {
    window.__watch.disconnect();
    return { rows: [...document.querySelectorAll('.epg-row')].map((r) => ({ row: r.dataset.row, mark: r.dataset.mark })), changed: [...window.__changed] };
  });
  assert.equal(after.rows.length, before.length);
  assert.ok(
    after.rows.every((r) => r.mark !== undefined),
    `every row element is one of those drawn before: ${JSON.stringify(after.rows)}`,
  );
  // Only the element that took the new channel changed.
  assert.deepEqual(after.changed, [String(last)]);
});

test('a click opens the preview playing the channel muted on a native player at its picture; another channel switches and mutes again', async (t) => {
  const urlA = 'http://localhost:9/news/index.m3u8?token=a&b=c';
  const urlB = 'http://localhost:9/film/index.m3u8';
  const channels = [
    channel({ id: 'c-news', name: 'News One', epg_channel_id: 'news.1', stream_url: urlA, logo: 'http://127.0.0.1:9/missing.png' }),
    channel({ id: 'c-film', name: 'Film Two', stream_url: urlB }),
  ];
  const guides = {
    'http://127.0.0.1:9/guide.xml': [
      prog('news.1', local('14:30'), local('15:30'), { title: 'Noon News', category: 'News', description: 'The <i>day</i> in brief.' }),
      prog('news.1', local('15:30'), local('16:00'), { title: 'Weather' }),
      prog('c-film', local('14:00'), local('16:00'), { title: 'Matinee' }),
    ],
  };
  const { page, players } = await openGuide(t, { channels, guides });
  // The player is asked for its progress as time passes.
  await page.clock.resume();

  await page.locator('.epg-program', { hasText: 'Noon News' }).click();
  const panel = page.locator('.epg-preview-panel');
  await panel.waitFor();
  assert.equal(await page.locator('.epg-program.selected .epg-program-title').textContent(), 'Noon News');
  assert.equal(await panel.locator('.epg-preview-channel-name').textContent(), 'News One');
  assert.equal(await panel.locator('.epg-preview-live').textContent(), 'LIVE');
  assert.equal(await panel.locator('.epg-preview-title').textContent(), 'Noon News');
  assert.equal(await panel.locator('.epg-preview-time').textContent(), '14:30 – 15:30 · 1h · News');
  assert.equal(await panel.locator('.epg-preview-desc').textContent(), 'The <i>day</i> in brief.');
  assert.equal(await panel.locator('.epg-preview-desc i').count(), 0);
  await eventually(async () => (await panel.locator('.epg-preview-logo').count()) === 0, 'the broken logo stayed');
  const mute = panel.locator('.epg-preview-mute');
  assert.equal(await mute.getAttribute('title'), 'Unmute');
  assert.equal(await mute.textContent(), '🔇');

  await eventually(() => players.live().length === 1 && players.live()[0].urls.length === 1, 'no player');
  const [player] = players.live();
  assert.equal(player.live, true);
  assert.deepEqual(player.urls, [urlA]);
  // Muted from the start: the player never got a volume above 0.
  assert.deepEqual(player.volumes, [0]);
  // At the preview's 16:9 picture, once the panel has slid in; the page paints nothing there.
  const picture = panel.locator('.epg-preview-video');
  let box = null;
  await eventually(async () => {
    box = await boxOf(picture);
    return JSON.stringify(player.rect) === JSON.stringify(box);
  }, 'the player is not at the picture').catch((e) => {
    throw new Error(`${e.message}: the picture at ${JSON.stringify(box)}, the player's boxes ${JSON.stringify(player.rects)}`);
  });
  assert.equal(player.rect.width, 319);
  assert.equal(player.rect.height, Math.round(319 * 9 / 16));
  assert.deepEqual(await paintsNothing(picture), []);
  await screenshot(page, 'epg-preview.png');

  await mute.click();
  await eventually(() => player.volumes.at(-1) === 100, `volumes ${player.volumes}`);
  assert.equal(await mute.getAttribute('title'), 'Mute');
  assert.equal(await mute.textContent(), '🔊');

  // Another programme of the same channel: new texts, the same stream, still audible.
  await page.locator('.epg-program', { hasText: 'Weather' }).click();
  await eventually(async () => (await panel.locator('.epg-preview-title').textContent()) === 'Weather', 'the texts did not change');
  assert.equal(await panel.locator('.epg-preview-live').count(), 0);
  assert.equal(await panel.locator('.epg-preview-progress').count(), 0);
  assert.equal(await panel.locator('.epg-preview-time').textContent(), '15:30 – 16:00 · 30m');
  assert.equal(player.volumes.at(-1), 100);
  assert.deepEqual(player.urls, [urlA]);

  // Another channel: its stream on the same player, muted again. The picture box is dark until
  // the new channel has a picture: the old one does not stand under the new name.
  await eventually(async () => (await paintedAtMiddle(picture)).length === 0, "the first channel's picture never showed");
  players.behave(urlB, 'frozen');
  await page.locator('.epg-program', { hasText: 'Matinee' }).click();
  await eventually(async () => (await panel.locator('.epg-preview-channel-name').textContent()) === 'Film Two', 'the channel did not change');
  assert.notDeepEqual(await paintedAtMiddle(picture), [], "the old channel's picture shows under the new name");
  await eventually(() => player.urls.length === 2 && player.volumes.at(-1) === 0, `urls ${player.urls}, volumes ${player.volumes}`);
  players.behave(urlB, 'plays');
  await eventually(async () => (await paintedAtMiddle(picture)).length === 0, "the new channel's picture never showed");
  assert.deepEqual(player.urls, [urlA, urlB]);
  assert.equal(await mute.getAttribute('title'), 'Unmute');
  assert.equal(players.live().length, 1);
  assert.deepEqual(await page.locator('.epg-program.selected .epg-program-title').allTextContents(), ['Matinee']);

  await panel.locator('.epg-preview-close').click();
  await eventually(async () => (await page.locator('.epg-preview-panel').count()) === 0, 'the panel stayed');
  await eventually(() => player.destroyed, 'the player outlived the preview');
  assert.equal(await page.locator('.epg-program.selected').count(), 0);
});

test('"▶ Watch Fullscreen" opens the Player page on the channel; leaving the guide ends the preview', async (t) => {
  const channels = [channel({ id: 'c-news', name: 'News One', epg_channel_id: 'news.1', playlist_id: 'pl-1', stream_url: 'http://127.0.0.1:9/news.m3u8' }), channel({ id: 'c-film', name: 'Film Two', playlist_id: 'pl-1' })];
  const guides = {
    'http://127.0.0.1:9/guide.xml': [prog('news.1', local('14:30'), local('15:30'), { title: 'Noon News' }), prog('c-film', local('14:30'), local('15:30'), { title: 'Matinee' })],
  };
  // The Player page, left to play an address nobody serves, ends on its last fallback with a
  // play() whose refusal it does not catch: not this page's doing.
  const { page, path: where, players } = await openGuide(t, { channels, guides, tolerated: [/^uncaught: The play\(\) request was interrupted/] });
  await page.locator('.epg-program', { hasText: 'Noon News' }).click();
  await eventually(() => players.live().length === 1, 'the preview made no player');
  const [preview] = players.live();
  await page.getByRole('button', { name: '▶ Watch Fullscreen' }).click();
  await eventually(async () => (await where()) === '/player', 'the Player page did not open');
  assert.equal(await page.locator('.epg-preview-panel').count(), 0);
  await eventually(() => preview.destroyed, "the preview's player outlived the guide");
  assert.deepEqual(await page.evaluate(() => history.state.usr), {
    url: 'http://127.0.0.1:9/news.m3u8',
    title: 'News One — Noon News',
    live: true,
    channelId: 'news.1',
    playlistId: 'pl-1',
    returnTo: '/epg',
  });

  await page.goBack();
  await eventually(async () => (await where()) === '/epg', 'Back did not return to the guide');
  await page.locator('.epg-program', { hasText: 'Matinee' }).click();
  await page.getByRole('button', { name: '▶ Watch Fullscreen' }).click();
  await eventually(async () => (await where()) === '/player', 'the Player page did not open');
  const state = await page.evaluate(() => history.state.usr);
  assert.equal(state.channelId, 'c-film');
  assert.equal(state.title, 'Film Two — Matinee');
});

test('the grid keeps the now line a quarter of the way in, also after the user scrolled away', async (t) => {
  const channels = [channel({ id: 'c1', name: 'One' })];
  const guides = { 'http://127.0.0.1:9/g.xml': [prog('c1', local('14:00'), local('18:00'), { title: 'All Afternoon' })] };
  // A narrow window: the rows area is about 420 px wide, so the line at 188 px is past its quarter.
  const { page } = await openGuide(t, { channels, guides, viewport: { width: 1000, height: 700 } });
  await page.locator('.epg-program').first().waitFor();
  const area = page.locator('.epg-rows-area');
  const followed = async (px) => {
    const { left, width } = await area.evaluate((e) => ({ left: e.scrollLeft, width: e.clientWidth }));
    return width < 4 * px && Math.abs(left - (px - width / 4)) <= 1;
  };
  await eventually(() => followed(188), 'the grid did not scroll to the now line');
  await eventually(async () => Math.abs((await page.locator('.epg-time-header').evaluate((e) => e.scrollLeft)) - (await area.evaluate((e) => e.scrollLeft))) <= 1, 'the header did not follow');
  await area.evaluate((e) => {
    e.scrollLeft = 0;
  });
  await eventually(async () => (await area.evaluate((e) => e.scrollLeft)) === 0, 'the grid did not scroll away');
  await page.clock.runFor(17_000);
  await eventually(() => followed(190), 'the tick did not bring the now line back into view');
});

test('a list with a group per channel draws only the categories in view, and the last one filters the guide', async (t) => {
  const count = 50_000;
  const group = (i) => `Group ${String(i).padStart(6, '0')}`;
  const channels = Array.from({ length: count }, (_, i) => channel({ id: `c-${i}`, name: `Channel ${i}`, group_title: group(i) }));
  const { page } = await openGuide(t, { channels });
  const entries = page.locator('.epg-cat-panel .category-list .epg-cat-item');
  await entries.first().waitFor();
  assert.ok((await entries.count()) < 100, `${await entries.count()} categories in the document`);
  await page.locator('.epg-cat-panel').evaluate((el) => {
    el.scrollTop = el.scrollHeight;
  });
  const last = page.locator('.epg-cat-item', { hasText: group(count - 1) });
  await last.click();
  await eventually(async () => (await page.locator('.epg-channel-name').allTextContents()).join() === `Channel ${count - 1}`, 'the last category did not filter the guide');
  assert.equal(await page.locator('.epg-cat-item.active').textContent(), group(count - 1));
  assert.ok((await entries.count()) < 100, `${await entries.count()} categories in the document at the end`);
});

test("removing a guide source in Settings takes its programmes out of the guide at once; another source's stay", async (t) => {
  const a = 'http://127.0.0.1:9/a.xml';
  const b = 'http://127.0.0.1:9/b.xml';
  const channels = [channel({ id: 'c1', name: 'First', epg_channel_id: 'one' }), channel({ id: 'c2', name: 'Second', epg_channel_id: 'two' })];
  const guides = {
    [a]: [prog('one', local('14:30'), local('15:30'), { title: 'From A' })],
    [b]: [prog('two', local('14:30'), local('15:30'), { title: 'From B' })],
  };
  const { page, backend } = await openGuide(t, { channels, guides, sources: [epgSource({ name: 'Guide A', url: a }), epgSource({ name: 'Guide B', url: b })] });
  await shown(page, 'From A');
  await shown(page, 'From B');

  const visit = (label) => page.locator(`.sidebar .nav-item[data-label="${label}"]`).click();
  await visit('Settings');
  await page.locator('.settings-tab', { hasText: 'EPG Sources' }).click();
  await page.locator('.playlist-item', { hasText: 'Guide A' }).getByText('Remove').click();
  await eventually(async () => (await page.locator('.epg-source-settings .playlist-item').count()) === 1, 'the source stayed');
  await visit('EPG Guide');
  await shown(page, 'From B');
  assert.equal(await page.locator('.epg-program-title', { hasText: 'From A' }).count(), 0);
  // Within the hour nothing is downloaded again: the guide shows what the other source gave.
  assert.deepEqual(backend.callsOf('fetch_epg').map((c) => c.sourceUrl).sort(), [a, b]);
});
