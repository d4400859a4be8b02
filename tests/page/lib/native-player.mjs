// The Player page over a fake native player, for page tests.
//
//   const props = { now: { idle: true, duration: 0 }, stats: {...} };
//   const env = await openNativePlayer(t, { url, title }, props, { from: '/login' });
//   await runPolls(env, 15);                         // the page's clock, one poll a second
//
// The page opens "/player" as another page navigates there, with `from` as the entry before it,
// so history back and "←" (without returnTo) lead to `from`. The page's clock moves only when
// the test moves it.
import { eventually, installStoppedClock, openPage } from './harness.mjs';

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
