// Whose failure is shown where: a failed add belongs to the form that sent it, and a failed
// catalogue load to the page that needed the list (Home, Movies, Series, Live TV), with Retry.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { arrivedAt, manyChannels, navTo, openApp } from '../lib/catalogue.mjs';
import { movie, seriesItem } from '../lib/fixtures.mjs';
import { eventually } from '../lib/harness.mjs';

const DEAD_PORTAL = 'Failed to connect: Stalker handshake failed';

test("a failed add shows in its form only: not in the next form, not on Live TV's channel list", async (t) => {
  const channels = manyChannels(150);
  const { page, backend } = await openApp(t, {
    at: '/settings',
    setup: ({ backend: b }) => {
      b.reply('fetch_live_channels', channels);
      b.fail('add_stalker_playlist', DEAD_PORTAL);
    },
  });
  await page.locator('.add-btn', { hasText: '+ Stalker Portal' }).click();
  await page.getByPlaceholder('Name').fill('Dead');
  await page.getByPlaceholder('Portal URL (http://...)').fill('http://127.0.0.1:9/c/');
  await page.getByPlaceholder('MAC Address (00:1A:79:...)').fill('00:1A:79:00:00:01');
  await page.locator('.form-btn.submit').click();
  await eventually(async () => (await page.locator('.form-error').textContent().catch(() => null)) === DEAD_PORTAL, 'the form did not say why');
  await page.locator('.form-btn.cancel').click();

  // A fresh form of another kind starts clean.
  await page.locator('.add-btn', { hasText: '+ M3U / M3U8' }).click();
  await page.locator('.add-form').waitFor();
  assert.equal(await page.locator('.form-error').count(), 0);
  await page.locator('.form-btn.cancel').click();

  await navTo(page, 'Live TV');
  await arrivedAt(page, '/live');
  await eventually(async () => (await page.locator('.livetv-ch-card').count()) > 0, 'no channel cards');
  assert.equal(await page.getByText('Failed to load channels').count(), 0);
  assert.equal(await page.getByText(DEAD_PORTAL).count(), 0);
  assert.equal(backend.callsOf('add_stalker_playlist').length, 1);
});

// Each page with the provider down: the failure in place of its list, then Retry brings the list.
const PAGES = [
  { label: 'Movies', path: '/vod', cmd: 'fetch_vod', text: 'Failed to fetch VOD streams', title: 'Failed to load movies', item: movie({ name: 'Recovered Film', rating: '7.0' }) },
  { label: 'Series', path: '/series', cmd: 'fetch_series', text: 'Failed to fetch series', title: 'Failed to load series', item: seriesItem({ name: 'Recovered Show', rating: '7.0' }) },
  { label: 'Home', path: '/', cmd: 'fetch_vod', text: 'Failed to fetch VOD streams', title: 'Failed to load movies', item: movie({ name: 'Recovered Film', rating: '7.0' }) },
];

for (const p of PAGES) {
  test(`${p.label} with the provider down says the load failed, with the command's text, and Retry loads it`, async (t) => {
    let down = true;
    const { page, backend } = await openApp(t, {
      at: p.path,
      setup: ({ backend: b }) => {
        b.fail('fetch_tmdb_trending', 'error sending request');
        b.fail(p.cmd === 'fetch_vod' ? 'fetch_series' : 'fetch_vod', 'Failed to fetch');
        b.handle(p.cmd, () => {
          if (down) throw p.text;
          return [p.item];
        });
      },
    });
    const failed = page.locator('.load-failed');
    await failed.waitFor();
    assert.equal(await failed.locator('.load-failed-title').textContent(), p.title);
    assert.equal(await failed.locator('.load-failed-detail').textContent(), p.text);
    down = false;
    await failed.getByRole('button', { name: 'Retry' }).click();
    await page.getByText(p.item.name).first().waitFor();
    assert.equal(await page.locator('.load-failed').count(), 0);
    assert.equal(backend.callsOf(p.cmd).length, 2);
  });
}
