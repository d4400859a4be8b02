// The Live TV page in Chromium: categories and search over the grid, favourites, folding the
// panels with Back, and a channel playing on the program's native player under the page (a fake
// here: what the page asks of it is checked).
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { channel, epgSource, favorite, playlist, programme } from '../lib/fixtures.mjs';
import { tabThrough, withoutAccentFocus } from '../lib/focus.mjs';
import { openPastSplash } from '../lib/catalogue.mjs';
import { eventually } from '../lib/harness.mjs';
import { serveFiles } from '../lib/hls-stream.mjs';
import { boxOf, fakeLivePlayers, holdClock, paintedAtMiddle, paintsNothing, runUntil } from '../lib/native-player.mjs';

const PLAYLIST = { id: 'pl-1', name: 'Main', type: 'm3u', url: 'http://127.0.0.1:9/list.m3u' };

// Opens the page at path with one playlist whose channels are `channels`; the splash is run out.
function openLive(t, { channels = [], favorites = [], path: at = '/live', setup } = {}) {
  return openPastSplash(t, {
    data: { playlists: [PLAYLIST], favorites },
    at,
    setup: async (env) => {
      env.players = fakeLivePlayers(env.backend, { stats: STATS });
      env.backend.handle('fetch_live_channels', () => channels);
      if (setup) await setup(env);
    },
  });
}

const STATS = {
  width: 1280,
  height: 720,
  video_codec: 'h264',
  fps: 25,
  video_bitrate: 4_500_000,
  audio_codec: 'aac',
  audio_channels: 2,
  demuxer_cache_duration: 1.46,
  dropped_frames: 3,
};

const cardNames = (page) => page.locator('.livetv-ch-card .livetv-ch-name').allTextContents();
const rootClass = (page) => page.locator('.livetv-root').getAttribute('class');

// Shows the folded columns over the player as a user does: once they have slid away (every
// transition of theirs ended), the pointer comes to the strip at the left edge from the player.
// A pointer put on the strip while the columns still cover it enters them, not the strip, and
// nothing shows until it moves again.
async function showPanelsFromTheStrip(page) {
  const strip = await page.locator('.livetv-panels-trigger').boundingBox();
  const panels = page.locator('.livetv-left-panels');
  await eventually(async () => {
    const box = await panels.boundingBox();
    return box.x + box.width <= strip.x + 1;
  }, 'the columns did not slide away');
  await panels.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished.catch(() => {}))));
  await page.mouse.move(strip.x + 200, 400);
  await page.mouse.move(strip.x + 12, 400);
  await eventually(async () => (await rootClass(page)) === 'livetv-root panels-collapsed panels-overlay', 'no overlay');
}

test('categories put "|US|" groups first; a category, "Other" and the search narrow the grid', async (t) => {
  const channels = [
    channel({ name: 'ESPN', group_title: 'Sports' }),
    channel({ name: 'CNN', group_title: '|US| News' }),
    channel({ name: 'HBO', group_title: '|us| Movies' }),
    channel({ name: 'Loose One' }),
    channel({ name: 'Loose Two', group_title: 'Other' }),
    channel({ name: 'Sky Sports', group_title: 'Sports', logo: '' }),
  ];
  const { page, backend } = await openLive(t, { channels });
  await page.locator('.livetv-ch-card').first().waitFor();
  const categories = await page.locator('.livetv-cat-item .truncate').allTextContents();
  assert.deepEqual(categories, ['Favorites', 'All Channels', '|US| News', '|us| Movies', 'Other', 'Sports']);
  assert.equal(await page.locator('.livetv-cat-header .count-chip').textContent(), '6');
  assert.deepEqual(backend.callsOf('fetch_live_channels'), [{ playlistId: 'pl-1' }]);

  await page.locator('.livetv-cat-item', { hasText: /^Other$/ }).click();
  assert.deepEqual(await cardNames(page), ['Loose One', 'Loose Two']);
  await page.locator('.livetv-cat-item', { hasText: 'Sports' }).click();
  assert.deepEqual(await cardNames(page), ['ESPN', 'Sky Sports']);
  assert.equal(await page.locator('.livetv-ch-card', { hasText: 'Sky Sports' }).locator('.livetv-ch-initials').textContent(), 'SK');

  await page.locator('.livetv-cat-item', { hasText: 'All Channels' }).click();
  await page.getByPlaceholder('Search…').fill('LOOSE');
  await eventually(async () => (await cardNames(page)).join() === 'Loose One,Loose Two', 'the search did not narrow the grid');
  await page.getByPlaceholder('Search…').fill('nothing like it');
  await page.getByText('No channels found').waitFor();
});

test('a large list keeps only the visible cards in the document and scrolls to its end', async (t) => {
  const channels = Array.from({ length: 20_000 }, (_, i) => channel({ name: `Ch ${String(i).padStart(5, '0')}`, group_title: `G${i % 40}` }));
  const { page } = await openLive(t, { channels });
  await page.locator('.livetv-ch-card').first().waitFor();
  const drawn = await page.locator('.livetv-ch-card').count();
  assert.ok(drawn > 0 && drawn < 80, `${drawn} cards in the document`);
  await page.locator('.livetv-channel-scroll').evaluate((el) => {
    el.scrollTop = el.scrollHeight;
  });
  await page.locator('.livetv-ch-card', { hasText: 'Ch 19999' }).waitFor();
  assert.ok((await page.locator('.livetv-ch-card').count()) < 80);
});

test('a heart adds the channel to the favourites and removes it again', async (t) => {
  const channels = [channel({ id: 'c-a', name: 'Alpha', logo: 'http://127.0.0.1:9/a.png', stream_url: 'http://127.0.0.1:9/a.m3u8' }), channel({ id: 'c-b', name: 'Beta' })];
  const { page, backend } = await openLive(t, { channels, favorites: [favorite({ id: 'movie', type: 'vod', name: 'A film' })] });
  const alpha = page.locator('.livetv-ch-card', { hasText: 'Alpha' });
  await alpha.waitFor();
  const heart = alpha.locator('.livetv-ch-fav');
  assert.equal(await heart.getAttribute('title'), 'Add to favorites');
  assert.equal(await page.locator('.livetv-cat-fav-count').count(), 0);

  await alpha.hover();
  await heart.click();
  await eventually(async () => (await heart.getAttribute('title')) === 'Remove from favorites', 'the heart did not fill');
  assert.equal(await heart.textContent(), '♥');
  assert.deepEqual(backend.callsOf('add_to_favorites'), [
    { item: { id: 'c-a', name: 'Alpha', type: 'channel', playlist_id: 'pl-1', stream_url: 'http://127.0.0.1:9/a.m3u8', poster: 'http://127.0.0.1:9/a.png' } },
  ]);
  assert.equal(await page.locator('.livetv-cat-fav-count').textContent(), '1');
  // The heart selects nothing.
  assert.equal(await page.locator('.livetv-topbar').count(), 0);

  await page.locator('.livetv-cat-favorites').click();
  assert.deepEqual(await cardNames(page), ['Alpha']);
  const favCard = page.locator('.livetv-ch-card', { hasText: 'Alpha' });
  await favCard.hover();
  await favCard.locator('.livetv-ch-fav').click();
  await page.getByText('No favorites yet').waitFor();
  await page.getByText('Tap ♡ on any channel to add it here.').waitFor();
  assert.deepEqual(backend.callsOf('remove_from_favorites'), [{ id: 'c-a' }]);
});

test('choosing a channel folds the panels; the first Back shows them again, the second leaves the page', async (t) => {
  const channels = [channel({ name: 'One', stream_url: 'http://127.0.0.1:9/one.m3u8' }), channel({ name: 'Two', stream_url: 'http://127.0.0.1:9/two.m3u8' })];
  const { page, path: where } = await openLive(t, { channels, path: '/' });
  await page.locator('.sidebar .nav-item[data-label="Live TV"]').click();
  await page.locator('.livetv-ch-card', { hasText: 'One' }).click();
  assert.equal(await rootClass(page), 'livetv-root panels-collapsed');
  assert.equal(await page.locator('.livetv-topbar-name').textContent(), 'One');
  const state = await page.evaluate(() => history.state);
  assert.equal(state.liveTvPanels, 'collapsed');
  const historyBefore = await page.evaluate(() => history.length);
  assert.ok(typeof state.key === 'string' && typeof state.idx === 'number', `the router's state is kept: ${JSON.stringify(state)}`);

  // The strip at the left edge shows the columns over the player; leaving them hides them again.
  const strip = await page.locator('.livetv-panels-trigger').boundingBox();
  assert.equal(strip.width, 24);
  await showPanelsFromTheStrip(page);
  // A choice made there folds them away at once.
  await page.locator('.livetv-ch-card', { hasText: 'Two' }).click();
  assert.equal(await page.locator('.livetv-topbar-name').textContent(), 'Two');
  assert.equal(await rootClass(page), 'livetv-root panels-collapsed');
  assert.equal((await page.evaluate(() => history.length)) - historyBefore, 0, 'a choice while folded pushed an entry');
  await eventually(async () => {
    const panels = await page.locator('.livetv-left-panels').boundingBox();
    return panels === null || panels.x + panels.width <= strip.x + 1;
  }, 'the columns did not fold away again');
  await page.mouse.move(strip.x + 200, 400);
  await page.mouse.move(strip.x + 12, 400);
  await eventually(async () => (await rootClass(page)) === 'livetv-root panels-collapsed panels-overlay', 'no overlay the second time');
  await eventually(async () => (await page.locator('.livetv-left-panels').boundingBox()).x >= 0, 'the columns did not slide in');
  await page.mouse.move(strip.x + 300, 400);
  // The page's clock stands still while the hide delay is measured.
  // A moment a little ahead of the page's now; a busy machine may pass it before the call lands.
  await eventually(async () => {
    try {
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 250);
      return true;
    } catch {
      return false;
    }
  }, 'the clock could not be paused');
  await page.mouse.move(1000, 400);
  await page.clock.runFor(399);
  assert.equal(await rootClass(page), 'livetv-root panels-collapsed panels-overlay');
  await page.clock.runFor(2);
  await eventually(async () => (await rootClass(page)) === 'livetv-root panels-collapsed', 'the overlay stayed');
  await page.clock.resume();

  await page.goBack();
  await eventually(async () => (await rootClass(page)) === 'livetv-root', 'Back did not show the panels');
  assert.equal(await where(), '/live');
  assert.equal(await page.locator('.livetv-video').count(), 1);
  await page.goBack();
  await eventually(async () => (await where()) === '/', 'the second Back stayed on the page');
});

test('clicking the card that plays while the panels are shown folds them again and does not restart it', async (t) => {
  const channels = [channel({ name: 'One', stream_url: 'http://127.0.0.1:9/one.m3u8' })];
  const { page, players } = await openLive(t, { channels });
  await page.locator('.livetv-ch-card', { hasText: 'One' }).click();
  await eventually(() => players.live().length === 1 && players.live()[0].urls.length === 1, 'nothing loaded');
  await page.goBack();
  await eventually(async () => (await rootClass(page)) === 'livetv-root', 'Back did not show the panels');
  await page.locator('.livetv-ch-card', { hasText: 'One' }).click();
  await eventually(async () => (await rootClass(page)) === 'livetv-root panels-collapsed', 'the panels stayed');
  assert.equal((await page.evaluate(() => history.state)).liveTvPanels, 'collapsed');
  // So does a click on it over the player, from the strip at the left edge, once they are away.
  await showPanelsFromTheStrip(page);
  await page.locator('.livetv-ch-card', { hasText: 'One' }).click();
  assert.equal(await rootClass(page), 'livetv-root panels-collapsed');
  assert.deepEqual(players.live()[0].urls, ['http://127.0.0.1:9/one.m3u8']);
});

test('folded away, the columns are out of the tab order; Escape brings them back as Back does', async (t) => {
  const channels = [channel({ name: 'One' }), channel({ name: 'Two' })];
  const { page, path: where } = await openLive(t, { channels, path: '/' });
  await page.locator('.sidebar .nav-item[data-label="Live TV"]').click();
  await page.locator('.livetv-ch-card', { hasText: 'One' }).click();
  assert.equal(await rootClass(page), 'livetv-root panels-collapsed');
  const panels = page.locator('.livetv-left-panels');
  // Once they have slid away: out of view, every transition of theirs ended.
  const strip = await page.locator('.livetv-panels-trigger').boundingBox();
  await eventually(async () => {
    const box = await panels.boundingBox();
    return box.x + box.width <= strip.x + 1;
  }, 'the columns did not slide away');
  await panels.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished.catch(() => {}))));
  const reached = [];
  for (let i = 0; i < 30; i++) {
    await page.keyboard.press('Tab');
    const inPanels = await page.evaluate(() => {
      const el = document.activeElement;
      return el && el.closest('.livetv-left-panels') ? `${el.tagName}.${el.className}` : null;
    });
    if (inPanels) reached.push(inPanels);
  }
  assert.deepEqual(reached, []);

  // Shown over the player from the strip, the columns take the keyboard again.
  await page.mouse.move(strip.x + 12, 400);
  await eventually(async () => (await rootClass(page)) === 'livetv-root panels-collapsed panels-overlay', 'no overlay');
  await eventually(async () => (await panels.boundingBox()).x >= 0, 'the columns did not slide in');
  await page.mouse.move(strip.x + 300, 400);
  await page.locator('.livetv-left-panels input').focus();
  assert.equal(await page.evaluate(() => document.activeElement.closest('.livetv-left-panels') !== null), true);
  await page.mouse.move(1000, 400);
  await eventually(async () => (await rootClass(page)) === 'livetv-root panels-collapsed', 'the overlay stayed');

  await page.keyboard.press('Escape');
  await eventually(async () => (await rootClass(page)) === 'livetv-root', 'Escape did not show the panels');
  assert.equal(await where(), '/live');
  assert.equal(await page.locator('.livetv-topbar-name').textContent(), 'One');
  await page.locator('.livetv-ch-card', { hasText: 'Two' }).focus();
  // The entry pushed when they folded went with Escape: the next Back leaves the page.
  await page.goBack();
  await eventually(async () => (await where()) === '/', 'Back after Escape stayed on the page');
});

test("the volume slider raises the player's volume above 100 with the boost label; mute sends 0 and the slider unmutes", async (t) => {
  const { page, players } = await openLive(t, { channels: [channel({ name: 'One', stream_url: 'http://127.0.0.1:9/one.ts' })] });
  await page.locator('.livetv-ch-card', { hasText: 'One' }).click();
  await eventually(() => players.live().length === 1, 'no player');
  const [player] = players.live();
  await eventually(() => player.volumes.length === 1, 'no volume');
  assert.deepEqual(player.volumes, [100]);
  // A stream without a known length: the live badge and no seek bar.
  await eventually(async () => (await page.locator('.livetv-live-badge').count()) === 1, 'no LIVE badge');
  assert.equal(await page.locator('.livetv-live-badge').textContent(), 'LIVE');
  assert.equal(await page.locator('.livetv-seek-bar').count(), 0);
  assert.equal(await page.locator('.livetv-vol-slider').count(), 0);
  await page.locator('.livetv-vol-group').hover();
  const slider = page.locator('.livetv-vol-slider');
  assert.deepEqual(await slider.evaluate((e) => [e.min, e.max, e.step, e.value]), ['0', '1.5', '0.05', '1']);
  assert.equal(await page.locator('.livetv-vol-boost').count(), 0);
  await slider.focus();
  await page.keyboard.press('End');
  assert.equal(await page.locator('.livetv-vol-boost').textContent(), '150%');
  await eventually(() => player.volumes.at(-1) === 150, `volumes ${player.volumes}`);
  await page.locator('.livetv-mute-btn').click();
  assert.equal(await page.locator('.livetv-vol-boost').count(), 0);
  await eventually(() => player.volumes.at(-1) === 0, `volumes ${player.volumes}`);
  await slider.focus();
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.locator('.livetv-vol-boost').textContent(), '145%');
  await eventually(() => player.volumes.at(-1) === 145, `volumes ${player.volumes}`);
  await page.mouse.move(1200, 100);
  assert.equal(await page.locator('.livetv-vol-slider').count(), 0);
  // Muted, another channel stays silent.
  await page.locator('.livetv-mute-btn').click();
  await eventually(() => player.volumes.at(-1) === 0, `volumes ${player.volumes}`);
  assert.deepEqual(players.live().map((p) => p.id), [player.id]);
});

test('a channel named by the navigation state starts at once; an unknown one selects nothing', async (t) => {
  const channels = [channel({ id: 'c-one', name: 'One' }), channel({ id: 'c-two', name: 'Two' })];
  const { page, backend } = await openLive(t, { channels, path: '/' });
  // What navigate('/live', { state: { autoPlayChannelId } }) leaves in the history.
  const open = (id) =>
    page.evaluate((autoPlayChannelId) => {
      history.pushState({ usr: { autoPlayChannelId }, key: `k-${autoPlayChannelId}`, idx: history.state.idx + 1 }, '', '/live');
      dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
    }, id);
  await open('c-two');
  await eventually(async () => (await page.locator('.livetv-topbar-name').count()) === 1, 'nothing started');
  assert.equal(await page.locator('.livetv-topbar-name').textContent(), 'Two');
  assert.equal(await rootClass(page), 'livetv-root panels-collapsed');
  assert.equal(await page.locator('.livetv-ch-card.active .livetv-ch-name').textContent(), 'Two');
  assert.deepEqual(backend.callsOf('fetch_live_channels'), [{ playlistId: 'pl-1' }]);

  await page.goBack();
  await page.goBack();
  await eventually(async () => (await page.evaluate(() => location.pathname)) === '/', 'not home');
  await open('from-an-earlier-fetch');
  await page.locator('.livetv-ch-card').first().waitFor();
  assert.equal(await page.locator('.livetv-topbar').count(), 0);
  assert.equal(await rootClass(page), 'livetv-root');
});

test('closing the player shows the panels and destroys the native player; so does leaving the page', async (t) => {
  const { page, players } = await openLive(t, { channels: [channel({ name: 'One' })] });
  await page.locator('.livetv-ch-card', { hasText: 'One' }).click();
  await eventually(() => players.live().length === 1, 'no player');
  const [first] = players.live();
  await page.locator('.livetv-close-btn').click();
  assert.equal(await rootClass(page), 'livetv-root');
  assert.equal(await page.locator('.livetv-video').count(), 0);
  await page.getByText('Select a channel to watch').waitFor();
  await eventually(() => first.destroyed, 'the player was not destroyed');
  // The page paints its own background again.
  assert.notDeepEqual(await paintsNothing(page.locator('.livetv-root')), []);

  await page.locator('.livetv-ch-card', { hasText: 'One' }).click();
  await eventually(() => players.live().length === 1 && players.live()[0] !== first, 'no second player');
  const [second] = players.live();
  await page.locator('.sidebar .nav-item[data-label="Home"]').click();
  await eventually(() => second.destroyed, 'leaving the page left the player');
});

test('a player closed while the program was still making it is destroyed once made, and nothing more is asked of it', async (t) => {
  const { page, backend, players } = await openLive(t, { channels: [channel({ name: 'One' })] });
  const making = backend.hold('mpv_create');
  await page.locator('.livetv-ch-card', { hasText: 'One' }).click();
  await eventually(() => backend.callsOf('mpv_create').length === 1, 'no player asked for');
  await page.locator('.livetv-close-btn').click();
  making.release();
  const [{ playerId }] = backend.callsOf('mpv_create');
  await eventually(() => backend.callsOf('mpv_destroy').some((c) => c.playerId === playerId), 'the late player was not destroyed');
  // The program runs one player's calls in order: its volume and load went out behind the
  // creation, and the destroy is the last call it gets.
  const mine = backend.calls.filter((c) => c.args?.playerId === playerId).map((c) => c.cmd);
  assert.deepEqual(mine, ['mpv_create', 'mpv_set_volume', 'mpv_load_url', 'mpv_destroy']);
  assert.deepEqual(players.live(), []);
});

test('a failed channel list shows its error and Retry fetches again', async (t) => {
  let calls = 0;
  const { page, backend } = await openLive(t, {
    setup: ({ backend: b }) =>
      b.handle('fetch_live_channels', () => {
        calls++;
        if (calls === 1) throw 'Failed to fetch M3U URL';
        return [];
      }),
  });
  await page.getByText('Failed to load channels').waitFor();
  await page.getByText('Failed to fetch M3U URL').waitFor();
  await page.getByRole('button', { name: 'Retry' }).click();
  await page.getByText('The playlist loaded but contained no live channels.').waitFor();
  assert.equal(backend.callsOf('fetch_live_channels').length, 2);
});

test("a channel plays on a native player at the picture's box, which follows the layout; the page above paints nothing there", async (t) => {
  const streamUrl = 'http://localhost:9/live/index.m3u8?token=a&b=c';
  const channels = [
    channel({ id: 'c-news', name: 'Test News HD', group_title: '|US| News', stream_url: streamUrl }),
    channel({ name: 'Another', group_title: 'Sports' }),
  ];
  const { page, players } = await openLive(t, { channels });
  await page.locator('.livetv-ch-card', { hasText: 'Test News HD' }).click();
  await eventually(() => players.live().length === 1, 'no player');
  const [player] = players.live();
  assert.equal(player.live, true);
  // The address goes to the player as it is: no proxy on this path.
  await eventually(() => player.urls.length === 1, 'nothing loaded');
  assert.deepEqual(player.urls, [streamUrl]);
  const picture = page.locator('.livetv-video');
  // Once the columns have folded away, the picture takes the whole width beside the sidebar.
  await eventually(async () => JSON.stringify(player.rect) === JSON.stringify(await boxOf(picture)), 'the player is not at the picture');
  const folded = await boxOf(picture);
  assert.ok(folded.width > 1000, JSON.stringify(folded));
  assert.deepEqual(await paintsNothing(picture), []);

  // A stream without a length: "LIVE" and no seek bar; the programme line and the bars above.
  await eventually(async () => (await page.locator('.livetv-live-badge').count()) === 1, 'no LIVE badge');
  assert.equal(await page.locator('.livetv-seek-bar').count(), 0);

  await page.getByTitle('Tech Stats').click();
  const stat = (label) => page.locator(`.livetv-tech-stats-panel .ts-val[data-stat="${label}"]`);
  await eventually(async () => (await stat('resolution').textContent()) === '1280×720', 'no resolution');
  const texts = {};
  for (const k of ['codec', 'fps', 'bitrate', 'audio-codec', 'audio-channels', 'buffer', 'dropped-frames']) texts[k] = await stat(k).textContent();
  assert.deepEqual(texts, { codec: 'h264', fps: '25', bitrate: '4500 Kbps', 'audio-codec': 'aac', 'audio-channels': 'Stereo', buffer: '1.5s', 'dropped-frames': '3' });
  assert.equal(await stat('buffer').getAttribute('class'), 'ts-val ts-red');
  assert.equal(await stat('dropped-frames').getAttribute('class'), 'ts-val ts-red');

  // Play/pause drives the player.
  await page.locator('.livetv-play-btn').click();
  await eventually(() => player.paused, 'not paused');
  assert.equal(await page.locator('.livetv-play-btn').getAttribute('title'), 'Play');
  await page.locator('.livetv-play-btn').click();
  await eventually(() => !player.paused, 'not resumed');

  // The window grows: the picture follows.
  await page.setViewportSize({ width: 1500, height: 900 });
  await eventually(async () => JSON.stringify(player.rect) === JSON.stringify(await boxOf(picture)), 'the player did not follow the window');
  assert.ok(player.rect.width > folded.width);
  // The columns shown over the player leave the picture where it is.
  const strip = await page.locator('.livetv-panels-trigger').boundingBox();
  const before = player.rects.length;
  await page.mouse.move(strip.x + 12, 400);
  await eventually(async () => (await rootClass(page)) === 'livetv-root panels-collapsed panels-overlay', 'no overlay');
  await eventually(async () => JSON.stringify(player.rect) === JSON.stringify(await boxOf(picture)), 'the player moved under the overlay');
  assert.equal(player.rects.length, before);
  // Back shows the columns beside the player again: the picture narrows with its column.
  await page.mouse.move(1400, 400);
  await page.goBack();
  await eventually(async () => (await rootClass(page)) === 'livetv-root', 'Back did not show the panels');
  await eventually(async () => {
    const box = await boxOf(picture);
    return JSON.stringify(player.rect) === JSON.stringify(box) && box.width < folded.width;
  }, 'the player did not follow the unfolded columns');

  await mkdir(outputDir(), { recursive: true });
  await page.screenshot({ path: path.join(outputDir(), 'livetv-playing.png') });
});

// The badge lies over neither button of the top bar, and the stalled channel keeps its last
// picture while it waits to be loaded again.
async function clearOfTopBarButtons(page, badge) {
  const b = await badge.boundingBox();
  for (const button of ['.livetv-topbar-fav', '.livetv-close-btn']) {
    const o = await page.locator(button).boundingBox();
    const apart = b.x + b.width <= o.x || o.x + o.width <= b.x || b.y + b.height <= o.y || o.y + o.height <= b.y;
    assert.ok(apart, `the badge ${JSON.stringify(b)} lies over ${button} ${JSON.stringify(o)}`);
  }
  assert.deepEqual(await paintedAtMiddle(page.locator('.livetv-video')), []);
}

test('a stream that stops moving shows "Reconnecting…" beside the top bar\'s buttons and is loaded again after waits that grow', async (t) => {
  const url = 'http://127.0.0.1:9/frozen.m3u8';
  const { page, players } = await openLive(t, { channels: [channel({ name: 'Frozen', stream_url: url })] });
  await page.locator('.livetv-ch-card', { hasText: 'Frozen' }).click();
  await eventually(() => players.live().length === 1, 'no player');
  const [player] = players.live();
  await holdClock(page);
  await runUntil(page, 'the stream did not play', () => player.position >= 3);
  players.behave(url, 'frozen');
  const badge = page.locator('.livetv-reconnect-badge');
  await runUntil(page, 'no "Reconnecting…"', async () => (await badge.count()) === 1);
  assert.equal(await badge.textContent(), 'Reconnecting…');
  await clearOfTopBarButtons(page, badge);
  // The badge stays through every wait and every try, until the channel plays.
  const gaps = [];
  for (let i = 1; i <= 3; i++) {
    gaps.push(await runUntil(page, 'no reload', async () => {
      assert.equal(await badge.count(), 1, 'the badge went away while the channel was not playing');
      return player.urls.length === i + 1;
    }));
  }
  assert.deepEqual(player.urls, [url, url, url, url]);
  // The first gap is the first wait alone (from the stall); each later one is a try that failed
  // as the one before it did, then the next wait: their difference is how much the waits grow
  // (3 s, 6 s, 12 s).
  assert.ok(gaps[0] >= 2_750 && gaps[0] <= 3_500, `first wait ${gaps[0]} ms`);
  const growth = gaps[2] - gaps[1];
  assert.ok(growth >= 5_500 && growth <= 6_500, `the wait grew by ${growth} ms (gaps ${gaps.join(', ')} ms)`);
  // It plays again: the badge goes.
  players.behave(url, 'plays');
  await runUntil(page, 'the badge stayed', async () => (await badge.count()) === 0);
  assert.equal(await page.locator('.livetv-stream-error').count(), 0);
});

test("on a channel change the box goes dark at once and shows the new channel's picture once it has one", async (t) => {
  const one = 'http://127.0.0.1:9/one.m3u8';
  const two = 'http://127.0.0.1:9/two.m3u8';
  const channels = [channel({ name: 'One', stream_url: one }), channel({ name: 'Two', stream_url: two })];
  const { page, backend, players } = await openLive(t, { channels });
  const picture = page.locator('.livetv-video');
  await page.locator('.livetv-ch-card', { hasText: 'One' }).click();
  await eventually(async () => (await paintedAtMiddle(picture)).length === 0, "the first channel's picture never showed");
  const [player] = players.live();
  // The second channel shows no picture yet.
  players.behave(two, 'frozen');
  await showPanelsFromTheStrip(page);
  await page.locator('.livetv-ch-card', { hasText: 'Two' }).click();
  assert.equal(await page.locator('.livetv-topbar-name').textContent(), 'Two');
  await page.mouse.move(1000, 400);
  assert.notDeepEqual(await paintedAtMiddle(picture), [], "the old channel's picture shows under the new name");
  await eventually(() => player.urls.at(-1) === two, 'the second channel was not loaded');
  await eventually(() => polledSinceLoad(backend, player) >= 2, 'no question after the load');
  assert.notDeepEqual(await paintedAtMiddle(picture), []);
  players.behave(two, 'plays');
  await eventually(async () => (await paintedAtMiddle(picture)).length === 0, "the new channel's picture never showed");
});

// How often the player was asked for its properties since its last load.
function polledSinceLoad(backend, player) {
  const mine = backend.calls.filter((c) => c.args?.playerId === player.id);
  const last = mine.findLastIndex((c) => c.cmd === 'mpv_load_url');
  return mine.slice(last + 1).filter((c) => c.cmd === 'player_get_properties').length;
}

// A loopback address where nothing listens: a port handed out and closed again.
async function deadOrigin() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}`;
}

const outputDir = () => path.resolve(process.env.MORV_UI_DIST, '..', '..', 'test-output');

test('a channel that never starts shows "Channel unavailable" with Retry and the play symbol; Retry and play load it again', async (t) => {
  const url = 'http://127.0.0.1:9/dead.m3u8';
  const { page, players } = await openLive(t, { channels: [channel({ name: 'Broken', stream_url: url })] });
  players.behave(url, 'idle');
  await page.locator('.livetv-ch-card', { hasText: 'Broken' }).click();
  const overlay = page.locator('.livetv-stream-error');
  await eventually(async () => (await overlay.count()) === 1, 'the failure was not shown');
  assert.equal(await overlay.locator('.player-stream-error-title').textContent(), 'Channel unavailable');
  assert.equal(await page.locator('.livetv-play-btn').getAttribute('title'), 'Play');
  assert.equal(await page.locator('.livetv-live-badge').count(), 0);
  // The bars stay usable above it.
  const close = await page.locator('.livetv-close-btn').boundingBox();
  assert.match(await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('button')?.className ?? '', [close.x + close.width / 2, close.y + close.height / 2]), /livetv-close-btn/);
  await mkdir(outputDir(), { recursive: true });
  await page.screenshot({ path: path.join(outputDir(), 'livetv-channel-unavailable.png') });
  const [player] = players.live();
  assert.equal(player.urls.length, 1);

  for (const again of [() => overlay.getByRole('button', { name: 'Retry' }).click(), () => page.locator('.livetv-play-btn').click()]) {
    const before = player.urls.length;
    await again();
    await eventually(() => player.urls.length === before + 1, 'the channel was not tried again');
    await eventually(async () => (await overlay.count()) === 1, 'the next failure was not shown');
  }
  // Another channel on the same player starts clean.
  players.behave(url, 'plays');
  await page.locator('.livetv-play-btn').click();
  await eventually(async () => (await page.locator('.livetv-live-badge').count()) === 1, 'the channel did not play after Retry');
  assert.equal(await overlay.count(), 0);
  assert.equal(players.live().length, 1);
});

test('another channel after a failed one starts clean: its first frame shows no failure', async (t) => {
  const dead = 'http://127.0.0.1:9/dead.m3u8';
  const good = 'http://127.0.0.1:9/good.m3u8';
  const channels = [channel({ name: 'Broken', stream_url: dead }), channel({ name: 'Good', stream_url: good })];
  const { page, players } = await openLive(t, { channels });
  players.behave(dead, 'idle');
  players.behave(good, 'plays');
  await page.locator('.livetv-ch-card', { hasText: 'Broken' }).click();
  await page.locator('.livetv-stream-error').waitFor({ timeout: 30_000 });
  await page.goBack();
  await eventually(async () => (await rootClass(page)) === 'livetv-root', 'Back did not show the panels');
  await page.locator('.livetv-ch-card', { hasText: 'Good' }).click();
  assert.equal(await page.locator('.livetv-stream-error').count(), 0);
  await eventually(async () => (await page.locator('.livetv-live-badge').count()) === 1, 'the good channel did not play');
  assert.equal(await page.locator('.livetv-stream-error').count(), 0);
});

// A 4 x 4 red PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEklEQVR4nGP4z8CAQTBgYg5MDAD8hAf5MQdPtwAAAABJRU5ErkJggg==',
  'base64',
);

test('a logo that cannot be loaded shows the initials, as a card without a logo does', async (t) => {
  const dir = await mkdtemp(path.join(tmpdir(), 'morv-logo-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  await writeFile(path.join(dir, 'logo.png'), PNG);
  const host = await serveFiles(t, dir);
  const dead = await deadOrigin();
  const channels = [
    channel({ name: 'Dead Logo', logo: `${dead}/logo.png` }),
    channel({ name: 'Missing Logo', logo: `${host.url}/nothing.png` }),
    channel({ name: 'Good Logo', logo: `${host.url}/logo.png` }),
    channel({ name: 'No Logo' }),
  ];
  const { page } = await openLive(t, { channels });
  const card = (name) => page.locator('.livetv-ch-card', { hasText: name });
  for (const [name, initials] of [['Dead Logo', 'DE'], ['Missing Logo', 'MI'], ['No Logo', 'NO']]) {
    await eventually(async () => (await card(name).locator('.livetv-ch-initials').count()) === 1, `${name} shows no initials`);
    assert.equal(await card(name).locator('.livetv-ch-initials').textContent(), initials);
    assert.equal(await card(name).locator('img').count(), 0, `${name} keeps a broken image`);
  }
  await eventually(() => card('Good Logo').locator('img').evaluate((img) => img.complete && img.naturalWidth === 4), 'the good logo did not load');
  assert.equal(await card('Good Logo').locator('.livetv-ch-initials').count(), 0);
  await mkdir(outputDir(), { recursive: true });
  await page.locator('.livetv-grid-panel').screenshot({ path: path.join(outputDir(), 'livetv-dead-logo.png') });

  // The card's element is reused for the next channel in its place: that one's logo is tried.
  await page.getByPlaceholder('Search…').fill('good');
  await eventually(async () => (await cardNames(page)).join() === 'Good Logo', 'the search did not narrow the grid');
  await eventually(() => card('Good Logo').locator('img').evaluate((img) => img.complete && img.naturalWidth === 4), 'the good logo did not load');
});

test('keyboard focus shows in the accent on every control of the page and its player', async (t) => {
  const { page } = await openLive(t, { channels: [channel({ name: 'One' }), channel({ name: 'Two' })] });
  await page.locator('.livetv-ch-card', { hasText: 'One' }).click();
  await page.locator('.livetv-topbar').waitFor();
  // The columns beside the player again: folded away they take no focus.
  await page.keyboard.press('Escape');
  await eventually(async () => (await rootClass(page)) === 'livetv-root', 'Escape did not show the panels');
  const seen = await tabThrough(page, 30);
  assert.ok(seen.some((f) => f.what.includes('livetv-ch-card')), 'no card took focus');
  assert.ok(seen.some((f) => f.what.includes('livetv-play-btn')), 'the player took no focus');
  assert.deepEqual(withoutAccentFocus(seen), []);
});

test('the first screen, the count and the categories show while the whole list is on its way', async (t) => {
  const channels = Array.from({ length: 5_000 }, (_, i) => channel({ name: `Ch ${String(i).padStart(4, '0')}`, group_title: i % 2 ? 'Odd' : '|US| Even' }));
  let list;
  const { page, backend } = await openLive(t, {
    channels,
    setup: ({ backend: b }) => {
      b.handle('fetch_live_overview', ({ limit }) => ({ count: channels.length, groups: ['|US| Even', 'Odd'], channels: channels.slice(0, limit) }));
      list = b.hold('fetch_live_channels');
    },
  });
  await page.locator('.livetv-ch-card', { hasText: 'Ch 0000' }).waitFor();
  assert.equal(await page.locator('.livetv-cat-header .count-chip').textContent(), '5000');
  assert.deepEqual(await page.locator('.livetv-cat-item .truncate').allTextContents(), ['Favorites', 'All Channels', '|US| Even', 'Odd']);
  assert.equal(await page.getByText('Loading channels…').count(), 0);
  assert.deepEqual(backend.callsOf('fetch_live_overview'), [{ playlistId: 'pl-1', limit: 120 }]);
  const out = path.resolve(process.env.MORV_UI_DIST, '..', '..', 'test-output');
  await mkdir(out, { recursive: true });
  await page.screenshot({ path: path.join(out, 'livetv-first-screen.png') });

  // A category or a search waits for the whole list.
  await page.locator('.livetv-cat-item', { hasText: /^Odd$/ }).click();
  await page.getByText('Loading channels…').waitFor();
  await page.locator('.livetv-cat-item', { hasText: 'All Channels' }).click();
  await page.locator('.livetv-ch-card', { hasText: 'Ch 0000' }).waitFor();

  list.release();
  await page.locator('.livetv-cat-item', { hasText: /^Odd$/ }).click();
  await page.locator('.livetv-ch-card', { hasText: 'Ch 0001' }).waitFor();
  await page.getByPlaceholder('Search…').fill('ch 4999');
  await eventually(async () => (await cardNames(page)).join() === 'Ch 4999', 'the search did not use the whole list');
  assert.equal(await page.locator('.livetv-cat-header .count-chip').textContent(), '5000');
  assert.deepEqual(backend.callsOf('fetch_live_channels'), [{ playlistId: 'pl-1' }]);
});

test('after a start the cards name the programme on air, the guide page never opened; the guide page then downloads nothing again', async (t) => {
  const url = 'http://127.0.0.1:9/guide.xml';
  const channels = [channel({ name: 'News One', epg_channel_id: 'news.1' }), channel({ name: 'Quiet Two' })];
  let download;
  const { page, backend } = await openLive(t, {
    channels,
    setup: ({ backend: b }) => {
      b.data.epgSources.push(epgSource({ url }));
      b.handle('fetch_epg', () => [programme({ channel_id: 'news.1', title: 'Evening News' })]);
      download = b.hold('fetch_epg');
    },
  });
  await page.locator('.livetv-ch-card', { hasText: 'News One' }).waitFor();
  // Once the layout's start-up loads are in, the guide downloads in the background.
  await eventually(() => backend.callsOf('fetch_epg').length === 1, 'the guide was not downloaded at start-up');
  assert.deepEqual(backend.callsOf('fetch_epg'), [{ sourceUrl: url }]);
  assert.equal(await page.locator('.livetv-ch-programme').count(), 0);
  download.release();
  const card = (name) => page.locator('.livetv-ch-card', { hasText: name });
  await card('News One').locator('.livetv-ch-programme', { hasText: 'Evening News' }).waitFor();
  assert.equal(await card('Quiet Two').locator('.livetv-ch-programme').count(), 0);

  // The guide page finds the document fresh.
  await page.locator('.sidebar .nav-item[data-label="EPG Guide"]').click();
  await page.locator('.epg-program-title', { hasText: 'Evening News' }).waitFor();
  await eventually(() => backend.callsOf('list_epg_sources').length >= 2, 'the guide page did not list its sources');
  assert.equal(backend.callsOf('fetch_epg').length, 1);
});

test('the first channels show as soon as the backend has read them; the count and the categories follow', async (t) => {
  const channels = Array.from({ length: 5_000 }, (_, i) => channel({ name: `Ch ${String(i).padStart(4, '0')}`, group_title: i % 2 ? 'Odd' : '|US| Even' }));
  let overview;
  let list;
  const { page, backend } = await openLive(t, {
    channels,
    setup: ({ backend: b }) => {
      b.handle('fetch_live_overview', ({ limit }) => ({ count: channels.length, groups: ['|US| Even', 'Odd'], channels: channels.slice(0, limit) }));
      overview = b.hold('fetch_live_overview');
      list = b.hold('fetch_live_channels');
    },
  });
  await eventually(
    () => backend.callsOf('fetch_live_overview').length === 1 && backend.callsOf('plugin:event|listen').some((a) => a.event === 'live-first-channels'),
    'the page did not subscribe to the first channels',
  );
  await page.getByText('Loading channels…').waitFor();
  backend.emit('live-first-channels', { playlistId: 'pl-1', channels: channels.slice(0, 120) });
  await page.locator('.livetv-ch-card', { hasText: 'Ch 0000' }).waitFor();
  assert.equal(await page.getByText('Loading channels…').count(), 0);
  // Until the whole list has been read the count and the categories are those of the list held
  // (none on a first visit).
  assert.equal(await page.locator('.livetv-cat-header .count-chip').textContent(), '0');
  assert.deepEqual(await page.locator('.livetv-cat-item .truncate').allTextContents(), ['Favorites', 'All Channels']);

  overview.release();
  await eventually(async () => (await page.locator('.livetv-cat-header .count-chip').textContent()) === '5000', 'the count did not follow');
  assert.deepEqual(await page.locator('.livetv-cat-item .truncate').allTextContents(), ['Favorites', 'All Channels', '|US| Even', 'Odd']);
  assert.ok(await page.locator('.livetv-ch-card', { hasText: 'Ch 0000' }).isVisible());
  // The subscription ends with the overview's answer.
  await eventually(() => backend.callsOf('plugin:event|unlisten').length === 1, 'the subscription was not ended');
  list.release();
  await page.locator('.livetv-cat-item', { hasText: /^Odd$/ }).click();
  await page.locator('.livetv-ch-card', { hasText: 'Ch 0001' }).waitFor();
});

// Provider lists with a group per channel are real: the category panel draws only the entries in
// view, scrolls to the last one and filters by it, however many there are.
test('200,000 categories: only those in view are in the document; the panel scrolls to the last, which narrows the grid', async (t) => {
  const count = 200_000;
  const group = (i) => `Group ${String(i).padStart(6, '0')}`;
  const channels = Array.from({ length: count }, (_, i) => ({
    id: `ch-${i}`,
    name: `Channel ${i}`,
    stream_url: `http://127.0.0.1:9/live/${i}.ts`,
    group_title: group(i),
    playlist_id: 'pl-1',
  }));
  // From the start: every grid message and category count the page showed, and its long tasks.
  const record = () => {
    window.__seen = { messages: new Set(), counts: new Set(), longTasks: [] };
    new PerformanceObserver((l) => window.__seen.longTasks.push(...l.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
    new MutationObserver(() => {
      for (const m of document.querySelectorAll('.livetv-grid-message-title')) window.__seen.messages.add(m.textContent);
      for (const l of document.querySelectorAll('.livetv-cat-panel .category-list')) window.__seen.counts.add(l.dataset.count);
    }).observe(document, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['data-count'] });
  };
  const { page } = await openLive(t, { channels, setup: ({ page: p }) => p.addInitScript(record) });
  await eventually(async () => (await page.locator('.livetv-cat-header .count-chip').textContent()) === String(count), 'the list did not arrive');
  await page.locator('.livetv-cat-item', { hasText: group(0) }).waitFor();
  // Opened: the whole list in the panel and the grid, and before that only the loading state,
  // never another list or an empty one.
  await page.locator('.livetv-ch-card', { hasText: 'Channel 0' }).first().waitFor();
  const seen = await page.evaluate(() => ({ messages: [...window.__seen.messages], counts: [...window.__seen.counts], longest: Math.max(0, ...window.__seen.longTasks) }));
  assert.deepEqual(seen.messages.filter((m) => m !== 'Loading channels…'), [], 'the page showed another state while the list opened');
  assert.deepEqual(seen.counts.filter((c) => c !== '0' && c !== String(count)), [], 'the panel listed other categories while the list opened');
  t.diagnostic(`longest task while the list opened: ${seen.longest.toFixed(0)} ms`);
  // Long tasks from here on: the list is in, what follows is the user's.
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((l) => window.__longTasks.push(...l.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
  });
  const entries = page.locator('.livetv-cat-panel .livetv-cat-item');
  const drawn = async () => entries.count();
  assert.ok((await drawn()) > 10 && (await drawn()) < 100, `${await drawn()} categories in the document`);

  const panel = page.locator('.livetv-cat-panel');
  await panel.evaluate((el) => {
    el.scrollTop = el.scrollHeight / 2;
  });
  await page.locator('.livetv-cat-item', { hasText: group(count / 2) }).waitFor();
  await panel.evaluate((el) => {
    el.scrollTop = el.scrollHeight;
  });
  const last = page.locator('.livetv-cat-item', { hasText: group(count - 1) });
  await last.waitFor();
  assert.ok((await drawn()) < 100, `${await drawn()} categories in the document at the end`);
  await last.click();
  await eventually(async () => (await cardNames(page)).join() === `Channel ${count - 1}`, 'the last category did not narrow the grid');
  assert.equal(await page.locator('.livetv-cat-panel .livetv-cat-item.active').textContent(), group(count - 1));
  await page.getByPlaceholder('Search…').fill('nothing like it');
  await page.getByText('No channels found').waitFor();
  const longest = await page.evaluate(() => Math.max(0, ...window.__longTasks));
  t.diagnostic(`longest task while scrolling, choosing and searching: ${longest.toFixed(0)} ms`);
});
