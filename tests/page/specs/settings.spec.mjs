// The Settings page in Chromium: the four tabs, adding, editing, refreshing and removing
// playlists, guide sources, the OMDb key, the About tab's update check, and the layout's update
// modal driven by progress events.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { epgSource, playlist } from '../lib/fixtures.mjs';
import { openPastSplash } from '../lib/catalogue.mjs';
import { eventually, openPage } from '../lib/harness.mjs';

const NEWER = { android: { version: '9.0.0', url: '' }, desktop: { version: '0.7.0', url: 'http://127.0.0.1:9/Morvellance-0.7.0.AppImage' } };
const MB = 1_048_576;

// Opens /settings (or `at`) with the splash run out; `setup` may shape the backend first.
function openSettings(t, { data = { playlists: [playlist({ id: 'pl-1', name: 'Main' })] }, at = '/settings', setup } = {}) {
  return openPastSplash(t, { data, at, setup });
}

async function shot(page, name) {
  const out = path.resolve(process.env.MORV_UI_DIST, '..', '..', 'test-output');
  await mkdir(out, { recursive: true });
  await page.screenshot({ path: path.join(out, name) });
}

const tab = (page, label) => page.locator('.settings-tab', { hasText: label });
const rowOf = (page, name) => page.locator('.playlist-item', { has: page.locator('.playlist-name', { hasText: name }) });
const rowTexts = (page) => page.locator('.playlist-item .playlist-name').allTextContents();

test('the tab row: four tabs in order, one panel at a time, the add form kept open across tabs but not its values', async (t) => {
  const { page } = await openSettings(t);
  assert.equal(await page.locator('.screen-title').textContent(), 'Settings');
  assert.deepEqual(await page.locator('.settings-tab').allTextContents(), ['Playlists', 'EPG Sources', 'Integrations', 'About']);
  assert.deepEqual(await page.locator('.settings-tab.active').allTextContents(), ['Playlists']);
  assert.deepEqual(await page.locator('.add-btn').allTextContents(), ['+ Xtream Codes', '+ M3U / M3U8', '+ Stalker Portal']);

  await page.locator('.add-btn', { hasText: '+ M3U / M3U8' }).click();
  assert.equal(await page.locator('.add-buttons').count(), 0);
  await page.getByPlaceholder('M3U URL or local file path').fill('http://typed');
  await tab(page, 'EPG Sources').click();
  assert.deepEqual(await page.locator('.settings-tab.active').allTextContents(), ['EPG Sources']);
  assert.equal(await page.locator('.playlist-settings').count(), 0);
  await page.locator('.epg-source-settings').waitFor();
  await tab(page, 'Playlists').click();
  assert.equal(await page.locator('.add-form .form-title').textContent(), 'Add M3U Playlist');
  assert.equal(await page.getByPlaceholder('M3U URL or local file path').inputValue(), '');
  await page.locator('.form-btn.cancel').click();
  await page.locator('.add-buttons').waitFor();
});

const FORMS = [
  {
    button: '+ Xtream Codes',
    title: 'Add Xtream Codes Playlist',
    cmd: 'add_xtream_playlist',
    fields: { Name: ' My Panel ', 'Server URL (http://...)': ' HTTP://panel.test:8080', Username: 'u ser', Password: 'p@ss ' },
    args: { name: ' My Panel ', url: ' HTTP://panel.test:8080', username: 'u ser', password: 'p@ss ' },
    warning: 'Your credentials will be sent unencrypted over HTTP. Use HTTPS if your provider supports it.',
    submit: 'Add Playlist',
    busy: 'Connecting…',
    type: 'xtream',
  },
  {
    button: '+ M3U / M3U8',
    title: 'Add M3U Playlist',
    cmd: 'add_m3u_playlist',
    fields: { Name: 'List', 'M3U URL or local file path': 'http://host.test/list.m3u' },
    args: { name: 'List', url: 'http://host.test/list.m3u' },
    warning: null,
    submit: 'Add Playlist',
    busy: 'Loading…',
    type: 'm3u',
  },
  {
    button: '+ Stalker Portal',
    title: 'Add Stalker Portal',
    cmd: 'add_stalker_playlist',
    fields: { Name: 'Portal', 'Portal URL (http://...)': 'http://portal.test/c/', 'MAC Address (00:1A:79:...)': '00:1A:79:00:00:01' },
    args: { name: 'Portal', url: 'http://portal.test/c/', mac: '00:1A:79:00:00:01' },
    warning: 'Your MAC address will be sent unencrypted over HTTP. Use HTTPS if your portal supports it.',
    submit: 'Add Portal',
    busy: 'Connecting…',
    type: 'stalker',
  },
];

for (const form of FORMS) {
  test(`${form.title}: warning, busy label, a failure shown as text with the values kept, then success`, async (t) => {
    const { page, backend } = await openSettings(t);
    await page.locator('.add-btn', { hasText: form.button }).click();
    assert.equal(await page.locator('.add-form .form-title').textContent(), form.title);
    assert.deepEqual(await page.locator('.add-form .form-input').evaluateAll((els) => els.map((e) => e.required)), Object.keys(form.fields).map(() => true));
    const urlField = Object.keys(form.fields)[1];

    // The warning follows the address as it is typed; only the forms that send secrets have it.
    await page.getByPlaceholder(urlField).fill('https://secure.test');
    assert.equal(await page.locator('.form-http-warn').count(), 0);
    for (const [placeholder, value] of Object.entries(form.fields)) await page.getByPlaceholder(placeholder, { exact: true }).fill(value);
    if (form.warning) assert.equal(await page.locator('.form-http-warn').textContent(), form.warning);
    else assert.equal(await page.locator('.form-http-warn').count(), 0);

    const gate = backend.hold(form.cmd);
    await page.locator('.form-btn.submit').click();
    await eventually(async () => (await page.locator('.form-btn.submit').textContent()) === form.busy, 'no busy label');
    assert.equal(await page.locator('.form-btn.submit').isDisabled(), true);
    gate.rejectWith('Failed to connect: <b>refused</b>');
    await eventually(async () => (await page.locator('.form-error').count()) === 1, 'no error shown');
    assert.equal(await page.locator('.form-error').textContent(), 'Failed to connect: <b>refused</b>');
    assert.equal(await page.locator('.form-error b').count(), 0);
    assert.equal(await page.locator('.form-btn.submit').textContent(), form.submit);
    for (const [placeholder, value] of Object.entries(form.fields)) assert.equal(await page.getByPlaceholder(placeholder, { exact: true }).inputValue(), value);
    await shot(page, `settings-add-${form.type}-failed.png`);

    await page.locator('.form-btn.submit').click();
    await page.locator('.add-buttons').waitFor();
    assert.deepEqual(backend.callsOf(form.cmd), [form.args, form.args]);
    assert.deepEqual(await rowTexts(page), ['Main', form.args.name]);
    assert.equal(await rowOf(page, form.args.name).locator('.playlist-type-badge').textContent(), form.type);
  });
}

test('an empty required field stops the submit; nothing is sent', async (t) => {
  const { page, backend } = await openSettings(t);
  await page.locator('.add-btn', { hasText: '+ Stalker Portal' }).click();
  await page.getByPlaceholder('Name').fill('Portal');
  await page.locator('.form-btn.submit').click();
  assert.equal(await page.getByPlaceholder('Portal URL (http://...)').evaluate((e) => e.matches(':invalid')), true);
  await page.locator('.add-form').waitFor();
  assert.deepEqual(backend.callsOf('add_stalker_playlist'), []);
});

test('rows: badge, address, expiry lines, Set active and the Active label', async (t) => {
  const data = {
    playlists: [
      playlist({ id: 'a', name: 'Alpha', type: 'xtream', url: 'http://a.test', expiry: '2099-06-15' }),
      playlist({ id: 'b', name: 'Beta', type: 'm3u', url: 'http://b.test/list.m3u', expiry: '2001-02-03' }),
      playlist({ id: 'c', name: 'Gamma', type: 'stalker', url: 'http://c.test', expiry: 'lifetime' }),
      playlist({ id: 'd', name: '<i>Delta</i>', url: 'http://d.test' }),
    ],
  };
  const { page } = await openSettings(t, { data });
  assert.deepEqual(await rowTexts(page), ['Alpha', 'Beta', 'Gamma', '<i>Delta</i>']);
  assert.equal(await page.locator('.playlist-item i').count(), 0);
  assert.equal(await page.locator('.playlist-item.active .playlist-name').textContent(), 'Alpha');
  const expiry = (name) => rowOf(page, name).locator('.playlist-expiry');
  assert.equal(await expiry('Alpha').textContent(), 'Expires: Jun 15, 2099');
  assert.equal(await expiry('Alpha').getAttribute('class'), 'playlist-expiry');
  assert.equal(await expiry('Beta').textContent(), '⚠ Expired: Feb 3, 2001');
  assert.equal(await expiry('Beta').getAttribute('class'), 'playlist-expiry expired');
  assert.equal(await expiry('Gamma').textContent(), 'Expires: lifetime');
  assert.equal(await expiry('<i>Delta</i>').count(), 0);
  assert.equal(await page.locator('.playlist-type-badge').first().evaluate((e) => getComputedStyle(e).textTransform), 'uppercase');

  const actions = (name) => rowOf(page, name).locator('.playlist-actions > *').allTextContents();
  assert.deepEqual(await actions('Alpha'), ['Active', 'Edit', '↻ Expiry', 'Remove']);
  assert.deepEqual(await actions('Beta'), ['Set active', 'Edit', 'Remove']);
  await rowOf(page, 'Gamma').getByText('Set active').click();
  assert.equal(await page.locator('.playlist-item.active .playlist-name').textContent(), 'Gamma');
  assert.deepEqual(await actions('Alpha'), ['Set active', 'Edit', '↻ Expiry', 'Remove']);
  await shot(page, 'settings-playlists.png');
});

test('the expiry date is the stored day in a zone west of UTC', async (t) => {
  const env = await openPage(t, { data: { playlists: [playlist({ name: 'West', expiry: '2031-03-01' })] } });
  const cdp = await env.page.context().newCDPSession(env.page);
  await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'America/Los_Angeles' });
  await env.page.clock.install();
  await env.goto('/settings');
  await env.page.clock.runFor(13_000);
  assert.equal(await env.page.evaluate(() => new Date(Date.parse('2031-03-01')).getDate()), 28);
  assert.equal(await env.page.locator('.playlist-expiry').textContent(), 'Expires: Mar 1, 2031');
});

test('edit: save as typed, clear the expiry, a failed save shows its text and can be sent again; Cancel keeps the row', async (t) => {
  const data = { playlists: [playlist({ id: 'a', name: 'Alpha', type: 'xtream', url: 'http://a.test', expiry: '2099-06-15' }), playlist({ id: 'b', name: 'Beta' })] };
  const { page, backend } = await openSettings(t, { data });
  await rowOf(page, 'Alpha').getByText('Edit').click();
  const form = page.locator('.playlist-edit-form');
  assert.deepEqual(await form.locator('.playlist-edit-label').allTextContents(), ['Name', 'URL', 'Expiry date']);
  assert.equal(await page.getByPlaceholder('Playlist name').inputValue(), 'Alpha');
  assert.equal(await page.getByPlaceholder('Playlist URL').inputValue(), 'http://a.test');
  assert.equal(await form.getByPlaceholder('No expiry').inputValue(), '2099-06-15');
  assert.equal(await form.getByPlaceholder('No expiry').getAttribute('title'), 'YYYY-MM-DD');

  // Opening another row's edit closes the first without saving.
  await rowOf(page, 'Beta').getByText('Edit').click();
  assert.equal(await page.locator('.playlist-edit-form').count(), 1);
  assert.equal(await page.getByPlaceholder('Playlist name').inputValue(), 'Beta');
  await page.locator('.playlist-edit-form .form-btn.cancel').click();
  assert.deepEqual(await rowTexts(page), ['Alpha', 'Beta']);

  await rowOf(page, 'Alpha').getByText('Edit').click();
  await page.getByPlaceholder('Playlist name').fill('Alpha Prime ');
  await page.locator('.playlist-edit-form').getByPlaceholder('No expiry').fill('');
  backend.fail('update_playlist', 'Failed to save playlists: disk full');
  await page.getByRole('button', { name: 'Save' }).click();
  await eventually(async () => (await page.locator('.playlist-edit-form .form-error').count()) === 1, 'no error under the fields');
  assert.equal(await page.locator('.playlist-edit-form .form-error').textContent(), 'Failed to save playlists: disk full');
  assert.equal(await page.locator('.playlist-edit-form .form-btn.submit').isDisabled(), false);
  assert.equal(await page.locator('.playlist-edit-form .form-btn.submit').textContent(), 'Save');

  backend.handlers.delete('update_playlist');
  const gate = backend.hold('update_playlist');
  await page.getByRole('button', { name: 'Save' }).click();
  await eventually(async () => (await page.locator('.playlist-edit-form .form-btn.submit').textContent()) === 'Saving…', 'no saving label');
  assert.equal(await page.locator('.playlist-edit-form .form-btn.submit').isDisabled(), true);
  gate.release();
  await eventually(async () => (await page.locator('.playlist-edit-form').count()) === 0, 'the edit stayed open');
  assert.deepEqual(backend.callsOf('update_playlist').at(-1), { id: 'a', name: 'Alpha Prime ', url: 'http://a.test', expiry: '' });
  assert.deepEqual(await rowTexts(page), ['Alpha Prime', 'Beta']);
  assert.equal(await rowOf(page, 'Alpha Prime').locator('.playlist-expiry').count(), 0);
});

test('↻ Expiry: "…" while it runs, the new expiry after it; a failure keeps the row and says the refresh failed', async (t) => {
  const data = { playlists: [playlist({ id: 'a', name: 'Alpha', type: 'xtream', url: 'http://a.test', expiry: '2001-01-01' })] };
  const { page, backend } = await openSettings(t, { data });
  const button = rowOf(page, 'Alpha').locator('.pl-btn', { hasText: /Expiry|…/ });
  const gate = backend.hold('refresh_playlist_expiry');
  backend.handle('refresh_playlist_expiry', ({ id }) => ({ ...data.playlists[0], id, expiry: '2099-12-31' }));
  await button.click();
  await eventually(async () => (await button.textContent()) === '…', 'no busy mark');
  assert.equal(await button.isDisabled(), true);
  gate.release();
  await eventually(async () => (await button.textContent()) === '↻ Expiry', 'the mark stayed');
  assert.equal(await rowOf(page, 'Alpha').locator('.playlist-expiry').textContent(), 'Expires: Dec 31, 2099');
  assert.deepEqual(backend.callsOf('refresh_playlist_expiry'), [{ id: 'a' }]);

  assert.equal(await page.locator('.playlist-refresh-error').count(), 0);

  // A failure keeps the expiry and says so under it; the next refresh that works takes it away.
  backend.fail('refresh_playlist_expiry', 'Failed to fetch account info');
  await button.click();
  await eventually(() => backend.callsOf('refresh_playlist_expiry').length === 2, 'no second refresh');
  await eventually(async () => (await button.textContent()) === '↻ Expiry', 'the mark stayed');
  assert.equal(await rowOf(page, 'Alpha').locator('.playlist-expiry').textContent(), 'Expires: Dec 31, 2099');
  await eventually(async () => (await page.locator('.playlist-refresh-error').count()) === 1, 'the failure was not said');
  assert.equal(await rowOf(page, 'Alpha').locator('.playlist-refresh-error').textContent(), 'Expiry refresh failed: Failed to fetch account info');
  backend.handle('refresh_playlist_expiry', ({ id }) => ({ ...data.playlists[0], id, expiry: '2099-12-31' }));
  await button.click();
  await eventually(() => backend.callsOf('refresh_playlist_expiry').length === 3, 'no third refresh');
  await eventually(async () => (await page.locator('.playlist-refresh-error').count()) === 0, 'the failure stayed after a refresh that worked');
});

test('removing the active playlist leaves none active; removing the last opens the sign-in page', async (t) => {
  const data = { playlists: [playlist({ id: 'a', name: 'Alpha' }), playlist({ id: 'b', name: 'Beta' })] };
  const { page, backend, path } = await openSettings(t, { data });
  await rowOf(page, 'Alpha').getByText('Remove').click();
  await eventually(async () => (await rowTexts(page)).join() === 'Beta', 'the row stayed');
  assert.equal(await page.locator('.playlist-item.active').count(), 0);
  assert.deepEqual(await rowOf(page, 'Beta').locator('.playlist-actions > *').allTextContents(), ['Set active', 'Edit', 'Remove']);

  backend.fail('remove_playlist', 'Failed to save playlists');
  await rowOf(page, 'Beta').getByText('Remove').click();
  await eventually(() => backend.callsOf('remove_playlist').length === 2, 'no removal sent');
  assert.deepEqual(await rowTexts(page), ['Beta']);

  backend.handlers.delete('remove_playlist');
  await rowOf(page, 'Beta').getByText('Remove').click();
  await eventually(async () => (await path()) === '/login', 'no sign-in page');
});

test('EPG sources: the form stays and its button is disabled while the guide downloads; a failed add shows its text', async (t) => {
  const data = { playlists: [playlist({ name: 'Main' })], epgSources: [] };
  const { page, backend } = await openSettings(t, { data });
  await tab(page, 'EPG Sources').click();
  assert.equal(await page.locator('.settings-empty').textContent(), 'No EPG sources added.');
  await page.getByText('+ Add EPG Source').click();
  assert.equal(await page.locator('.form-title').textContent(), 'Add EPG Source (XMLTV)');

  // Cancel only hides the form: its values come back with it.
  await page.getByPlaceholder('Name').fill('Guide');
  await page.getByPlaceholder('XMLTV URL').fill('http://guide.test/xmltv.php');
  await page.locator('.form-btn.cancel').click();
  await page.getByText('+ Add EPG Source').click();
  assert.equal(await page.getByPlaceholder('XMLTV URL').inputValue(), 'http://guide.test/xmltv.php');

  backend.fail('add_epg_source', 'Failed to save EPG sources: <b>read-only</b>');
  await page.getByText('Add Source', { exact: true }).click();
  await eventually(async () => (await page.locator('.form-error').count()) === 1, 'no error shown');
  assert.equal(await page.locator('.form-error').textContent(), 'Failed to save EPG sources: <b>read-only</b>');
  assert.equal(await page.getByPlaceholder('Name').inputValue(), 'Guide');
  assert.equal(await page.locator('.form-btn.submit').isDisabled(), false);

  backend.handlers.delete('add_epg_source');
  const download = backend.hold('fetch_epg');
  await page.getByText('Add Source', { exact: true }).click();
  await eventually(() => backend.callsOf('fetch_epg').length === 1, 'no guide download');
  assert.equal(await page.locator('.form-btn.submit').isDisabled(), true);
  await page.getByText('Add Source', { exact: true }).click({ force: true });
  assert.equal(await page.locator('.add-form').count(), 1);
  download.release();
  await page.getByText('+ Add EPG Source').waitFor();
  assert.deepEqual(backend.callsOf('add_epg_source'), [
    { name: 'Guide', url: 'http://guide.test/xmltv.php' },
    { name: 'Guide', url: 'http://guide.test/xmltv.php' },
  ]);
  assert.deepEqual(backend.callsOf('fetch_epg'), [{ sourceUrl: 'http://guide.test/xmltv.php' }]);
  assert.deepEqual(await page.locator('.playlist-item .playlist-name').allTextContents(), ['Guide']);
  await page.getByText('+ Add EPG Source').click();
  assert.equal(await page.getByPlaceholder('Name').inputValue(), '');
  await page.locator('.form-btn.cancel').click();
  await shot(page, 'settings-epg.png');

  await page.locator('.playlist-item', { hasText: 'Guide' }).getByText('Remove').click();
  await page.locator('.settings-empty').waitFor();
});

test('EPG sources: a guide that cannot be read still leaves the source stored and listed', async (t) => {
  const data = { playlists: [playlist({ name: 'Main' })], epgSources: [epgSource({ name: 'Old' })] };
  const { page, backend } = await openSettings(t, {
    data,
    setup: ({ backend: b }) => b.fail('fetch_epg', 'Failed to parse EPG'),
  });
  await tab(page, 'EPG Sources').click();
  await page.getByText('+ Add EPG Source').click();
  await page.getByPlaceholder('Name').fill('Broken');
  await page.getByPlaceholder('XMLTV URL').fill('http://guide.test/broken.xml');
  await page.getByText('Add Source', { exact: true }).click();
  await page.getByText('+ Add EPG Source').waitFor();
  assert.deepEqual(await page.locator('.playlist-item .playlist-name').allTextContents(), ['Old', 'Broken']);
  assert.equal(backend.data.epgSources.length, 2);
});

test('Integrations: the saved key, Save & Test good and bad, a store that refuses the key, the key page link', async (t) => {
  const data = { playlists: [playlist({ name: 'Main' })], credentials: { omdb_api_key: 'saved123' } };
  const { page, backend } = await openSettings(t, { data });
  await tab(page, 'Integrations').click();
  const field = page.getByPlaceholder('Your OMDb API key (e.g. a1b2c3d4)');
  const button = page.locator('.integration-row button');
  const status = page.locator('.integration-status');
  await eventually(async () => (await field.inputValue()) === 'saved123', 'the saved key was not read');
  assert.deepEqual(backend.callsOf('get_credential'), [{ key: 'omdb_api_key' }]);
  assert.equal(await page.locator('.integration-title').textContent(), 'OMDb — IMDb Ratings & Awards Optional');
  assert.equal(await status.textContent(), '✓ OMDb active — used when TMDB key is absent.');
  assert.equal(await button.textContent(), 'Save & Test');

  await field.fill('   ');
  assert.equal(await button.isDisabled(), true);
  assert.equal(await status.count(), 0);

  // A rejected key: nothing stored.
  backend.fail('fetch_omdb', 'Invalid API key!');
  await field.fill(' badkey01 ');
  await button.click();
  await eventually(async () => (await status.textContent()) === '✗ Invalid API key!', 'no failure line');
  assert.deepEqual(backend.callsOf('fetch_omdb'), [{ title: 'Inception', year: '2010', apiKey: 'badkey01' }]);
  assert.deepEqual(backend.callsOf('store_credential'), []);
  backend.fail('fetch_omdb', '');
  await button.click();
  await eventually(async () => (await status.textContent()) === '✗ Key invalid or network error.', 'no default failure line');

  // A good key, but the credential store refuses it: the failure is shown and the old key stays.
  backend.handle('fetch_omdb', () => ({ imdbRating: '8.8' }));
  backend.fail('store_credential', 'Failed to store credential: the keyring is locked');
  const gate = backend.hold('fetch_omdb');
  await field.fill('goodkey1');
  await button.click();
  await eventually(async () => (await button.textContent()) === 'Testing…', 'no testing label');
  assert.equal(await button.isDisabled(), true);
  gate.release();
  await eventually(async () => (await status.textContent()) === '✗ Failed to store credential: the keyring is locked', 'no store failure');
  assert.equal(await button.textContent(), 'Save & Test');
  await field.fill('saved123');
  assert.equal(await status.textContent(), '✓ OMDb active — used when TMDB key is absent.');

  // Both work: stored, verified.
  backend.handlers.delete('store_credential');
  await field.fill('goodkey1');
  await button.click();
  await eventually(async () => (await status.textContent()) === '✓ Key verified — OMDb active.', 'no success line');
  assert.equal(await button.textContent(), '✓ Saved');
  assert.deepEqual(backend.callsOf('store_credential').at(-1), { key: 'omdb_api_key', value: 'goodkey1' });
  assert.equal(backend.data.credentials.omdb_api_key, 'goodkey1');
  await field.fill('goodkey2');
  assert.equal(await status.count(), 0);
  await field.fill('goodkey1');
  assert.equal(await status.textContent(), '✓ OMDb active — used when TMDB key is absent.');
  await shot(page, 'settings-integrations.png');

  const link = page.locator('.integration-link');
  assert.equal(await link.textContent(), 'www.omdbapi.com');
  assert.equal(await link.getAttribute('target'), '_blank');
  assert.equal(await link.getAttribute('rel'), 'noreferrer');
  await link.click();
  await eventually(() => backend.callsOf('plugin:shell|open').length === 1, 'the key page was not opened');
  assert.deepEqual(backend.callsOf('plugin:shell|open'), [{ path: 'https://www.omdbapi.com/apikey.aspx' }]);
  assert.equal(page.context().pages().length, 1);
});

test('Integrations: without a stored key the old local-storage key fills the field, and is never written there', async (t) => {
  const { page, backend } = await openSettings(t, {
    setup: async ({ page: p, backend: b, url: u }) => {
      b.fail('get_credential', 'No matching entry found in secure storage');
      await p.goto(u + '/login');
      await p.evaluate(() => localStorage.setItem('omdb_api_key', 'legacy99'));
    },
  });
  await tab(page, 'Integrations').click();
  const field = page.getByPlaceholder('Your OMDb API key (e.g. a1b2c3d4)');
  await eventually(async () => (await field.inputValue()) === 'legacy99', 'the local key was not read');
  backend.handle('fetch_omdb', () => ({}));
  await field.fill('newkey77');
  await page.locator('.integration-row button').click();
  await eventually(async () => (await page.locator('.integration-status').textContent()) === '✓ Key verified — OMDb active.', 'no success');
  assert.equal(await page.evaluate(() => localStorage.getItem('omdb_api_key')), 'legacy99');
  assert.deepEqual(backend.callsOf('store_credential'), [{ key: 'omdb_api_key', value: 'newkey77' }]);
});

test('About: version badge, up to date, an unreachable server, then a download with progress and the install', async (t) => {
  const { page, backend } = await openSettings(t);
  await tab(page, 'About').click();
  assert.equal(await page.locator('.about-name').textContent(), 'Morvellance');
  assert.equal(await page.locator('.about-icon').getAttribute('src'), '/icon-foreground.png');
  assert.equal(await page.locator('.about-icon').getAttribute('alt'), 'Morvellance');
  assert.equal(await page.locator('.about-tagline').textContent(), 'IPTV & VOD streaming for Linux');
  await eventually(async () => (await page.locator('.about-version-badge').count()) === 1, 'no version badge');
  assert.equal(await page.locator('.about-version-badge').textContent(), 'v0.6.0');
  const check = page.locator('.about-update-btn');
  const layoutChecks = backend.callsOf('fetch_version_info').length;

  const first = backend.hold('fetch_version_info');
  await check.click();
  await eventually(async () => (await check.textContent()) === 'Checking…', 'no checking label');
  assert.equal(await check.getAttribute('class'), 'about-update-btn checking');
  assert.equal(await check.isDisabled(), true);
  assert.equal(await page.locator('.about-update-btn .about-spinner').count(), 1);
  first.release();
  await eventually(async () => (await page.locator('.about-status.ok').count()) === 1, 'no up-to-date line');
  assert.equal(await page.locator('.about-status.ok').textContent(), "✓ You're up to date");

  backend.fail('fetch_version_info', 'Request failed: error sending request for url (https://x/version.json)');
  await check.click();
  await eventually(async () => (await page.locator('.about-status.fail').count()) === 1, 'no failure line');
  assert.equal(await page.locator('.about-status.fail').textContent(), 'Could not reach update server');

  backend.reply('fetch_version_info', NEWER);
  await check.click();
  await page.locator('.about-status.update').waitFor();
  assert.equal(await page.locator('.about-status.update').textContent(), 'v0.7.0 is available');
  assert.equal(backend.callsOf('fetch_version_info').length, layoutChecks + 3);

  const download = backend.hold('download_update');
  backend.reply('download_update', '/tmp/morv/Morvellance-0.7.0.AppImage');
  await page.getByText('Download Update').click();
  const busy = page.locator('.about-download-btn.checking');
  await busy.waitFor();
  assert.equal(await busy.isDisabled(), true);
  assert.equal((await busy.textContent()).trim(), 'Downloading…');
  await page.locator('.about-progress-indeterminate').waitFor();
  await eventually(() => backend.listeners.size >= 1, 'nobody listens for progress');
  backend.emit('update-download-progress', { downloaded: 3 * MB, total: null });
  await eventually(async () => (await busy.textContent()) === 'Downloading… 3.0 MB', 'no progress text');
  backend.emit('update-download-progress', { downloaded: 5 * MB, total: 10 * MB });
  await eventually(async () => (await busy.textContent()) === 'Downloading… 5.0 / 10.0 MB', 'no progress with total');
  assert.equal(await page.locator('.about-progress-fill').evaluate((e) => parseFloat(e.style.width)), 50);
  await shot(page, 'settings-about-downloading.png');
  download.release();
  await page.getByText('Install Update').waitFor();
  assert.deepEqual(backend.callsOf('download_update'), [
    { url: 'http://127.0.0.1:9/Morvellance-0.7.0.AppImage', filename: 'Morvellance-0.7.0.AppImage' },
  ]);
  assert.deepEqual(backend.callsOf('install_update'), []);

  backend.fail('install_update', 'Failed to launch installer: Exec format error (os error 8)');
  await page.getByText('Install Update').click();
  await page.getByText('Retry Download').waitFor();
  assert.equal(await page.locator('.about-status.fail').textContent(), 'Download failed: Failed to launch installer: Exec format error (os error 8)');
  assert.deepEqual(backend.callsOf('install_update'), [{ path: '/tmp/morv/Morvellance-0.7.0.AppImage' }]);

  // Leaving the tab and coming back starts over.
  await tab(page, 'Playlists').click();
  await tab(page, 'About').click();
  await eventually(async () => (await page.locator('.about-version-badge').count()) === 1, 'no version badge');
  assert.equal(await page.locator('.about-status').count(), 0);
  assert.equal(await check.textContent(), 'Check for Updates');
});

test('About: without a version there is no badge and the check stays disabled', async (t) => {
  const { page, backend } = await openSettings(t, {
    setup: ({ backend: b }) => b.fail('plugin:app|version', 'Command plugin:app|version not allowed by ACL'),
  });
  await tab(page, 'About').click();
  await eventually(() => backend.callsOf('plugin:app|version').length >= 2, 'the version was not asked');
  assert.equal(await page.locator('.about-version-badge').count(), 0);
  assert.equal(await page.locator('.about-update-btn').isDisabled(), true);
  assert.equal(backend.callsOf('fetch_version_info').length, 0);
  await shot(page, 'settings-about.png');
});

// The layout's own check runs once the splash is gone.
async function openWithUpdate(t, versionInfo = NEWER) {
  const env = await openPage(t, { data: { playlists: [playlist({ name: 'Main' })], versionInfo } });
  await env.page.clock.install();
  await env.goto('/');
  await env.page.locator('.splash-overlay').waitFor();
  await eventually(() => env.backend.callsOf('list_epg_sources').length === 1, 'no start-up loads');
  // The layout's loads, in order (the home route's own loads may come between them).
  const startup = ['list_playlists', 'get_favorites', 'list_epg_sources'];
  assert.deepEqual(env.backend.commands().filter((c) => startup.includes(c)).slice(0, 3), startup);
  assert.deepEqual(env.backend.callsOf('fetch_version_info'), []);
  await env.page.clock.runFor(13_000);
  await eventually(async () => (await env.page.locator('.splash-overlay').count()) === 0, 'the splash stayed');
  return env;
}

const modal = (page) => page.locator('.update-modal-card');
const primary = (page) => page.locator('.update-modal-btn.primary');

test('update modal: opened after the splash, progress from events, the installer started once downloaded', async (t) => {
  const { page, backend } = await openWithUpdate(t);
  await modal(page).waitFor();
  assert.equal(await page.locator('.update-modal-title').textContent(), 'Update Available v0.7.0');
  assert.equal(await page.locator('.update-modal-version').textContent(), 'v0.7.0');
  assert.deepEqual(await page.locator('.update-modal-btn').allTextContents(), ['Update', 'Close']);
  assert.equal(backend.callsOf('fetch_version_info').length, 1);
  await shot(page, 'update-modal.png');

  const download = backend.hold('download_update');
  backend.reply('download_update', '/tmp/morv/Morvellance-0.7.0.AppImage');
  await primary(page).click();
  await eventually(async () => (await primary(page).textContent()) === 'Downloading…', 'no downloading label');
  assert.equal(await primary(page).isDisabled(), true);
  await page.locator('.update-modal-progress-indeterminate').waitFor();
  assert.equal(await page.locator('.update-modal-progress-text').textContent(), '');
  backend.emit('update-download-progress', { downloaded: 262_144, total: null });
  await eventually(async () => (await page.locator('.update-modal-progress-text').textContent()) === '0.3 MB', 'no amount');
  backend.emit('update-download-progress', { downloaded: 5 * MB, total: 10 * MB });
  await eventually(async () => (await page.locator('.update-modal-progress-text').textContent()) === '5.0 / 10.0 MB', 'no progress text');
  assert.equal(await page.locator('.update-modal-progress-fill').evaluate((e) => parseFloat(e.style.width)), 50);
  assert.equal(await page.locator('.update-modal-progress-indeterminate').count(), 0);
  await shot(page, 'update-modal-downloading.png');

  backend.reply('install_update', null);
  download.release();
  await eventually(() => backend.callsOf('install_update').length === 1, 'the installer was not started');
  assert.deepEqual(backend.callsOf('install_update'), [{ path: '/tmp/morv/Morvellance-0.7.0.AppImage' }]);
  assert.deepEqual(backend.callsOf('download_update'), [
    { url: 'http://127.0.0.1:9/Morvellance-0.7.0.AppImage', filename: 'Morvellance-0.7.0.AppImage' },
  ]);
  assert.equal(await primary(page).textContent(), 'Installing…');
  assert.equal(await primary(page).isDisabled(), true);
});

test('update modal: a failed download shows its text, Retry starts over; the card keeps it open, the backdrop closes it', async (t) => {
  const { page, backend } = await openWithUpdate(t);
  await modal(page).waitFor();
  backend.fail('download_update', 'HTTP 404 Not Found');
  await primary(page).click();
  await page.locator('.update-modal-error').waitFor();
  assert.equal(await page.locator('.update-modal-error').textContent(), 'Download failed: HTTP 404 Not Found');
  assert.equal(await primary(page).textContent(), 'Retry');

  backend.handlers.delete('download_update');
  const again = backend.hold('download_update');
  await primary(page).click();
  await page.locator('.update-modal-progress-indeterminate').waitFor();
  assert.equal(await page.locator('.update-modal-error').count(), 0);
  assert.equal(backend.callsOf('download_update').length, 2);

  await page.locator('.update-modal-title').click();
  assert.equal(await modal(page).count(), 1);
  // Closed while downloading: the download goes on, but nothing installs when it ends.
  await page.mouse.click(10, 790);
  await eventually(async () => (await modal(page).count()) === 0, 'the modal stayed');
  backend.reply('download_update', '/tmp/morv/x.AppImage');
  const answered = page.waitForResponse((r) => (r.request().postData() ?? '').includes('"cmd":"download_update"'));
  again.release();
  await answered;
  // Once the page has drawn the next route, the answer's state change lies behind it; an install
  // call it caused would have been sent before this round trip through the bridge.
  await page.locator('.nav-item[data-label="My List"]').click();
  await eventually(async () => (await page.evaluate(() => location.pathname)) === '/mylist', 'no navigation');
  await page.evaluate(() => window.__MORV__.invoke('get_favorites', {}));
  assert.deepEqual(backend.callsOf('install_update'), []);
});

test('update modal: Close dismisses it; with no newer version there is none', async (t) => {
  const { page, backend } = await openWithUpdate(t);
  await modal(page).waitFor();
  await page.locator('.update-modal-btn.secondary').click();
  await eventually(async () => (await modal(page).count()) === 0, 'the modal stayed');
  assert.deepEqual(backend.callsOf('download_update'), []);

  const { page: other, backend: quiet } = await openWithUpdate(t, { android: { version: '9.9.9', url: '' }, desktop: { version: '0.6.0', url: '' } });
  await eventually(() => quiet.callsOf('fetch_version_info').length === 1, 'no check');
  await other.locator('.sidebar').waitFor();
  assert.equal(await modal(other).count(), 0);
});

test('update modal: each mounting of the layout checks once more and offers the update again', async (t) => {
  const { page, backend, path } = await openWithUpdate(t);
  await modal(page).waitFor();
  await page.locator('.update-modal-btn.secondary').click();
  await eventually(async () => (await modal(page).count()) === 0, 'the modal stayed');
  // Moving between pages inside the layout checks nothing.
  await page.locator('.nav-item[data-label="Settings"]').click();
  await page.locator('.settings-screen').waitFor();
  assert.equal(backend.callsOf('fetch_version_info').length, 1);

  // A route outside the layout and back (as from the player page) mounts the layout again.
  await page.evaluate(() => {
    history.pushState({}, '', '/login');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await eventually(async () => (await page.locator('.app-shell').count()) === 0, 'the layout stayed');
  await page.goBack();
  await page.locator('.app-shell').waitFor();
  assert.equal(await path(), '/settings');
  await modal(page).waitFor();
  assert.equal(backend.callsOf('fetch_version_info').length, 2);
});
