// Search and My List in Chromium: the hints, the limit of 20 per kind over a large catalogue, where
// a result card leads, the favourites grid with its remove button and the way back to each page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { favorite } from '../lib/fixtures.mjs';
import { eventually } from '../lib/harness.mjs';
import { arrivedAt, manyChannels, manyMovies, manySeries, navTo, openApp } from '../lib/catalogue.mjs';

const section = (page, title) => page.locator('.search-section', { has: page.locator('.search-section-title', { hasText: new RegExp(`^${title}$`, 'i') }) });
const titles = (loc) => loc.locator('.poster-title').allTextContents();

// Loads channels, movies and series by visiting their pages, then opens Search.
async function openSearch(t, { channels = [], movies = [], series = [], favorites = [] } = {}) {
  const env = await openApp(t, {
    data: { favorites },
    setup: ({ backend }) => {
      backend.handle('fetch_live_channels', () => channels);
      backend.handle('fetch_vod', () => movies);
      backend.handle('fetch_series', () => series);
      backend.handle('fetch_tmdb_trending', () => {
        throw 'error sending request';
      });
    },
  });
  const { page, backend } = env;
  await navTo(page, 'Live TV');
  await eventually(() => backend.callsOf('fetch_live_channels').length === 1, 'channels were not asked for');
  await navTo(page, 'Movies');
  await eventually(() => backend.callsOf('fetch_vod').length === 1, 'movies were not asked for');
  await navTo(page, 'Series');
  await eventually(() => backend.callsOf('fetch_series').length === 1, 'series were not asked for');
  await navTo(page, 'Search');
  await page.locator('.search-bar').waitFor();
  return env;
}

test('hints: under two characters, and no results with the query as typed', async (t) => {
  const { page } = await openSearch(t, { movies: manyMovies(3, (i) => ['Cabaret', 'Heat', 'Up'][i]) });
  const field = page.locator('.search-bar');
  assert.equal(await field.getAttribute('placeholder'), 'Search channels, movies, series…');
  assert.ok(await field.evaluate((el) => el === document.activeElement), 'the field has the focus');
  await page.getByText('Type at least 2 characters to search').waitFor();

  for (const [query, hint] of [
    ['c', 'Type at least 2 characters to search'],
    ['c ', 'No results for "c "'],
    ['  ', 'No results for "  "'],
    ['zz', 'No results for "zz"'],
  ]) {
    await field.fill(query);
    await eventually(async () => (await page.locator('.search-hint').textContent()) === hint, `hint for ${JSON.stringify(query)}`);
    assert.equal(await page.locator('.search-section').count(), 0);
  }

  await field.fill('AB');
  await section(page, 'Movies').waitFor();
  assert.deepEqual(await titles(section(page, 'Movies')), ['Cabaret']);
  assert.equal(await page.locator('.search-hint').count(), 0);
});

test('a large catalogue shows the first 20 matches of each kind, in list order', async (t) => {
  const channels = manyChannels(50_000, (i) => (i % 7 === 0 ? `Sport ${i}` : `News ${i}`));
  const movies = manyMovies(100_000, (i) => (i % 5 === 0 ? `Sporting Life ${i}` : `Drama ${i}`));
  const series = manySeries(30_000, (i) => (i % 3 === 0 ? `Sportsmen ${i}` : `Crime ${i}`));
  const { page } = await openSearch(t, { channels, movies, series });
  await page.locator('.search-bar').fill('sport');
  await section(page, 'Series').waitFor();
  const order = await page.locator('.search-section-title').allTextContents();
  assert.deepEqual(order, ['Live TV', 'Movies', 'Series']);
  assert.deepEqual(await titles(section(page, 'Live TV')), Array.from({ length: 20 }, (_, k) => `Sport ${k * 7}`));
  assert.deepEqual(await titles(section(page, 'Movies')), Array.from({ length: 20 }, (_, k) => `Sporting Life ${k * 5}`));
  assert.deepEqual(await titles(section(page, 'Series')), Array.from({ length: 20 }, (_, k) => `Sportsmen ${k * 3}`));
  assert.equal(await page.locator('.poster-card').count(), 60);
  // Channel cards are wide, the others posters.
  assert.equal(await section(page, 'Live TV').locator('.poster-card.wide').count(), 20);
  assert.equal(await section(page, 'Movies').locator('.poster-card.poster').count(), 20);

  await page.locator('.search-bar').fill('drama 9999');
  await eventually(
    async () => (await titles(section(page, 'Movies'))).join() === 'Drama 9999,Drama 99991,Drama 99992,Drama 99993,Drama 99994,Drama 99996,Drama 99997,Drama 99998,Drama 99999',
    'the movies did not follow the query',
  );
  assert.equal(await section(page, 'Live TV').count(), 0);
});

test('a channel and a movie play at once, a series opens its detail; the star keeps the type', async (t) => {
  const channels = [{ id: 'ch-a', name: 'Alpha News', stream_url: 'http://127.0.0.1:9/a.m3u8', logo: 'http://127.0.0.1:9/a.png', playlist_id: 'pl-1' }];
  const movies = [{ id: 'mv-a', name: 'Alpha Movie', stream_url: 'http://127.0.0.1:9/a.mp4', poster: 'http://127.0.0.1:9/p.jpg', rating: '7.25', playlist_id: 'pl-1' }];
  const series = [{ id: 'se-a', name: 'Alpha Show', playlist_id: 'pl-1', series_id: 4 }];
  const { page, backend } = await openSearch(t, { channels, movies, series });
  await page.locator('.search-bar').fill('alpha');
  await section(page, 'Series').waitFor();

  const movieCard = section(page, 'Movies').locator('.poster-card');
  assert.equal(await movieCard.locator('.rating-badge').textContent(), '★ 7.3');
  await movieCard.hover();
  await movieCard.locator('.fav-btn').click();
  await eventually(async () => (await movieCard.locator('.fav-btn').textContent()) === '★', 'the star did not fill');
  assert.deepEqual(backend.callsOf('add_to_favorites'), [
    { item: { id: 'mv-a', name: 'Alpha Movie', type: 'vod', playlist_id: 'pl-1', poster: 'http://127.0.0.1:9/p.jpg' } },
  ]);
  const channelCard = section(page, 'Live TV').locator('.poster-card');
  await channelCard.hover();
  await channelCard.locator('.fav-btn').click();
  await eventually(() => backend.callsOf('add_to_favorites').length === 2);
  assert.deepEqual(backend.callsOf('add_to_favorites')[1], {
    item: { id: 'ch-a', name: 'Alpha News', type: 'channel', playlist_id: 'pl-1', poster: 'http://127.0.0.1:9/a.png' },
  });
  // The star opened nothing.
  assert.equal(await page.evaluate(() => location.pathname), '/search');

  await movieCard.click();
  assert.deepEqual(await arrivedAt(page, '/player'), {
    url: 'http://127.0.0.1:9/a.mp4',
    title: 'Alpha Movie',
    playlistId: 'pl-1',
    live: false,
    resumeKey: 'playlist:pl-1:vod:mv-a',
    posterUrl: 'http://127.0.0.1:9/p.jpg',
  });
  await page.goBack();
  await arrivedAt(page, '/search');

  await page.locator('.search-bar').fill('alpha');
  await section(page, 'Live TV').locator('.poster-card .play-btn').click({ force: true });
  assert.deepEqual(await arrivedAt(page, '/player'), {
    url: 'http://127.0.0.1:9/a.m3u8',
    title: 'Alpha News',
    playlistId: 'pl-1',
    live: true,
    posterUrl: 'http://127.0.0.1:9/a.png',
  });
  await page.goBack();
  await arrivedAt(page, '/search');

  await page.locator('.search-bar').fill('alpha');
  await section(page, 'Series').locator('.poster-card').click();
  assert.deepEqual(await arrivedAt(page, '/series'), { preSelectedItem: series[0] });
});

test('My List: the empty text, the count and badges, remove without opening, and each kind opening its page', async (t) => {
  const favorites = [
    favorite({ id: 'ch-x', name: 'Channel X', type: 'channel', poster: 'http://127.0.0.1:9/x.png' }),
    favorite({ id: 'mv-x', name: 'Movie X', type: 'vod' }),
    favorite({ id: 'se-x', name: 'Series X', type: 'series' }),
  ];
  const { page, backend } = await openApp(t, { data: { favorites } });
  await navTo(page, 'My List');
  await page.locator('.mylist-card').first().waitFor();
  assert.equal(await page.locator('.mylist-screen .screen-title').textContent(), 'My List');
  assert.equal(await page.locator('.mylist-count').textContent(), '3 titles in your list');
  assert.deepEqual(await page.locator('.mylist-type-badge').allTextContents(), ['TV', 'vod', 'series']);
  assert.deepEqual(
    await page.locator('.mylist-type-badge').evaluateAll((els) => els.map((e) => [e.className, getComputedStyle(e).textTransform])),
    [
      ['mylist-type-badge mylist-type-channel', 'uppercase'],
      ['mylist-type-badge mylist-type-vod', 'uppercase'],
      ['mylist-type-badge mylist-type-series', 'uppercase'],
    ],
  );
  assert.equal(await page.locator('.mylist-card').first().locator('img').getAttribute('alt'), 'Channel X');
  assert.equal(await page.locator('.mylist-card').nth(1).locator('.mylist-placeholder').textContent(), 'M');

  const card = (name) => page.locator('.mylist-card', { hasText: name });
  await card('Series X').locator('.mylist-remove').click();
  await eventually(async () => (await page.locator('.mylist-card').count()) === 2, 'the card stayed');
  assert.deepEqual(backend.callsOf('remove_from_favorites'), [{ id: 'se-x' }]);
  assert.equal(await page.locator('.mylist-count').textContent(), '2 titles in your list');
  assert.equal(await page.evaluate(() => location.pathname), '/mylist');

  await card('Movie X').click();
  assert.deepEqual(await arrivedAt(page, '/vod'), { preSelectedId: 'mv-x' });
  await page.goBack();
  await card('Channel X').click();
  assert.deepEqual(await arrivedAt(page, '/live'), { autoPlayChannelId: 'ch-x' });
  await page.goBack();

  // A failed remove leaves the card; the last one removed shows the empty text.
  backend.fail('remove_from_favorites', 'Failed to save favorites');
  await card('Movie X').locator('.mylist-remove').click();
  await eventually(() => backend.callsOf('remove_from_favorites').length === 2);
  assert.equal(await page.locator('.mylist-card').count(), 2);
  backend.handlers.delete('remove_from_favorites');
  await card('Movie X').locator('.mylist-remove').click();
  await card('Channel X').locator('.mylist-remove').click();
  await page.getByText('Your list is empty').waitFor();
  await page.getByText('Add movies, shows, and channels to your list to find them easily').waitFor();
  assert.equal(await page.locator('.mylist-count').count(), 0);
  assert.equal(await page.locator('.mylist-card').count(), 0);
});

test('a channel favourite the active playlist does not hold opens Live TV saying so; one it holds plays', async (t) => {
  const channels = manyChannels(3);
  const favorites = [
    favorite({ id: 'ch-gone', name: 'Gone <b>News</b>', type: 'channel', playlist_id: 'pl-removed' }),
    favorite({ id: 'ch-1', name: 'Channel 1', type: 'channel' }),
  ];
  const { page } = await openApp(t, { data: { favorites }, setup: ({ backend: b }) => b.reply('fetch_live_channels', channels) });
  const card = (name) => page.locator('.mylist-card', { hasText: name });
  await navTo(page, 'My List');
  await card('Gone').click();
  await arrivedAt(page, '/live');
  const notice = page.locator('.livetv-missing-channel');
  await notice.waitFor();
  assert.equal(await notice.textContent(), '“Gone <b>News</b>” is not in the active playlist.');
  assert.equal(await page.locator('.livetv-ch-card.active').count(), 0);
  // The rest of the page is as it is without a favourite.
  await eventually(async () => (await page.locator('.livetv-ch-card').count()) === 3, 'the channels are not listed');

  await navTo(page, 'My List');
  await card('Channel 1').click();
  await arrivedAt(page, '/live');
  await eventually(async () => (await page.locator('.livetv-root.panels-collapsed').count()) === 1, 'the channel did not play');
  assert.equal(await notice.count(), 0);
});
