// The player page in Chromium. HTML mode: real hls.js and mpegts.js play streams made by ffmpeg,
// HLS through the program's own proxy from a host that sends no CORS header. Native mode: the
// player commands as the page sends them, against a fake program, under the page's own clock.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { answersTaken, callsArrived, eventually, installStoppedClock, openPage } from '../lib/harness.mjs';
import { makeHlsStream, serveFiles } from '../lib/hls-stream.mjs';
import { makeTransportClip, serveWithCors, writeStuckLiveWindow } from '../lib/media.mjs';
import { fakeNativePlayer, openNativePlayer, runPolls } from '../lib/native-player.mjs';
import { startProgramProxy } from '../lib/program-proxy.mjs';

const PLAYBACK_MS = 60_000;

// Addresses on 127.0.0.1 are taken as the program's own and never proxied, so a provider is
// named "localhost" (the same loopback server).
const asProvider = (url) => url.replace('127.0.0.1', 'localhost');

// Opens "/player" with the given navigation state (as another page would hand it over); state may
// be a function of what setup() answered. With clock, the page's timers move only when the test
// moves them.
async function openPlayer(t, state, { platform = 'unknown', setup, clock = false } = {}) {
  // Neither engine asks for a worker the policy would refuse: anything the policy refused, or any
  // uncaught error, fails the test.
  const env = await openPage(t, { platform });
  const made = setup ? await setup(env) : undefined;
  const navState = typeof state === 'function' ? state(made) : state;
  await env.page.addInitScript((s) => {
    if (location.pathname === '/player') history.replaceState({ usr: s, key: 'test', idx: 0 }, '');
  }, navState);
  if (clock) {
    const t0 = new Date('2026-01-01T00:00:00Z').getTime();
    await installStoppedClock(env.page, t0);
  }
  await env.goto('/player');
  return env;
}

const videoState = (page) =>
  page.evaluate(() => {
    const v = document.querySelector('video.player-video');
    return v && { time: v.currentTime, src: v.getAttribute('src'), paused: v.paused, muted: v.muted, error: v.error?.code ?? null, ready: v.readyState };
  });

test('an HLS playlist from a host without CORS plays through the program proxy', async (t) => {
  const host = await serveFiles(t, await makeHlsStream(t));
  const env = await openPlayer(t, { url: `${asProvider(host.url)}/index.m3u8?token=a%20b`, title: 'Clip', live: false }, {
    setup: async ({ backend, url }) => {
      const proxy = await startProgramProxy(t, url);
      backend.reply('get_proxy_port', proxy.port);
    },
  });
  await eventually(async () => (await videoState(env.page))?.time > 1.5, 'the video did not play', PLAYBACK_MS);
  const v = await videoState(env.page);
  assert.match(v.src, /^blob:/);
  // Every request reached the host from the proxy: the page itself (which sends Origin) never did.
  assert.ok(host.requests.some((r) => r.path === '/index.m3u8'));
  assert.ok(host.requests.some((r) => r.path.endsWith('.ts')));
  assert.deepEqual(host.requests.filter((r) => r.origin !== null), []);
  assert.equal(await env.page.locator('.player-title').textContent(), 'Clip');
  assert.notEqual(await env.page.locator('.time-label').first().textContent(), '0:00');
  assert.equal(await env.page.locator('.time-label').last().textContent(), '0:08');
  assert.equal(env.backend.callsOf('mpv_create').length, 0);
});

test('a ".ts" address is tried as ".m3u8" by hls.js, then played by mpegts.js', async (t) => {
  const dir = await makeTransportClip(t);
  let host;
  const env = await openPlayer(t, (h) => ({ url: `${h.url}/clip.ts?user=1`, title: 'TS', live: true }), {
    setup: async ({ url }) => (host = await serveWithCors(t, dir, new URL(url).origin)),
  });
  await eventually(async () => (await videoState(env.page))?.time > 1.5, 'the transport stream did not play', PLAYBACK_MS);
  const paths = host.requests.map((r) => r.path);
  assert.equal(paths[0], '/clip.m3u8');
  assert.ok(paths.includes('/clip.ts'));
  assert.ok(paths.indexOf('/clip.ts') > paths.lastIndexOf('/clip.m3u8'));
  // mpegts.js feeds the element through Media Source Extensions; the element was never given the
  // address itself.
  const v = await videoState(env.page);
  assert.match(v.src, /^blob:/);
  // Released from the start-up mute once it played.
  assert.equal(v.muted, false);
});

test('a live stream that stalls shows "Reconnecting…" after 10 s and is rebuilt 3 s later', async (t) => {
  const dir = await makeHlsStream(t, { seconds: 6 });
  await writeStuckLiveWindow(dir, 'live.m3u8', 2);
  const host = await serveFiles(t, dir);
  const env = await openPlayer(t, { url: `${asProvider(host.url)}/live.m3u8`, title: 'Live', live: true }, {
    setup: async ({ backend, url }) => {
      const proxy = await startProgramProxy(t, url);
      backend.reply('get_proxy_port', proxy.port);
    },
  });
  // The page notes each time the badge comes or goes on its own clock, so the times below do not
  // depend on how soon this test sees the change.
  await env.page.evaluate(() => {
    window.__badgeChanges = [];
    new MutationObserver(() => {
      const shown = document.querySelector('.player-reconnect-badge') !== null;
      if (shown !== (window.__badgeChanges.at(-1)?.shown ?? false)) window.__badgeChanges.push({ shown, at: performance.now() });
    }).observe(document.body, { childList: true, subtree: true });
  });
  const badgeChanges = () => env.page.evaluate(() => window.__badgeChanges);
  await eventually(async () => (await videoState(env.page))?.time > 0.5, 'the live stream did not start', PLAYBACK_MS);
  const firstSrc = (await videoState(env.page)).src;
  const badge = env.page.locator('.player-reconnect-badge');
  // Four seconds of media, then ten seconds without progress.
  await eventually(async () => (await badge.count()) === 1, 'no reconnect badge', PLAYBACK_MS);
  assert.equal(await badge.textContent(), 'Reconnecting…');
  await eventually(async () => (await badge.count()) === 0, 'the badge stayed', 10_000);
  // Not before its 3 s.
  const [shown, hidden] = await badgeChanges();
  const pending = hidden.at - shown.at;
  assert.ok(pending >= 2_500, `the reconnect came after ${pending} ms`);
  await eventually(async () => {
    const v = await videoState(env.page);
    return v?.src?.startsWith('blob:') && v.src !== firstSrc;
  }, 'the engine was not rebuilt', 10_000);
  // Emptying the element on the rebuild is no failure: an error it raised would have come before
  // the new stream's first frames are known, and no second reconnect followed.
  await eventually(async () => (await videoState(env.page))?.ready >= 1, 'the rebuilt engine loaded nothing', PLAYBACK_MS);
  assert.deepEqual((await badgeChanges()).map((c) => c.shown), [true, false]);
  assert.equal(await badge.count(), 0);
});

// ---- native mode ------------------------------------------------------------------------------

const bg = (page) =>
  page.evaluate(() => [document.documentElement.style.background, document.body.style.background, document.getElementById('root').style.background]);

test('native mode: created over the whole page, polled each second without piling up, shown once it moves, destroyed on leaving', async (t) => {
  const props = { now: { duration: 0, position: 0 } };
  const env = await openPlayer(t, { url: 'http://127.0.0.1:9/movie/1.mkv', title: 'Movie', live: false, returnTo: '/login' }, {
    platform: 'linux',
    clock: true,
    setup: ({ backend }) => fakeNativePlayer(backend, props),
  });
  const { page, backend } = env;
  await eventually(() => backend.callsOf('mpv_load_url').length === 1, 'no load');
  await answersTaken(page, 'mpv_load_url', 1);
  const [created] = backend.callsOf('mpv_create');
  assert.match(created.playerId, /^player-[0-9a-z]{7}$/);
  assert.deepEqual({ ...created, playerId: 'p' }, { playerId: 'p', x: 0, y: 0, width: 1280, height: 800, live: false });
  assert.deepEqual(backend.callsOf('mpv_load_url')[0], { playerId: created.playerId, url: 'http://127.0.0.1:9/movie/1.mkv' });
  assert.equal(await page.locator('.player-screen').getAttribute('data-mode'), 'mpv');

  // Nothing moves yet: the screen stays black.
  await page.clock.runFor(1_000);
  await eventually(() => backend.callsOf('player_get_properties').length === 1, 'no first poll');
  assert.doesNotMatch(await page.locator('.player-screen').getAttribute('class'), /mpv-mode/);

  // A slow answer holds the next ticks back: one call out at a time.
  const held = backend.hold('player_get_properties');
  await page.clock.runFor(1_000);
  await eventually(() => backend.callsOf('player_get_properties').length === 2, 'no second poll');
  await page.clock.runFor(5_000);
  await callsArrived(env);
  assert.equal(backend.callsOf('player_get_properties').length, 2);
  props.now = { duration: 600, position: 12.5 };
  held.release();
  await eventually(() => backend.callsOf('player_get_properties').length === 3, 'the waiting tick did not follow the answer');
  await eventually(async () => /mpv-mode/.test(await page.locator('.player-screen').getAttribute('class')), 'the screen stayed black');
  assert.deepEqual(await bg(page), ['transparent', 'transparent', 'transparent']);
  assert.equal(await page.locator('.time-label').first().textContent(), '0:12');
  assert.equal(await page.locator('.time-label').last().textContent(), '10:00');

  // Tracks are read once, 3 s after the load.
  await page.clock.runFor(1_000);
  await eventually(() => backend.callsOf('mpv_get_tracks').length === 1, 'tracks not read');

  // Volume up to 150 on a desktop platform, with the label; muting sends 0.
  await page.mouse.move(10, 10);
  await page.locator('.volume-bar').fill('150');
  await eventually(() => backend.callsOf('mpv_set_volume').some((a) => a.volume === 150), 'volume 150 not sent');
  assert.equal(await page.locator('.volume-boost-label').textContent(), '150%');
  await page.getByTitle('Mute').click();
  await eventually(() => backend.callsOf('mpv_set_volume').at(-1).volume === 0, 'mute not sent');
  assert.equal(await page.locator('.volume-bar').inputValue(), '0');

  // Skipping back near the start stops at 0.
  await page.getByTitle('Back 10s').click();
  await page.getByTitle('Back 10s').click();
  await eventually(() => backend.callsOf('mpv_seek').length === 2, 'no seek');
  assert.equal(backend.callsOf('mpv_seek')[1].position, 0);

  // The controls hide 3 s after the last use.
  assert.match(await page.locator('.player-screen').getAttribute('class'), /show-controls/);
  await page.clock.runFor(3_100);
  await eventually(async () => !/show-controls/.test(await page.locator('.player-screen').getAttribute('class')), 'controls stayed');

  // A resize follows the page; leaving fades, destroys the player and makes the page opaque again.
  await page.setViewportSize({ width: 1000, height: 700 });
  await eventually(() => backend.callsOf('mpv_resize').some((a) => a.width === 1000 && a.height === 700), 'no resize');
  // Each box names the page frame that lays it out: the mark in the page's top-left corner shows
  // the last number sent, in the colour the program reads it back from.
  const frame = backend.callsOf('mpv_resize').at(-1).frame;
  assert.ok(Number.isInteger(frame) && frame >= 0 && frame < 64, `frame ${frame}`);
  const expected = `rgb(${0x10 | (frame >> 4)}, ${0x08 | ((frame >> 2) & 3)}, ${0x24 | (frame & 3)})`;
  const mark = await page.evaluate(() => {
    const m = document.querySelector('[data-frame-mark]');
    const r = m?.getBoundingClientRect();
    return m && { x: r.x, y: r.y, width: r.width, height: r.height, colour: getComputedStyle(m).backgroundColor };
  });
  assert.deepEqual(mark, { x: 0, y: 0, width: 2, height: 2, colour: expected });
  await page.mouse.move(20, 20);
  await page.locator('.player-back-btn').click();
  await page.clock.runFor(300);
  await eventually(() => backend.callsOf('mpv_destroy').length === 1, 'not destroyed');
  assert.deepEqual(backend.callsOf('mpv_destroy')[0], { playerId: created.playerId });
  assert.equal(await env.path(), '/login');
  assert.deepEqual(await bg(page), ['', '', '']);
});

test('native mode: a stream that stays idle is "Stream unavailable" on the fifteenth poll; Retry loads again', async (t) => {
  const props = { now: { idle: true, duration: 0 } };
  const env = await openPlayer(t, { url: 'http://127.0.0.1:9/live/1.m3u8', title: 'Live' }, {
    platform: 'linux',
    clock: true,
    setup: ({ backend }) => fakeNativePlayer(backend, props),
  });
  const { page, backend } = env;
  await eventually(() => backend.callsOf('mpv_load_url').length === 1, 'no load');
  await answersTaken(page, 'mpv_load_url', 1);
  assert.equal(backend.callsOf('mpv_create')[0].live, true);
  for (let i = 1; i <= 14; i++) {
    await page.clock.runFor(1_000);
    await eventually(() => backend.callsOf('player_get_properties').length === i, `poll ${i} missing`);
  }
  // A poll is sent once the answer before it has been taken in: the fifteenth, held, shows that the
  // page has seen fourteen idle answers.
  const fifteenth = backend.hold('player_get_properties');
  await page.clock.runFor(1_000);
  await eventually(() => backend.callsOf('player_get_properties').length === 15, 'poll 15 missing');
  assert.equal(await page.locator('.player-stream-error').count(), 0);
  fifteenth.release();
  await eventually(async () => (await page.locator('.player-stream-error').count()) === 1, 'no overlay on the fifteenth poll');
  assert.equal(await page.locator('.player-stream-error-title').textContent(), 'Stream unavailable');
  await page.getByText('Retry').click();
  await eventually(() => backend.callsOf('mpv_load_url').length === 2, 'Retry did not load');
  assert.equal(await page.locator('.player-stream-error').count(), 0);
  props.now = { idle: false, duration: 0, position: 1 };
  const polled = backend.callsOf('player_get_properties').length;
  await page.clock.runFor(1_000);
  await eventually(() => backend.callsOf('player_get_properties').length > polled, 'no poll after Retry');
  // The poll after that one is sent once the page has taken in the moving answer.
  const after = backend.hold('player_get_properties');
  await page.clock.runFor(1_000);
  await eventually(() => backend.callsOf('player_get_properties').length > polled + 1, 'no second poll after Retry');
  assert.equal(await page.locator('.player-stream-error').count(), 0);
  after.release();
});

test('native mode: an address the program refuses is "Stream unavailable", and the HTML mode never gets it', async (t) => {
  const props = { now: { idle: true, duration: 0 } };
  const url = 'file:///home/user/.local/share/com.morvellance.app/favorites.json';
  const env = await openPlayer(t, { url, title: 'Hostile' }, {
    platform: 'linux',
    clock: true,
    setup: ({ backend }) => {
      fakeNativePlayer(backend, props);
      backend.fail('mpv_load_url', 'unsupported stream address');
    },
  });
  const { page, backend } = env;
  await eventually(async () => (await page.locator('.player-stream-error').count()) === 1, 'no overlay for a refused address');
  assert.equal(await page.locator('.player-stream-error-title').textContent(), 'Stream unavailable');
  assert.equal(await page.locator('.player-screen').getAttribute('data-mode'), 'mpv');
  assert.equal(await page.locator('video').count(), 0, 'the address went to the HTML mode');
  assert.equal(backend.callsOf('mpv_destroy').length, 0);
  // Retry asks again and is refused again: the overlay stays.
  await page.getByText('Retry').click();
  await eventually(() => backend.callsOf('mpv_load_url').length === 2, 'Retry did not load');
  await eventually(async () => (await page.locator('.player-stream-error').count()) === 1, 'the overlay went after Retry');
  assert.equal(await page.locator('video').count(), 0);
});

const episode = (id, season, num, title = '') => ({ id, season, episode_num: num, title, stream_url: `http://127.0.0.1:9/series/${id}.mkv` });

test('native mode: ±10 s shows the target at once and keeps it while libmpv still answers the old position', async (t) => {
  const props = { now: { duration: 600, position: 12.5 } };
  const env = await openNativePlayer(t, { url: 'http://127.0.0.1:9/movie/1.mkv', title: 'Movie', live: false }, props, { from: '/vod' });
  const { page, backend } = env;
  const shown = page.locator('.time-label').first();
  // One poll answered with `position`. The answer is known to be in once the length it carries
  // (a new one each time) shows.
  let length = 600;
  const answer = async (position) => {
    length += 1;
    props.now = { duration: length, position };
    await runPolls(env, 1);
    const text = `10:${String(length - 600).padStart(2, '0')}`;
    await eventually(async () => (await page.locator('.time-label').last().textContent()) === text, 'the answer did not arrive');
    return shown.textContent();
  };
  assert.equal(await answer(12.5), '0:12');

  await page.mouse.move(10, 10);
  await page.getByTitle('Forward 10s').click();
  assert.equal(await shown.textContent(), '0:22');
  assert.equal(await page.locator('.seek-bar').inputValue(), '22.5');
  await eventually(() => backend.callsOf('mpv_seek').length === 1, 'no seek');
  // libmpv has not taken the seek up yet: its answers still name the old position.
  assert.equal(await answer(12.5), '0:22');
  assert.equal(await answer(12.5), '0:22');
  // Arrived, and playing on from there.
  assert.equal(await answer(23.4), '0:23');

  // A seek the stream never takes: after a few seconds the bar shows where the player really is.
  await page.mouse.move(12, 12);
  await page.getByTitle('Back 10s').click();
  assert.equal(await shown.textContent(), '0:13');
  assert.equal(await answer(23.4), '0:13');
  assert.equal(await answer(23.4), '0:13');
  let polls = 0;
  while ((await answer(23.4)) !== '0:23') assert.ok(++polls < 3, 'the refused seek was held for good');
});

test('native mode: resume prompt, seek once the duration is known, then "Up Next" and the countdown hand over to the next episode', async (t) => {
  const seasons = { '1': [episode('e2', 1, 2, 'Second'), episode('e1', 1, 1, 'First')] };
  const state = {
    url: 'http://127.0.0.1:9/series/e1.mkv',
    title: 'Show S1E1',
    live: false,
    resumeKey: 'playlist:pl:series:s1:episode:e1',
    seriesSeasons: seasons,
    currentEpisodeId: 'e1',
    seriesName: 'Show',
    seriesId: 's1',
    seriesPlaylistId: 'pl',
    seriesPoster: 'http://127.0.0.1:9/show.jpg',
  };
  const props = { now: { duration: 0, position: 0 } };
  const env = await openPlayer(t, state, {
    platform: 'linux',
    clock: true,
    setup: ({ backend }) => {
      fakeNativePlayer(backend, props);
      const saved = { key: state.resumeKey, position_sec: 3725, duration_sec: 5400, title: 'Show S1E1', stream_url: state.url, updated_at: 1 };
      backend.handle('get_resume_position', ({ key }) => (key === saved.key ? saved : null));
    },
  });
  const { page, backend } = env;
  await page.locator('.resume-modal').waitFor();
  assert.equal(await page.locator('.resume-title').textContent(), 'Continue watching?');
  assert.equal(await page.locator('.resume-line').textContent(), 'Stopped at 1:02:05 of 1:30:00');
  assert.equal(backend.callsOf('mpv_load_url').length, 0);
  await page.getByText('Resume', { exact: true }).click();
  await eventually(() => backend.callsOf('mpv_load_url').length === 1, 'no load after the answer');
  await answersTaken(page, 'mpv_load_url', 1);

  // The seek waits for a known duration (asked every 600 ms). A player that knows its length but
  // refuses the seek (its decoders not set up yet) is asked again.
  const refused = backend.hold('mpv_seek');
  await page.clock.runFor(1_300);
  assert.equal(backend.callsOf('mpv_seek').length, 0);
  props.now = { duration: 5400, position: 0.5 };
  await page.clock.runFor(700);
  // A poll still waiting for its answer makes the next tick pass; on a busy machine the answer may
  // come after the clock stopped, so it moves on a little while the test waits.
  const seeks = async (n, what) =>
    eventually(async () => {
      if (backend.callsOf('mpv_seek').length === n) return true;
      await page.clock.runFor(100);
      return false;
    }, what);
  await seeks(1, 'no resume seek');
  refused.rejectWith('Error running command');
  await seeks(2, 'the refused resume seek was not asked again');
  assert.deepEqual(backend.callsOf('mpv_seek').map((a) => a.position), [3725, 3725]);

  // Near the end: "Up Next"; at the end (idle with a known duration): the countdown from 10.
  props.now = { duration: 5400, position: 5380 };
  await page.clock.runFor(1_000);
  await eventually(async () => (await page.locator('.next-ep-label').count()) === 1, 'no Up Next');
  assert.equal(await page.locator('.next-ep-label').textContent(), 'Up Next');
  assert.equal(await page.locator('.next-ep-title').textContent(), 'S1E2 — Second');
  props.now = { duration: 5400, position: 0, idle: true };
  await page.clock.runFor(1_000);
  await eventually(async () => (await page.locator('.next-ep-label').textContent()) === 'Next episode in 10…', 'no countdown');
  await page.clock.runFor(3_000);
  await eventually(async () => (await page.locator('.next-ep-label').textContent()) === 'Next episode in 7…', 'countdown stuck');
  const firstId = backend.callsOf('mpv_create')[0].playerId;
  await page.clock.runFor(7_000);
  await eventually(() => backend.callsOf('mpv_create').length === 2, 'the next episode did not start');
  await eventually(() => backend.callsOf('mpv_destroy').some((a) => a.playerId === firstId), 'the old player stayed');
  assert.notEqual(backend.callsOf('mpv_create')[1].playerId, firstId);
  assert.ok(backend.callsOf('clear_resume_position').some((a) => a.key === state.resumeKey));
  await eventually(() => backend.callsOf('get_resume_position').length === 2, 'the next page did not ask for its position');
  assert.equal(backend.callsOf('get_resume_position')[1].key, 'playlist:pl:series:s1:episode:e2');
  await eventually(() => backend.callsOf('mpv_load_url').length === 2, 'the next episode was not loaded');
  assert.equal(backend.callsOf('mpv_load_url')[1].url, 'http://127.0.0.1:9/series/e2.mkv');
  assert.equal(await page.locator('.player-title').textContent(), 'Show S1E2');
});

test('native mode: tracks read once after 3 s, the panel and CC choose subtitles, tech stats refresh every 1.5 s', async (t) => {
  const props = { now: { duration: 0, position: 2 } };
  const env = await openPlayer(t, { url: 'http://127.0.0.1:9/live/7.ts', title: 'News' }, {
    platform: 'linux',
    clock: true,
    setup: ({ backend }) => {
      fakeNativePlayer(backend, props);
      backend.reply('mpv_get_tracks', [
        { id: 1, track_type: 'video', title: null, lang: null, selected: true },
        { id: 1, track_type: 'audio', title: 'Main', lang: 'en', selected: false },
        { id: 2, track_type: 'audio', title: null, lang: 'de', selected: true },
        { id: 3, track_type: 'sub', title: null, lang: 'fr', selected: true },
        { id: 4, track_type: 'sub', title: null, lang: null, selected: false },
      ]);
      backend.reply('player_get_tech_stats', {
        width: 1920, height: 1080, video_codec: 'h264', fps: 25, video_bitrate: 4_500_000, pixel_format: 'yuv420p',
        hwdec_active: '', audio_codec: 'aac', audio_bitrate: 128_000, audio_channels: 2, demuxer_cache_duration: 1.4, dropped_frames: 1,
      });
    },
  });
  const { page, backend } = env;
  await eventually(() => backend.callsOf('mpv_load_url').length === 1, 'no load');
  await answersTaken(page, 'mpv_load_url', 1);
  await page.clock.runFor(2_900);
  assert.equal(backend.callsOf('mpv_get_tracks').length, 0);
  await page.clock.runFor(200);
  await eventually(() => backend.callsOf('mpv_get_tracks').length === 1, 'tracks not read');

  await page.mouse.move(50, 50);
  await page.getByTitle('Audio & Subtitles').click();
  const panel = page.locator('.tracks-panel');
  await eventually(async () => (await panel.locator('.tracks-header').allTextContents()).join('|') === 'AUDIO (2)|SUBTITLES (2)', 'no panel');
  const items = await panel.locator('.track-menu-item').allTextContents();
  assert.deepEqual(items, ['Main', '✓de', '✓Disabled', 'fr', 'Track 4']);
  await panel.getByText('Track 4').click();
  await eventually(() => backend.callsOf('mpv_set_sub_track').at(-1)?.trackId === 4, 'subtitle not chosen');
  // The text-size slider sends the scale of its step.
  await panel.locator('.tracks-size-slider').fill('3');
  await eventually(() => backend.callsOf('mpv_set_sub_scale').at(-1)?.scale === 2, 'no sub scale');
  // CC turns the chosen subtitle off and the same one on again.
  await page.getByTitle('Disable Subtitles').click();
  await eventually(() => backend.callsOf('mpv_set_sub_track').at(-1)?.trackId === 0, 'CC did not turn off');
  await page.getByTitle('Enable Subtitles').click();
  await eventually(() => backend.callsOf('mpv_set_sub_track').at(-1)?.trackId === 4, 'CC did not turn the last one on');
  // A click on the screen itself closes the panel.
  await page.mouse.click(640, 300);
  await eventually(async () => (await panel.count()) === 0, 'the panel stayed');

  await page.mouse.move(60, 60);
  await page.getByTitle('Tech Stats').click();
  await eventually(() => backend.callsOf('player_get_tech_stats').length === 1, 'no stats read');
  const values = () => page.locator('.tech-stats-panel .ts-val').allTextContents();
  await eventually(async () => (await values())[0] === '1920×1080', 'no stats shown');
  assert.deepEqual(await values(), ['1920×1080', 'h264', '25', '4500 Kbps', 'yuv420p', 'none', 'aac', '128 Kbps', 'Stereo', '1.4s', '1']);
  assert.match(await page.locator('.tech-stats-panel .ts-val').nth(9).getAttribute('class'), /ts-red/);
  await page.clock.runFor(1_500);
  await eventually(() => backend.callsOf('player_get_tech_stats').length === 2, 'stats not refreshed');
  await page.locator('.tech-stats-close').click();
  await page.clock.runFor(3_000);
  await callsArrived(env);
  assert.equal(backend.callsOf('player_get_tech_stats').length, 2);
});
