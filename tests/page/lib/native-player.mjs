// The Player page over a fake native player, for page tests.
//
//   const props = { now: { idle: true, duration: 0 }, stats: {...} };
//   const env = await openNativePlayer(t, { url, title }, props, { from: '/login' });
//   await runPolls(env, 15);                         // the page's clock, one poll a second
//
// The page opens "/player" as another page navigates there, with `from` as the entry before it,
// so history back and "←" (without returnTo) lead to `from`. The page's clock moves only when
// the test moves it.
import { answersTaken, eventually, installStoppedClock, openPage } from './harness.mjs';

const QUIET_COMMANDS = ['mpv_create', 'mpv_load_url', 'mpv_destroy', 'mpv_pause', 'mpv_resume', 'mpv_seek', 'mpv_set_volume',
  'mpv_resize', 'mpv_set_audio_track', 'mpv_set_sub_track', 'mpv_set_sub_scale', 'save_resume_position', 'clear_resume_position'];

// Answers the player commands; properties from props.now and tech stats from props.stats, both
// read at each call so a test can change them.
export function fakeNativePlayer(backend, props) {
  for (const cmd of QUIET_COMMANDS) backend.reply(cmd, null);
  backend.handle('player_get_properties', () => ({ duration: 0, position: 0, paused: false, volume: 100, idle: false, ...props.now }));
  backend.handle('player_get_tech_stats', () => props.stats ?? {});
  backend.reply('mpv_get_tracks', []);
  backend.reply('get_resume_position', null);
}

export async function openNativePlayer(t, state, props, { from = '/login', viewport } = {}) {
  const env = await openPage(t, { platform: 'linux', viewport });
  fakeNativePlayer(env.backend, props);
  await env.page.addInitScript(
    ([s, before]) => {
      if (location.pathname !== '/player' || history.state?.key === 'player') return;
      history.replaceState({ usr: null, key: 'before', idx: 0 }, '', before);
      history.pushState({ usr: s, key: 'player', idx: 1 }, '', '/player');
    },
    [state, from],
  );
  const t0 = new Date('2026-01-01T00:00:00Z').getTime();
  await installStoppedClock(env.page, t0);
  await env.goto('/player');
  await eventually(() => env.backend.callsOf('mpv_load_url').length === 1, 'the player loaded nothing');
  await answersTaken(env.page, 'mpv_load_url', 1);
  return env;
}

// Moves the page's clock on by `count` polls, each answered before the next.
export async function runPolls({ page, backend }, count) {
  const before = backend.callsOf('player_get_properties').length;
  for (let i = 1; i <= count; i++) {
    await page.clock.runFor(1_000);
    // The poll's timer may be set only once an earlier answer came back, after the clock stopped
    // (a busy machine): the clock then moves on a little while the test waits.
    await eventually(async () => {
      if (backend.callsOf('player_get_properties').length >= before + i) return true;
      await page.clock.runFor(100);
      return false;
    }, `poll ${before + i} missing`);
  }
}

// The native players of the pages' own live pictures (Live TV, the guide's preview, Multiview):
// every player the page makes is kept by its id with what the page asked of it.
//
//   const players = fakeLivePlayers(backend);
//   players.behave('http://…/dead.m3u8', 'idle');    // 'plays' (default), 'idle' or 'frozen'
//   players.live()                                    // the players not destroyed
//   players.byUrl(url)                                // the player that last loaded url
//
// A playing stream moves on by one second at every properties question; a frozen one stands
// still; an idle one is what libmpv reports once it gave an address up.
export function fakeLivePlayers(backend, { stats = {} } = {}) {
  const players = new Map();
  const behaviours = new Map();
  const get = (id) => players.get(id);
  const rectOf = ({ x, y, width, height }) => ({ x, y, width, height });
  backend.handle('mpv_create', (args) => {
    players.set(args.playerId, {
      id: args.playerId,
      live: args.live,
      rect: rectOf(args),
      rects: [rectOf(args)],
      urls: [],
      volumes: [],
      paused: false,
      destroyed: false,
      position: 0,
      duration: 0,
      commands: ['mpv_create'],
    });
    return null;
  });
  const on = (cmd, act) =>
    backend.handle(cmd, (args) => {
      const p = get(args.playerId);
      if (!p || p.destroyed) throw 'player not found';
      p.commands.push(cmd);
      return act(p, args) ?? null;
    });
  on('mpv_resize', (p, args) => {
    p.rect = rectOf(args);
    p.rects.push(p.rect);
  });
  on('mpv_load_url', (p, { url }) => {
    p.urls.push(url);
    p.position = 0;
  });
  on('mpv_set_volume', (p, { volume }) => {
    p.volumes.push(volume);
  });
  on('mpv_pause', (p) => {
    p.paused = true;
  });
  on('mpv_resume', (p) => {
    p.paused = false;
  });
  on('mpv_seek', () => null);
  on('mpv_set_sub_track', () => null);
  on('mpv_get_tracks', () => []);
  on('mpv_destroy', (p) => {
    p.destroyed = true;
  });
  on('player_get_tech_stats', () => stats);
  backend.handle('player_get_properties', ({ playerId }) => {
    const p = get(playerId);
    const idle = { duration: 0, position: 0, paused: false, volume: 100, idle: true };
    if (!p || p.destroyed || p.urls.length === 0) return idle;
    const how = behaviours.get(p.urls[p.urls.length - 1]) ?? 'plays';
    if (how === 'idle') return idle;
    if (how === 'plays' && !p.paused) p.position += 1;
    return { duration: p.duration, position: p.position, paused: p.paused, volume: p.volumes.at(-1) ?? 100, idle: false };
  });
  return {
    players,
    behave: (url, how) => behaviours.set(url, how),
    live: () => [...players.values()].filter((p) => !p.destroyed),
    byUrl: (url) => [...players.values()].filter((p) => p.urls.includes(url)).at(-1),
  };
}

// The element's box in CSS pixels, rounded as the page rounds it.
export function boxOf(locator) {
  return locator.evaluate((el) => {
    const b = el.getBoundingClientRect();
    const x = Math.round(b.left);
    const y = Math.round(b.top);
    return { x, y, width: Math.round(b.right) - x, height: Math.round(b.bottom) - y };
  });
}

// Every element from el up to the document paints nothing (the picture under the page shows).
export function paintsNothing(locator) {
  return locator.evaluate((el) => {
    const painted = [];
    for (let e = el; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.backgroundImage !== 'none' || !/^(transparent|rgba\(0, 0, 0, 0\))$/.test(s.backgroundColor)) painted.push(`${e.tagName}.${e.className}: ${s.backgroundColor} ${s.backgroundImage}`);
    }
    return painted;
  });
}

// What paints at the middle of the element: nothing there means the native picture shows.
export const paintedAtMiddle = (locator) =>
  locator.evaluate((box) => {
    const b = box.getBoundingClientRect();
    const painted = [];
    for (let e = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2); e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.backgroundImage !== 'none' || !/^(transparent|rgba\(0, 0, 0, 0\))$/.test(s.backgroundColor)) painted.push(`${e.tagName}.${e.className}: ${s.backgroundColor}`);
    }
    return painted;
  });

// Stops the page's clock a moment ahead (a busy machine may pass that moment before the call
// lands: then a later one).
export async function holdClock(page) {
  const end = Date.now() + 30_000;
  while (Date.now() < end) {
    try {
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 250);
      return;
    } catch {
      // Passed already: again.
    }
  }
  throw new Error('the clock could not be paused');
}

// Runs the page's clock on in steps until done() holds, the answers to the page's questions coming
// in real time between steps; answers the page time it took.
export async function runUntil(page, what, done, stepMs = 250, limitMs = 120_000) {
  let ran = 0;
  while (!(await done())) {
    if (ran >= limitMs) throw new Error(`${what}: not within ${limitMs} ms of the page's clock`);
    await page.clock.runFor(stepMs);
    ran += stepMs;
    await new Promise((r) => setTimeout(r, 20));
  }
  return ran;
}
