// The Series page in Chromium: rows, the detail with seasons and episode cards dressed from the
// movie database, playing an episode with what the player needs for the next one, dragging the
// episode list, similar series, and late answers for another series or season dropped.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually } from '../lib/harness.mjs';
import { arrivedAt, openApp } from '../lib/catalogue.mjs';

const NO_TMDB = 'error sending request';

const show = (id, name, fields = {}) => ({ id, name, playlist_id: 'pl-1', series_id: Number(id.replace(/\D/g, '')) || 1, ...fields });
const episode = (id, season, episode_num, fields = {}) => ({
  id,
  season,
  episode_num,
  title: `Own title ${season}x${episode_num}`,
  stream_url: `http://127.0.0.1:9/series/${id}.mkv`,
  ...fields,
});
const tmdbEpisode = (episodeNumber, fields = {}) => ({
  episodeNumber,
  name: `TMDb episode ${episodeNumber}`,
  overview: `Overview ${episodeNumber}`,
  stillUrl: null,
  voteAverage: 8,
  airDate: '2017-12-01',
  runtime: 50 + episodeNumber,
  ...fields,
});
const tmdbItem = (tmdbId, title, fields = {}) => ({ tmdbId, title, overview: '', posterUrl: null, backdropUrl: null, voteAverage: 0, releaseDate: '', mediaType: 'tv', ...fields });

const DARK = show('s1', '|EN| Dark (2017)', { year: '2017-12-01', rating: '8.75', genre: 'Sci-Fi & Fantasy', plot: 'A missing child.' });
const DARK_SEASONS = {
  '10': [episode('e10-1', 10, 1)],
  '2': [episode('e2-2', 2, 2), episode('e2-1', 2, 1)],
  '1': [episode('e1-2', 1, 2, { poster: null, duration: 3090 }), episode('e1-1', 1, 1), episode('e1-7', 1, 7, { plot: 'Own plot' })],
};

// Opens the Series page. infos: series_id -> SeriesDetail; tmdb / seasonOf answer the movie
// database (by default it is unreachable).
async function openSeries(t, { series, infos = {}, tmdb, seasonOf, similar, trending } = {}) {
  // Opened straight at the page, so no other page's calls mix in.
  const env = await openApp(t, {
    at: '/series',
    setup: ({ backend }) => {
      backend.handle('fetch_vod', () => []);
      backend.handle('fetch_series', () => series);
      backend.handle('fetch_series_info', ({ seriesId }) => {
        const info = infos[seriesId];
        if (!info) throw 'Failed to fetch series info';
        return info;
      });
      backend.handle('fetch_tmdb_trending', () => {
        if (!trending) throw NO_TMDB;
        return trending;
      });
      backend.handle('fetch_tmdb', (args) => {
        if (!tmdb) throw NO_TMDB;
        return tmdb(args);
      });
      backend.handle('fetch_tmdb_similar', () => similar ?? []);
      backend.handle('fetch_tmdb_season', ({ seasonNumber }) => {
        if (!seasonOf) throw NO_TMDB;
        return seasonOf(seasonNumber);
      });
    },
  });
  return env;
}

const detailsOf = (title, tmdbId = 70523) => ({
  tmdbId,
  title,
  tagline: '',
  overview: '',
  posterUrl: null,
  backdropUrl: null,
  voteAverage: 8.4,
  voteCount: 10,
  releaseDate: '2017-12-01',
  runtimeMins: null,
  genres: [],
  cast: [],
  director: null,
  trailerKey: null,
  mediaType: 'tv',
});

const openCard = (page, title) => page.locator(`.series-row-card[title="${title}"]`).first().click();
const cardTitles = (page) => page.locator('.episode-card .ep-card-title').allTextContents();

test('a detail: seasons by number, episodes by number dressed from the movie database; each season asked once', async (t) => {
  const { page, backend } = await openSeries(t, {
    series: [DARK, show('s0', 'No Id Series', { series_id: 0 }), show('s9', 'Null Id Series', { series_id: null })],
    infos: { 1: { series: DARK, seasons: DARK_SEASONS } },
    tmdb: ({ title }) => detailsOf(title),
    seasonOf: (n) => (n === 1 ? [tmdbEpisode(1, { stillUrl: 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7' }), tmdbEpisode(2)] : [tmdbEpisode(1, { name: 'Second season opener' })]),
  });
  // Items without a provider series id open nothing.
  await openCard(page, 'No Id Series');
  await openCard(page, 'Null Id Series');
  assert.equal(backend.callsOf('fetch_series_info').length, 0);

  await openCard(page, 'Dark');
  await page.locator('.detail-title', { hasText: 'Dark' }).waitFor();
  assert.deepEqual(backend.callsOf('fetch_series_info'), [{ playlistId: 'pl-1', seriesId: 1 }]);
  assert.deepEqual(await page.locator('.detail-badge').allTextContents(), ['2017', '★ 8.8', 'Sci-Fi & Fantasy', 'Series']);
  assert.deepEqual(await page.locator('.season-select-pill option').allTextContents(), ['Season 1', 'Season 2', 'Season 10']);
  assert.equal(await page.locator('.season-select-pill').inputValue(), '1');
  // The styled select as a pill.
  assert.deepEqual(
    await page.locator('.season-select-pill').evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.appearance, s.backgroundColor, s.borderTopLeftRadius, s.fontSize, s.fontWeight, s.padding];
    }),
    ['none', 'rgba(20, 14, 36, 0.85)', '999px', '14px', '600', '12px 36px 12px 20px'],
  );
  assert.equal(await page.locator('.episodes-heading').textContent(), 'Episodes — Season 1');
  assert.deepEqual(backend.callsOf('fetch_tmdb'), [{ title: 'Dark', year: '2017-12-01', mediaType: 'tv' }]);

  await eventually(async () => (await cardTitles(page)).join() === 'TMDb episode 1,TMDb episode 2,Own title 1x7', 'episodes not dressed');
  const cards = page.locator('.episode-card');
  assert.deepEqual(await cards.locator('.ep-card-badge').allTextContents(), ['E1', 'E2', 'E7']);
  assert.deepEqual(await cards.locator('.ep-card-runtime').allTextContents(), ['51 min', '52 min']);
  // No movie-database data, picture or duration: "E7" stands for the picture, its own texts, no runtime.
  const seventh = cards.nth(2);
  assert.equal(await seventh.locator('.ep-card-placeholder').textContent(), 'E7');
  assert.equal(await seventh.locator('.ep-card-overview').textContent(), 'Own plot');
  assert.equal(await seventh.locator('.ep-card-runtime').count(), 0);
  assert.equal(await cards.first().locator('img.ep-card-img').count(), 1);
  // Pictures and placeholders stand in one line, whatever text each card has under its picture
  // (the pointer away from the cards, which rise on hover).
  await page.mouse.move(1, 1);
  const tops = (loc) => loc.evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().top)));
  let seen;
  const lined = await eventually(async () => {
    seen = { cards: await tops(cards), pictures: await tops(cards.locator('.ep-card-thumb')), titles: await tops(cards.locator('.ep-card-title')) };
    return Object.values(seen).every((list) => list.length === 3 && new Set(list).size === 1);
  }).catch(() => false);
  assert.ok(lined, `the cards do not line up: ${JSON.stringify(seen)}`);
  assert.equal(seen.pictures[0], seen.cards[0] + 1);

  await page.locator('.season-select-pill').selectOption('2');
  await eventually(async () => (await cardTitles(page)).join() === 'Second season opener,Own title 2x2', 'season 2 not shown');
  await page.locator('.season-select-pill').selectOption('1');
  await eventually(async () => (await cardTitles(page))[0] === 'TMDb episode 1');
  await page.locator('.season-select-pill').selectOption('10');
  await eventually(async () => (await page.locator('.episodes-heading').textContent()) === 'Episodes — Season 10');
  await eventually(() => backend.callsOf('fetch_tmdb_season').length === 3);
  assert.deepEqual(backend.callsOf('fetch_tmdb_season'), [
    { tmdbId: 70523, seasonNumber: 1 },
    { tmdbId: 70523, seasonNumber: 2 },
    { tmdbId: 70523, seasonNumber: 10 },
  ]);
});

test('an episode plays with the series, its seasons and the episode for the next one; a drag plays nothing', async (t) => {
  const { page } = await openSeries(t, {
    series: [{ ...DARK, poster: 'http://127.0.0.1:9/dark.jpg' }],
    infos: { 1: { series: { ...DARK, poster: 'http://127.0.0.1:9/dark.jpg' }, seasons: DARK_SEASONS } },
  });
  await openCard(page, 'Dark');
  const second = page.locator('.episode-card', { hasText: 'Own title 1x2' });
  await second.waitFor();

  // Press on a card, move 10 px, release over it: a drag, no playback.
  const box = await second.boundingBox();
  await page.mouse.move(box.x + 100, box.y + 60);
  await page.mouse.down();
  await page.mouse.move(box.x + 90, box.y + 60, { steps: 3 });
  await page.mouse.up();
  assert.equal(await page.evaluate(() => location.pathname), '/series');

  await second.click();
  assert.deepEqual(await arrivedAt(page, '/player'), {
    url: 'http://127.0.0.1:9/series/e1-2.mkv',
    title: '|EN| Dark (2017) S1E2',
    live: false,
    resumeKey: 'playlist:pl-1:series:s1:episode:e1-2',
    posterUrl: 'http://127.0.0.1:9/dark.jpg',
    seriesSeasons: DARK_SEASONS,
    currentEpisodeId: 'e1-2',
    seriesName: '|EN| Dark (2017)',
    seriesId: 's1',
    seriesPlaylistId: 'pl-1',
    seriesPoster: 'http://127.0.0.1:9/dark.jpg',
  });
});

test('late answers: a series or season answered after the user moved on is dropped', async (t) => {
  const one = show('s1', 'One Comedy', { genre: 'Comedy', year: '2003' });
  const two = show('s2', 'Two Comedy', { genre: 'Comedy', year: '2002' });
  const three = show('s3', 'Three Comedy', { genre: 'Comedy', year: '2001' });
  const { page, backend } = await openSeries(t, {
    series: [one, two, three],
    infos: {
      1: { series: one, seasons: { '1': [episode('a1', 1, 1)] } },
      2: { series: two, seasons: { '1': [episode('b1', 1, 1)], '2': [episode('b2', 2, 1)] } },
      3: { series: three, seasons: { '1': [episode('c1', 1, 1)] } },
    },
    tmdb: ({ title }) => detailsOf(title, title === 'Two Comedy' ? 2 : 99),
    seasonOf: (n) => [tmdbEpisode(1, { name: `Season ${n} from the movie database` })],
  });
  const sim = page.locator('.sim-card');

  // Season 1 of the open series is held; season 2 answers; then season 1 lands and is dropped.
  const heldSeason = backend.hold('fetch_tmdb_season');
  await openCard(page, 'Two Comedy');
  await page.locator('.detail-title', { hasText: 'Two Comedy' }).waitFor();
  await eventually(() => backend.callsOf('fetch_tmdb_season').length === 1, 'season 1 not asked');
  await page.locator('.season-select-pill').selectOption('2');
  await eventually(async () => (await cardTitles(page)).join() === 'Season 2 from the movie database', 'season 2 not shown');
  heldSeason.release();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  assert.deepEqual(await cardTitles(page), ['Season 2 from the movie database']);

  // A similar series asked for and left behind for another: the later one stays open.
  await eventually(async () => (await sim.count()) === 2, 'no similar series');
  const heldInfo = backend.hold('fetch_series_info');
  await sim.filter({ hasText: 'One Comedy' }).click();
  await eventually(() => backend.callsOf('fetch_series_info').length === 2);
  // While it is fetched the open detail stays.
  assert.equal(await page.locator('.detail-title').textContent(), 'Two Comedy');
  await sim.filter({ hasText: 'Three Comedy' }).click();
  await page.locator('.detail-title', { hasText: 'Three Comedy' }).waitFor();
  heldInfo.release();
  await eventually(() => backend.callsOf('fetch_tmdb').length >= 2);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  assert.equal(await page.locator('.detail-title').textContent(), 'Three Comedy');

  // Back while a series is still fetched: the rows stay, the answer opens nothing.
  const heldAgain = backend.hold('fetch_series_info');
  await sim.filter({ hasText: 'One Comedy' }).click();
  await eventually(() => backend.callsOf('fetch_series_info').length === 4);
  await page.locator('.detail-back-btn').click();
  await page.locator('.series-row-card').first().waitFor();
  heldAgain.release();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  assert.equal(await page.locator('.detail-title').count(), 0);
  assert.ok(await page.locator('.series-row-card').count() > 0);
});

test('similar series from the movie database, else by genre; trending without local matches leaves the row empty', async (t) => {
  const others = [
    show('s2', 'Alien Planet', { genre: 'Sci-Fi', year: '2019' }),
    show('s3', 'Space Crew', { genre: 'Science Fiction', year: '2021' }),
    show('s4', 'Kitchen Fight', { genre: 'Cooking Show' }),
    show('s5', 'Robot Wars', { genre: 'Robots', year: '2020' }),
  ];
  const { page, backend } = await openSeries(t, {
    series: [DARK, ...others],
    infos: { 1: { series: DARK, seasons: {} }, 5: { series: others[3], seasons: {} } },
    tmdb: ({ title }) => (title === 'Dark' ? detailsOf(title) : (() => { throw NO_TMDB; })()),
    similar: [tmdbItem(1, 'Nowhere Local'), tmdbItem(2, 'Robot Wars', { posterUrl: 'http://127.0.0.1:9/rw.jpg', voteAverage: 7.1 })],
    trending: [tmdbItem(9, 'Not In This Playlist')],
  });
  await page.locator('.series-row-card').first().waitFor();
  const trendingRow = page.locator('.h-row', { has: page.locator('.h-row-title', { hasText: /^Trending Now$/ }) });
  assert.equal(await trendingRow.locator('.series-row-card').count(), 0);

  await openCard(page, 'Dark');
  // A series without seasons selects "1" and lists no episodes.
  await page.locator('.episodes-heading', { hasText: 'Episodes — Season 1' }).waitFor();
  assert.equal(await page.locator('.episode-card').count(), 0);
  const sim = page.locator('.h-row', { has: page.locator('.h-row-title', { hasText: 'Similar Series' }) }).locator('.sim-card');
  await eventually(async () => (await sim.count()) === 1, 'similar series missing');
  assert.equal(await sim.locator('.sim-title').textContent(), 'Robot Wars');
  assert.equal(await sim.locator('.sim-rating').textContent(), '★ 7.1');

  // Robot Wars is unknown to the movie database: its similar row falls back to its genre.
  await sim.click();
  await page.locator('.detail-title', { hasText: 'Robot Wars' }).waitFor();
  await eventually(async () => (await sim.count()) === 3, 'no genre fallback');
  assert.deepEqual(await sim.locator('.sim-title').allTextContents(), ['Space Crew', 'Alien Planet', '|EN| Dark (2017)']);
  assert.ok(backend.callsOf('fetch_series_info').length === 2);

  await page.locator('.detail-pill-btn', { hasText: 'Add to Favorites' }).click();
  await page.locator('.detail-pill-btn.fav-active', { hasText: '★ In Favorites' }).waitFor();
  assert.deepEqual(backend.callsOf('add_to_favorites'), [{ item: { id: 's5', name: 'Robot Wars', type: 'series', playlist_id: 'pl-1' } }]);
  await page.locator('.detail-back-btn').click();
  await page.locator('.series-row-card').first().waitFor();
});
