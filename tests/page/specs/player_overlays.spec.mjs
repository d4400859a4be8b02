// The player page when things go wrong or run long: a stream that never starts must not trap the
// user, Esc steps out of fullscreen before it leaves, long statistics stay on their line, and
// keyboard focus shows in the theme's accent.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { tabThrough, withoutAccentFocus } from '../lib/focus.mjs';
import { eventually } from '../lib/harness.mjs';
import { openNativePlayer, runPolls } from '../lib/native-player.mjs';

const DEAD = { url: 'http://127.0.0.1:9/live/dead.ts', title: 'Dead Channel' };
const screenClass = (page) => page.locator('.player-screen').getAttribute('class');

function outputDir() {
  return path.resolve(process.env.MORV_UI_DIST, '..', '..', 'test-output');
}

// Idle with no duration from the start: "Stream unavailable" on the fifteenth poll.
async function failedStream(t) {
  const env = await openNativePlayer(t, DEAD, { now: { idle: true, duration: 0 } });
  await runPolls(env, 15);
  await env.page.locator('.player-stream-error').waitFor();
  return env;
}

const waysOut = [
  ['a click on "←"', (page) => page.locator('.player-back-btn').click()],
  ['Esc', (page) => page.keyboard.press('Escape')],
  ['history back (Alt+Left, the mouse\'s Back button)', (page) => page.evaluate(() => history.back())],
];

for (const [name, leave] of waysOut) {
  test(`over "Stream unavailable" the page is left with ${name}`, async (t) => {
    const env = await failedStream(t);
    const { page, backend } = env;
    // Long after the controls would have hidden, the way back is shown and above the veil.
    await page.clock.runFor(5_000);
    assert.match(await screenClass(page), /stream-error/);
    assert.doesNotMatch(await screenClass(page), /show-controls/);
    await eventually(async () => (await page.locator('.player-top-bar').evaluate((e) => getComputedStyle(e).opacity)) === '1', 'the top bar is not shown');
    const back = await page.locator('.player-back-btn').boundingBox();
    const hit = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.className ?? '', [back.x + back.width / 2, back.y + back.height / 2]);
    assert.match(hit, /player-back-btn/, `"←" is covered by ${hit}`);

    await leave(page);
    await page.clock.runFor(300);
    await eventually(async () => (await env.path()) === '/login', `still on ${await env.path()}`);
    await eventually(() => backend.callsOf('mpv_destroy').length === 1, 'the player was not destroyed');
  });
}

test('the failed-stream overlay as the user sees it', async (t) => {
  const { page } = await failedStream(t);
  await page.clock.runFor(5_000);
  await eventually(async () => (await page.locator('.player-top-bar').evaluate((e) => getComputedStyle(e).opacity)) === '1', 'the top bar is not shown');
  await mkdir(outputDir(), { recursive: true });
  await page.screenshot({ path: path.join(outputDir(), 'player-stream-unavailable.png') });
  assert.equal(await page.locator('.player-stream-error-title').textContent(), 'Stream unavailable');
});

test('Esc in fullscreen leaves fullscreen and stays; the next Esc leaves the page', async (t) => {
  const env = await openNativePlayer(t, DEAD, { now: { duration: 600, position: 3 } });
  const { page } = env;
  await page.mouse.move(40, 40);
  await page.getByTitle('Fullscreen').click();
  await eventually(() => page.evaluate(() => document.fullscreenElement !== null), 'no fullscreen');
  await page.keyboard.press('Escape');
  await eventually(() => page.evaluate(() => document.fullscreenElement === null), 'Esc kept fullscreen');
  await page.getByTitle('Fullscreen').waitFor();
  assert.equal(await env.path(), '/player');
  await page.clock.runFor(1_000);
  assert.equal(await env.path(), '/player');
  await page.keyboard.press('Escape');
  await page.clock.runFor(300);
  await eventually(async () => (await env.path()) === '/login', 'the second Esc stayed');
});

test('a long statistic stays on its line, cut with an ellipsis, whole in its tooltip', async (t) => {
  const codec = 'h264 (H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10) High profile, progressive, 8 bit';
  const props = {
    now: { duration: 600, position: 3 },
    stats: { width: 1920, height: 1080, video_codec: codec, fps: 25, video_bitrate: 0, pixel_format: 'yuv420p', hwdec_active: '',
      audio_codec: 'aac (AAC (Advanced Audio Coding)) LC, 48000 Hz', audio_bitrate: 0, audio_channels: 2, demuxer_cache_duration: 3, dropped_frames: 0 },
  };
  const { page } = await openNativePlayer(t, DEAD, props);
  await page.mouse.move(40, 40);
  await page.getByTitle('Tech Stats').click();
  const rows = page.locator('.tech-stats-panel .tech-stats-row');
  await eventually(async () => (await rows.nth(1).locator('.ts-val').textContent()) === codec, 'no codec shown');
  const layout = await rows.evaluateAll((els) =>
    els.map((row) => {
      const [label, value] = row.children;
      const l = label.getBoundingClientRect();
      const v = value.getBoundingClientRect();
      return { label: label.textContent, title: value.title, text: value.textContent, rowH: row.getBoundingClientRect().height,
        lTop: l.top, vTop: v.top, lRight: l.right, vLeft: v.left, vH: v.height, cut: value.scrollWidth > value.clientWidth,
        rowRight: row.getBoundingClientRect().right, vRight: v.right };
    }),
  );
  const short = layout.find((r) => r.label === 'FPS');
  for (const r of layout) {
    // One line each, side by side, nothing overlapping or sticking out.
    assert.equal(r.rowH, short.rowH, `${r.label} row is ${r.rowH}px high`);
    assert.equal(r.vTop, r.lTop, `${r.label} value is not beside its label`);
    assert.ok(r.vLeft >= r.lRight, `${r.label} value runs into its label`);
    assert.ok(r.vRight <= r.rowRight + 0.5, `${r.label} value sticks out`);
    assert.equal(r.title, r.text, `${r.label} tooltip`);
  }
  const rowOf = (label, nth = 0) => layout.filter((r) => r.label === label)[nth];
  assert.ok(rowOf('CODEC').cut && rowOf('CODEC', 1).cut, 'the long codecs are not cut');
  assert.ok(!short.cut);
  assert.equal(await rows.nth(1).locator('.ts-val').evaluate((e) => getComputedStyle(e).textOverflow), 'ellipsis');
});

test('keyboard focus shows as an accent ring on every player control', async (t) => {
  const { page } = await openNativePlayer(t, DEAD, { now: { duration: 600, position: 3 } });
  await page.mouse.move(40, 40);
  const seen = await tabThrough(page, 14);
  assert.ok(seen.length >= 10, `only ${seen.map((f) => f.what).join(', ')} took focus`);
  assert.deepEqual(withoutAccentFocus(seen), []);
});
