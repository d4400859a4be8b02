// The Home page in Chromium against a fake program: tabs, rows, the banner, Continue Watching,
// the empty state, dragging rows and the category export.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { favorite, movie, playlist, resumeEntry, seriesItem } from '../lib/fixtures.mjs';
import { eventually, openPage } from '../lib/harness.mjs';

const PL = playlist({ id: 'pl-1', name: 'Main' });

// A small catalogue: titles the category tables know, titles placed by their provider category
// and titles nothing places.
function catalogue() {
  return {
    vods: [
      movie({ name: '|EN| Toy Story (1995) 4K', rating: '8.3', genre: 'Kids', year: '1995' }),
      movie({ name: 'FR - Toy Story', rating: '8.3', genre: 'Kids' }),
      movie({ name: '12 Angry Men', rating: '9.0', year: '1957' }),
      movie({ name: 'Unheard Film One', rating: '5.5', genre: '|EN| NETFLIX' }),
      movie({ name: 'Unheard Film Two', rating: '6.5', genre: 'ACTION MOVIES' }),
      movie({ name: 'Nothing Knows Me', rating: '', genre: 'Zzz' }),
      ...Array.from({ length: 14 }, (_, i) => movie({ name: `Action Flick ${i + 1}`, genre: 'Action', rating: String(i / 2) })),
    ],
    series: [
      seriesItem({ name: 'Quiet Show', rating: '7.1', genre: '|EN| NETFLIX' }),
      seriesItem({ name: 'Loud Show', rating: '6.0', genre: 'Reality TV' }),
    ],
  };
}

async function openHome(t, { data = {}, setup, clock = true } = {}) {
  const env = await openPage(t, { data: { playlists: [PL], ...data } });
  const { vods, series } = catalogue();
  env.backend.reply('fetch_vod', data.vods ?? vods);
  env.backend.reply('fetch_series', data.series ?? series);
  env.backend.fail('fetch_tmdb_trending', 'error sending request');
  env.backend.fail('fetch_tmdb', 'error sending request');
  env.backend.handle('clear_resume_position', function ({ key }) {
    this.data.resume = this.data.resume.filter((e) => e.key !== key);
    return null;
  });
  setup?.(env.backend);
  if (clock) await env.page.clock.install();
  await env.goto('/');
  if (clock) await env.page.clock.runFor(13_000);
  await eventually(async () => (await env.page.locator('.splash-overlay').count()) === 0, 'the splash stayed');
  return env;
}

const rowTitles = (page) => page.locator('.h-row-title').allTextContents();
const navState = (page) => page.evaluate(() => history.state?.usr ?? null);

test('the Movies tab shows Trending Now by rating, then named rows, then Other', async (t) => {
  const { page, backend, path } = await openHome(t);
  await eventually(async () => (await rowTitles(page)).includes('Other'), 'no rows');
  assert.deepEqual(await rowTitles(page), ['Trending Now', 'Netflix', 'Disney+', 'ACTION', 'CLASSIC', 'Other']);
  assert.equal(await page.locator('.home-tab.active').textContent(), 'Movies');
  assert.deepEqual(backend.callsOf('fetch_vod'), [{ playlistId: 'pl-1' }]);
  assert.deepEqual(backend.callsOf('fetch_tmdb_trending').map((a) => a.mediaType).sort(), ['movie', 'tv']);

  const trending = page.locator('.h-row').first();
  assert.equal(await trending.locator('.home-row-card').count(), 10);
  assert.deepEqual((await trending.locator('.home-row-title').allTextContents()).slice(0, 4), ['12 Angry Men', 'Toy Story', 'Toy Story', 'Unheard Film Two']);
  assert.equal(await trending.locator('.home-row-rating').first().textContent(), '★ 9.0');

  // Two versions of Toy Story make one card with a versions chip.
  const kids = page.locator('.h-row', { has: page.locator('.h-row-title', { hasText: /^Disney\+$/ }) });
  assert.deepEqual(await kids.locator('.home-row-title').allTextContents(), ['Toy Story']);
  assert.equal(await kids.locator('.home-row-versions').textContent(), '2 ver.');
  // Rows show at most ten cards.
  const action = page.locator('.h-row', { has: page.locator('.h-row-title', { hasText: /^ACTION$/ }) });
  assert.equal(await action.locator('.home-row-card').count(), 10);

  await kids.locator('.home-row-card').click();
  await eventually(async () => (await path()) === '/vod', 'no navigation to /vod');
  const state = await navState(page);
  assert.equal(state.preSelectedItem.name, '|EN| Toy Story (1995) 4K');
  assert.deepEqual(state.preSelectedItem._versions.map((v) => v._region), ['EN 4K', 'FR']);
});

test('"See all" opens the row as a category; the Series and Favorites tabs show their rows', async (t) => {
  const fav = [
    favorite({ id: 'ch-9', name: 'News 24', type: 'channel' }),
    favorite({ id: 'se-9', name: 'A Show', type: 'series', poster: null }),
  ];
  const { page, path } = await openHome(t, { data: { favorites: fav } });
  await eventually(async () => (await rowTitles(page)).includes('CLASSIC'), 'no rows');
  await page.locator('.h-row', { has: page.locator('.h-row-title', { hasText: 'CLASSIC' }) }).locator('.see-all-btn').click();
  await eventually(async () => (await path()) === '/vod', 'no navigation');
  assert.deepEqual(await navState(page), { category: 'CLASSIC' });
  await page.goBack();

  await page.getByRole('tab', { name: 'Series' }).click();
  await eventually(async () => (await rowTitles(page)).includes('NETFLIX'), 'no series rows');
  assert.deepEqual(await rowTitles(page), ['Trending Now', 'NETFLIX', 'REALITY']);

  await page.getByRole('tab', { name: 'Favorites' }).click();
  assert.deepEqual(await rowTitles(page), ['My List']);
  assert.deepEqual(await page.locator('.home-row-letter').allTextContents(), ['N', 'A']);
  await page.locator('.home-row-card').first().click();
  await eventually(async () => (await path()) === '/live', 'no navigation to /live');
  assert.deepEqual(await navState(page), { autoPlayChannelId: 'ch-9' });
});

test('empty tabs say so', async (t) => {
  const { page } = await openHome(t, { data: { vods: [], series: [] } });
  await eventually(async () => (await page.locator('.home-note').count()) === 1, 'no note');
  assert.equal(await page.locator('.home-note').textContent(), 'No movies loaded. Add a playlist in Settings.');
  await page.getByRole('tab', { name: 'Series' }).click();
  assert.equal(await page.locator('.home-note').textContent(), 'No series loaded. Add a playlist in Settings.');
  await page.getByRole('tab', { name: 'Favorites' }).click();
  assert.equal(await page.locator('.home-note').textContent(), 'Nothing in your list yet. Browse Movies or Series and add items.');
});

test('while the movies load the tab says so, also after the series have arrived', async (t) => {
  let gate;
  const { page } = await openHome(t, { setup: (b) => (gate = b.hold('fetch_vod')) });
  await page.getByRole('tab', { name: 'Series' }).click();
  await eventually(async () => (await rowTitles(page)).includes('NETFLIX'), 'no series rows');
  await page.getByRole('tab', { name: 'Movies' }).click();
  assert.equal(await page.locator('.home-note').textContent(), 'Loading movies…');
  gate.release();
  await eventually(async () => (await rowTitles(page)).includes('CLASSIC'), 'no movie rows');
});

test('the banner shows trending titles matched to the catalogue, with their details, and rotates', async (t) => {
  const trending = [
    { tmdbId: 1, title: 'Toy Story', overview: '', posterUrl: null, backdropUrl: null, voteAverage: 8.0, releaseDate: '1995-11-22', mediaType: 'movie' },
    { tmdbId: 2, title: 'Not On The List', overview: 'Missing here.', posterUrl: null, backdropUrl: null, voteAverage: 0, releaseDate: '2024-01-01', mediaType: 'movie' },
  ];
  const details = {
    tmdbId: 1, title: 'Toy Story', tagline: 'The adventure takes off!', overview: 'A cowboy doll is threatened by a new spaceman toy.',
    posterUrl: null, backdropUrl: null, voteAverage: 7.97, voteCount: 1, releaseDate: '1995-11-22', runtimeMins: 81,
    genres: ['Animation', 'Comedy', 'Family'], cast: [], director: null, trailerKey: null, mediaType: 'movie',
  };
  const { page, backend, path } = await openHome(t, {
    setup: (b) => {
      b.handle('fetch_tmdb_trending', ({ mediaType }) => (mediaType === 'movie' ? trending : []));
      b.handle('fetch_tmdb', ({ title }) => {
        if (title === 'Toy Story') return details;
        throw 'error sending request';
      });
    },
  });
  const banner = page.locator('.hero-banner');
  await eventually(async () => (await page.locator('.hero-tagline').count()) === 1, 'no details');
  assert.equal(await banner.locator('.hero-title').textContent(), 'Toy Story');
  assert.deepEqual(await banner.locator('.hero-badge').allTextContents(), ['★ 8.0', '1995', 'Animation', 'Comedy', '81m']);
  assert.equal(await banner.locator('.hero-plot').textContent(), details.overview);
  assert.equal(await banner.locator('.hero-dot').count(), 2);
  assert.deepEqual(backend.callsOf('fetch_tmdb')[0], { title: 'Toy Story', year: '1995', mediaType: 'movie' });

  await page.clock.runFor(8000);
  await eventually(async () => (await banner.locator('.hero-title').textContent()) === 'Not On The List', 'no rotation');
  await eventually(async () => (await banner.locator('.hero-badge').allTextContents()).includes('MOVIE'), 'no badges');
  assert.equal(await banner.locator('.hero-plot').textContent(), 'Missing here.');
  await page.clock.runFor(8000);
  await eventually(async () => (await banner.locator('.hero-title').textContent()) === 'Toy Story', 'no rotation back');
  // Each title is asked for once while the page stays.
  assert.deepEqual(backend.callsOf('fetch_tmdb').map((a) => a.title), ['Toy Story', 'Not On The List']);

  // The matched movie plays; the placeholder has no stream and opens its details instead.
  await banner.getByRole('button', { name: '▶ Play' }).click();
  await eventually(async () => (await path()) === '/player', 'no navigation to /player');
  const play = await navState(page);
  assert.equal(play.title, 'Toy Story');
  assert.equal(play.live, false);
  assert.match(play.resumeKey, /^playlist:pl-1:vod:mv-\d+$/);
});

test('a placeholder banner item opens its details on Play', async (t) => {
  const trending = [{ tmdbId: 42, title: 'Only There', overview: 'x', posterUrl: null, backdropUrl: null, voteAverage: 6.5, releaseDate: '2020-01-01', mediaType: 'movie' }];
  const { page, path } = await openHome(t, { setup: (b) => b.handle('fetch_tmdb_trending', ({ mediaType }) => (mediaType === 'movie' ? trending : [])) });
  await page.locator('.hero-title', { hasText: 'Only There' }).waitFor();
  assert.equal(await page.locator('.hero-dot').count(), 0);
  await page.getByRole('button', { name: '▶ Play' }).click();
  await eventually(async () => (await path()) === '/vod', 'no navigation to /vod');
  const state = await navState(page);
  assert.equal(state.preSelectedItem.id, 'tmdb-movie-42');
  assert.equal(state.preSelectedItem.stream_url, '');
});

test('Continue Watching resumes a title and dismisses a card without opening it', async (t) => {
  // Posters the page server itself serves, so they load.
  const found = '/logo.png?found';
  const entries = [
    resumeEntry({ key: 'playlist:old:vod:gone', title: 'Lost Poster', position_sec: 0, duration_sec: 7500, updated_at: 20, poster_url: '/logo.png?own' }),
    resumeEntry({ key: 'playlist:pl-1:vod:mv-x', title: 'Second', position_sec: 3000, duration_sec: 6000, updated_at: 10 }),
  ];
  const { page, backend, path } = await openHome(t, {
    data: { resume: entries },
    setup: (b) => b.handle('fetch_tmdb', ({ title }) => {
      if (title === 'Second') return { posterUrl: found };
      throw 'error sending request';
    }),
  });
  const row = page.locator('.h-row', { has: page.locator('.h-row-title', { hasText: 'Continue Watching' }) });
  await row.waitFor();
  // Shown again (the window restored): the entries are read again.
  const reads = backend.callsOf('list_resume_entries').length;
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await eventually(() => backend.callsOf('list_resume_entries').length === reads + 1, 'the entries were not read again');
  assert.equal(await row.locator('.see-all-btn').count(), 0);
  assert.deepEqual(await row.locator('.continue-title').allTextContents(), ['Lost Poster', 'Second']);
  assert.deepEqual(await row.locator('.continue-remaining').allTextContents(), ['2h 5m left', '50m left']);
  await eventually(async () => (await row.locator('img').nth(1).getAttribute('src').catch(() => null)) === found, 'no poster found');
  assert.equal(await row.locator('img').first().getAttribute('src'), '/logo.png?own');
  assert.equal(await row.locator('.continue-progress-fill').nth(1).evaluate((e) => e.style.width), '50%');

  await row.locator('.continue-card').nth(1).hover();
  const dismiss = row.locator('.cw-dismiss-btn').nth(1);
  assert.equal(await dismiss.getAttribute('aria-label'), 'Remove from Continue Watching');
  assert.equal(await dismiss.getAttribute('title'), 'Dismiss');
  await dismiss.click();
  await eventually(async () => (await row.locator('.continue-card').count()) === 1, 'card stayed');
  assert.deepEqual(backend.callsOf('clear_resume_position'), [{ key: 'playlist:pl-1:vod:mv-x' }]);
  assert.equal(await path(), '/');

  await row.locator('.continue-card').click();
  await eventually(async () => (await path()) === '/player', 'no navigation to /player');
  assert.deepEqual(await navState(page), {
    url: entries[0].stream_url,
    title: 'Lost Poster',
    live: false,
    resumeKey: 'playlist:old:vod:gone',
    posterUrl: '/logo.png?own',
  });
});

test('a drag of 3 px still opens the card; a drag of 5 px does not', async (t) => {
  const { page, path } = await openHome(t);
  const card = page.locator('.h-row').first().locator('.home-row-card').first();
  await card.waitFor();
  const box = await card.boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x - 5, y, { steps: 2 });
  await page.mouse.up();
  assert.equal(await path(), '/');
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x - 3, y, { steps: 2 });
  await page.mouse.up();
  await eventually(async () => (await path()) === '/vod', 'the card did not open');
});

test('with no active playlist only the empty state shows, and it leads to Settings', async (t) => {
  let gate;
  const env = await openPage(t, { data: { playlists: [PL] } });
  gate = env.backend.hold('list_playlists');
  await env.goto('/');
  const empty = env.page.locator('.home-empty');
  await empty.waitFor();
  assert.equal(await empty.locator('h2').textContent(), 'No playlist added yet');
  assert.equal(await empty.locator('p').textContent(), 'Add an Xtream, M3U, or Stalker playlist to get started');
  assert.equal(await env.page.locator('.home-tab').count(), 0);
  await empty.getByRole('button', { name: 'Go to Settings' }).dispatchEvent('click');
  await eventually(async () => (await env.path()) === '/settings', 'no navigation to /settings');
  gate.release();
});

test('Ctrl+Shift+E downloads the genre rows as CSV and shows the toast until 1.5 s after it ends', async (t) => {
  const { page } = await openHome(t, {
    data: {
      vods: [movie({ name: 'Heat, "1995"', genre: 'Crime', rating: '8.2' }), movie({ name: 'Plain', genre: '' })],
      series: [seriesItem({ name: 'S', genre: 'Drama' })],
    },
  });
  await eventually(async () => (await rowTitles(page)).length > 0, 'no rows');
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  const download = page.waitForEvent('download');
  await page.keyboard.press('Control+Shift+KeyE');
  const file = await download;
  assert.match(file.suggestedFilename(), /^morvellance-categories-\d{4}-\d{2}-\d{2}\.csv$/);
  const body = await new Promise((resolve, reject) => {
    file.createReadStream().then((s) => {
      const parts = [];
      s.on('data', (c) => parts.push(c));
      s.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
      s.on('error', reject);
    }, reject);
  });
  assert.equal(body, 'Type,Category,Title\nMovies,Trending Now,"Heat, ""1995"""\nMovies,Crime,"Heat, ""1995"""\nMovies,Other,Plain\nSeries,Drama,S');
  await eventually(async () => (await page.locator('.export-toast-label').textContent()) === 'Export complete!', 'no toast');
  assert.equal(await page.locator('.export-toast-percent').textContent(), '100%');
  assert.deepEqual(logs.filter((l) => l.startsWith('[export]')), ['[export] starting — vods: 2 series: 1']);
  await page.clock.runFor(1500);
  await eventually(async () => (await page.locator('.export-toast').count()) === 0, 'the toast stayed');
});

test('leaving the page ends the banner: no rotation or lookup afterwards, and a late answer is dropped', async (t) => {
  const trending = [1, 2, 3].map((i) => ({
    tmdbId: i, title: `Far Title ${i}`, overview: '', posterUrl: null, backdropUrl: null, voteAverage: 7, releaseDate: '2020-01-01', mediaType: 'movie',
  }));
  let late;
  const { page, backend, path } = await openHome(t, {
    setup: (b) => {
      b.handle('fetch_tmdb_trending', ({ mediaType }) => (mediaType === 'movie' ? trending : []));
      b.handle('fetch_tmdb', () => ({ tmdbId: 9, title: 'Far Title 1', tagline: 'Late', overview: 'Too late.', genres: [] }));
      late = b.hold('fetch_tmdb');
    },
  });
  await page.locator('.hero-title', { hasText: 'Far Title 1' }).waitFor();
  // The page's clock runs with the real one here, so a slow machine may see the banner rotate (and
  // ask again) before the first lookup is counted: what counts is that leaving ends the asking.
  await eventually(() => backend.callsOf('fetch_tmdb').length >= 1, 'no lookup');
  await page.locator('.nav-item[data-label="Search"]').click();
  await eventually(async () => (await path()) === '/search', 'no navigation');
  const asked = backend.callsOf('fetch_tmdb').length;
  late.release();
  await page.clock.runFor(20_000);
  assert.equal(backend.callsOf('fetch_tmdb').length, asked);
  assert.equal(await page.locator('.hero-banner').count(), 0);
});

test('trending movies the playlist lacks show as placeholders when it holds no movies', async (t) => {
  const trending = [{ tmdbId: 7, title: 'Elsewhere', overview: '', posterUrl: null, backdropUrl: null, voteAverage: 7.25, releaseDate: '2021-05-01', mediaType: 'movie' }];
  const { page } = await openHome(t, {
    data: { vods: [], series: [] },
    setup: (b) => b.handle('fetch_tmdb_trending', ({ mediaType }) => (mediaType === 'movie' ? trending : [])),
  });
  await eventually(async () => (await rowTitles(page)).includes('Trending Now'), 'no trending row');
  assert.deepEqual(await rowTitles(page), ['Trending Now']);
  assert.deepEqual(await page.locator('.h-row .home-row-title').allTextContents(), ['Elsewhere']);
  assert.equal(await page.locator('.h-row .home-row-rating').textContent(), '★ 7.3');
});
