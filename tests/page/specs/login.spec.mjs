// The sign-in page in Chromium: where a first start lands, what it sends, and what it shows.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually, openPage } from '../lib/harness.mjs';

async function onLogin(t, options) {
  const s = await openPage(t, options);
  await s.goto('/');
  await eventually(async () => (await s.path()) === '/login', 'the page did not go to /login');
  await s.page.locator('.login-screen').waitFor();
  return s;
}

test('a first start without playlists lands on the sign-in page, without the layout', async (t) => {
  const { page, backend } = await onLogin(t);
  assert.equal(await page.locator('.login-logo').textContent(), 'MORVELLANCE YUXE');
  assert.equal(await page.locator('.login-subtitle').textContent(), 'Add your playlist to get started');
  assert.deepEqual(await page.locator('.login-type-tab').allTextContents(), ['Xtream', 'M3U', 'Stalker']);
  assert.equal(await page.locator('.login-type-tab.active').textContent(), 'Xtream');
  assert.deepEqual(await page.locator('.login-input').evaluateAll((els) => els.map((e) => [e.placeholder, e.type])), [
    ['Playlist name (optional)', 'text'],
    ['Server URL', 'text'],
    ['Username', 'text'],
    ['Password', 'password'],
  ]);
  assert.equal(await page.locator('.login-connect-btn').textContent(), 'Connect');
  for (const gone of ['.titlebar', '.sidebar', '.splash-overlay', 'form']) assert.equal(await page.locator(gone).count(), 0, gone);
  // The layout's start-up loads, in order (the home route's own loads may come between them).
  const startup = ['list_playlists', 'get_favorites', 'list_epg_sources'];
  assert.deepEqual(backend.commands().filter((c) => startup.includes(c)).slice(0, 3), startup);
});

test('at the window\'s smallest size the name stands on one line inside the card, in its own size and weight', async (t) => {
  const { page } = await onLogin(t, { viewport: { width: 900, height: 600 } });
  const logo = await page.locator('.login-logo').evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    const card = el.parentElement.getBoundingClientRect();
    const cs = getComputedStyle(el.parentElement);
    const text = range.getBoundingClientRect();
    const style = getComputedStyle(el);
    return {
      lines,
      inside: text.left >= card.left + parseFloat(cs.paddingLeft) - 0.5 && text.right <= card.right - parseFloat(cs.paddingRight) + 0.5,
      look: [style.fontSize, style.fontWeight, style.color, style.textTransform, style.textAlign],
    };
  });
  assert.deepEqual(logo, { lines: 1, inside: true, look: ['28px', '800', 'rgb(242, 242, 242)', 'none', 'center'] });
});

test('an M3U playlist added on the sign-in page leads to the home route with the sidebar', async (t) => {
  const { page, backend, path } = await onLogin(t);
  await page.getByRole('button', { name: 'M3U' }).click();
  assert.equal(await page.locator('.login-input').count(), 2);
  await page.getByPlaceholder('M3U URL').fill('  http://127.0.0.1:9/list.m3u  ');
  await page.getByRole('button', { name: 'Connect' }).click();

  await eventually(async () => (await path()) === '/', 'the page did not return to /');
  assert.deepEqual(backend.callsOf('add_m3u_playlist'), [{ name: 'My Playlist', url: 'http://127.0.0.1:9/list.m3u' }]);
  await page.locator('.sidebar').waitFor();
  assert.equal(await page.locator('.sidebar .nav-item').count(), 9);
  assert.equal(await page.locator('.nav-item.active').getAttribute('data-label'), 'Home');
  // The layout mounted again: its splash shows anew and the start-up loads ran once more.
  assert.equal(await page.locator('.splash-overlay').count(), 1);
  assert.equal(backend.callsOf('list_playlists').length, 2);
  // Going back does not return to the sign-in page.
  await page.goBack().catch(() => {});
  assert.notEqual(await path(), '/login');
});

test('while the add runs the button is busy; a refusal shows its text as text and keeps the fields', async (t) => {
  const { page, backend, path } = await onLogin(t);
  const gate = backend.hold('add_xtream_playlist');
  await page.getByPlaceholder('Server URL').fill('http://panel.example');
  await page.getByPlaceholder('Username').fill('user');
  await page.getByPlaceholder('Password').fill('secret');
  await page.locator('.login-connect-btn').click();
  const button = page.locator('.login-connect-btn');
  await eventually(async () => (await button.textContent()) === 'Connecting...', 'the button did not turn busy');
  assert.equal(await button.isDisabled(), true);

  const hostile = 'Failed to connect: <img src=x onerror="window.__pwned=1">';
  gate.rejectWith(hostile);
  await page.locator('.login-error').waitFor();
  assert.equal(await page.locator('.login-error').textContent(), hostile);
  assert.equal(await page.locator('.login-error img').count(), 0);
  assert.equal(await button.textContent(), 'Connect');
  assert.equal(await button.isDisabled(), false);
  assert.equal(await page.getByPlaceholder('Password').inputValue(), 'secret');
  assert.equal(await path(), '/login');
  assert.deepEqual(backend.callsOf('add_xtream_playlist'), [
    { name: 'My Playlist', url: 'http://panel.example', username: 'user', password: 'secret' },
  ]);
});

test('empty values give their texts and send nothing; switching tabs clears the error and keeps the address', async (t) => {
  const { page, backend } = await onLogin(t);
  const error = page.locator('.login-error');
  await page.getByPlaceholder('Server URL').fill('http://x');
  await page.getByPlaceholder('Password').fill('   ');
  await page.getByPlaceholder('Username').fill('u');
  await page.getByPlaceholder('Username').press('Enter');
  assert.equal(await error.count(), 0);
  await page.locator('.login-connect-btn').click();
  assert.equal(await error.textContent(), 'Please fill in all fields');

  await page.getByRole('button', { name: 'Stalker' }).click();
  assert.equal(await error.count(), 0);
  assert.equal(await page.getByPlaceholder('Portal URL').inputValue(), 'http://x');
  await page.locator('.login-connect-btn').click();
  assert.equal(await error.textContent(), 'Please fill in all fields');

  await page.getByRole('button', { name: 'M3U' }).click();
  await page.getByPlaceholder('M3U URL').fill('  ');
  await page.locator('.login-connect-btn').click();
  assert.equal(await error.textContent(), 'Please enter a URL');

  await page.getByRole('button', { name: 'Xtream' }).click();
  assert.equal(await page.getByPlaceholder('Username').inputValue(), 'u');
  assert.deepEqual(backend.commands().filter((c) => c.startsWith('add_')), []);
});
