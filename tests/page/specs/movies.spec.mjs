// The Movies page in Chromium: rows and the category grid over a large list, the detail from the
// movie database or OMDb, versions, similar titles, the trailer, favourites and the way to the
// player; late answers for a movie no longer open are dropped.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually } from '../lib/harness.mjs';
import { arrivedAt, manyMovies, navTo, openApp, pushRoute } from '../lib/catalogue.mjs';

const NO_TMDB = 'error sending request';

function tmdbDetails(fields = {}) {
  return {
    tmdbId: 949,
    title: 'Heat',
    tagline: 'A Los Angeles crime saga',
    overview: 'A group of professional bank robbers.',
    posterUrl: img('heat'),
    backdropUrl: 'http://127.0.0.1:9/tmdb/heat-back.jpg',
    voteAverage: 7.9,
    voteCount: 7284,
    releaseDate: '1995-12-15',
    runtimeMins: 170,
    genres: ['Action', 'Crime', 'Drama', 'Thriller'],
    cast: [
      { name: 'Al Pacino', character: 'Vincent Hanna', profileUrl: null },
      { name: 'Robert De Niro', character: '', profileUrl: 'http://127.0.0.1:9/tmdb/rdn.jpg' },
    ],
    director: 'Michael Mann',
    trailerKey: 'a b&c',
    mediaType: 'movie',
    ...fields,
  };
}

const tmdbItem = (tmdbId, title, fields = {}) => ({
  tmdbId,
  title,
  overview: '',
  posterUrl: null,
  backdropUrl: null,
  voteAverage: 0,
  releaseDate: '',
  mediaType: 'movie',
  ...fields,
});

const omdbInfo = (fields = {}) => ({
  title: 'Heat',
  year: '1995',
  rated: 'R',
  released: '15 Dec 1995',
  runtime: '170 min',
  genre: 'Action, Crime, Drama',
  director: 'M. Mann',
  writer: 'N/A',
  actors: 'Al Pacino, Robert De Niro',
  plot: 'Plot from OMDb.',
  poster: 'N/A',
  imdbRating: '8.3',
  imdbVotes: '700,000',
  imdbId: 'tt0113277',
  awards: 'N/A.',
  boxOffice: 'N/A',
  type: 'movie',
  ...fields,
});

const movie = (id, name, fields = {}) => ({ id, name, stream_url: `http://127.0.0.1:9/movie/${id}.mp4`, playlist_id: 'pl-1', ...fields });

// Opens the Movies page with `movies`; `tmdb` answers fetch_tmdb (a function of the call), by
// default the movie database is unreachable.
async function openMovies(t, { movies, tmdb, similar, trending, omdbKey = null, omdb, favorites = [] } = {}) {
  // Opened straight at the page, so no other page's calls mix in.
  const env = await openApp(t, {
    at: '/vod',
    data: { favorites },
    setup: ({ backend }) => {
      backend.handle('fetch_vod', () => movies);
      backend.handle('fetch_series', () => []);
      backend.handle('fetch_tmdb_trending', () => {
        if (!trending) throw NO_TMDB;
        return trending;
      });
      backend.handle('fetch_tmdb', (args) => {
        if (!tmdb) throw NO_TMDB;
        return tmdb(args);
      });
      backend.handle('fetch_tmdb_similar', () => similar ?? []);
      backend.handle('get_credential', () => {
        if (omdbKey === null) throw 'No credential found';
        return omdbKey;
      });
      backend.handle('fetch_omdb', (args) => {
        if (!omdb) throw 'Movie not found!';
        return omdb(args);
      });
    },
  });
  return env;
}

const rowTitles = (page) => page.locator('.h-row-title').allTextContents();
const row = (page, title) => page.locator('.h-row', { has: page.locator('.h-row-title', { hasText: new RegExp(`^${escape(title)}$`) }) });
const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const badges = (page) => page.locator('.detail-badge').allTextContents();
// Opens the first card of that title in any row.
const openCard = (page, name) => page.locator(`.h-row .home-row-card[title="${name}"]`).first().click();

// Pictures the page can load (the policy allows data: images); the fragment tells them apart.
const GIF = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';
const img = (name) => `${GIF}#${name}`;

test('rows: an empty "Trending Now" first, labelled rows, "Other"; the search narrows them', async (t) => {
  const movies = [movie('m1', '|EN| Nowhere Film 4K'), movie('m2', 'Another Unknown'), movie('m3', 'Nowhere Film')];
  const { page } = await openMovies(t, { movies });
  await row(page, 'Other').waitFor();
  assert.deepEqual(await rowTitles(page), ['Trending Now', 'Other']);
  assert.equal(await row(page, 'Trending Now').locator('.home-row-card').count(), 0);
  // Two versions of one title make one card with a versions chip.
  const cards = row(page, 'Other').locator('.home-row-card');
  assert.equal(await cards.count(), 2);
  assert.equal(await cards.first().locator('.home-row-versions').textContent(), '2 ver.');
  assert.equal(await cards.first().getAttribute('title'), 'Nowhere Film');

  await page.getByPlaceholder('Search movies…').fill('another');
  await eventually(async () => (await row(page, 'Other').locator('.home-row-card').count()) === 1, 'the search did not narrow the rows');
  assert.equal(await row(page, 'Other').locator('.home-row-card').getAttribute('title'), 'Another Unknown');
});

test('a 90,000-movie category opens as a grid that keeps few cards in the document', async (t) => {
  const movies = manyMovies(90_000, (i) => `Unlisted Picture ${String(i).padStart(5, '0')}`);
  const { page } = await openMovies(t, { movies });
  await row(page, 'Other').waitFor({ timeout: 30_000 });
  assert.equal(await row(page, 'Other').locator('.home-row-card').count(), 30, 'a row draws at most 30 cards');
  await row(page, 'Other').locator('.see-all-btn').click();
  await page.locator('.vod-grid-view .screen-title', { hasText: 'Other' }).waitFor();
  await page.locator('.vgrid-cell').first().waitFor();
  const drawn = await page.locator('.vgrid-cell').count();
  assert.ok(drawn > 0 && drawn < 150, `${drawn} cards in the document`);
  await page.locator('.vgrid-scroll').evaluate((el) => {
    el.scrollTop = el.scrollHeight;
  });
  await page.locator('.home-row-card[title="Unlisted Picture 89999"]').waitFor();
  assert.ok((await page.locator('.vgrid-cell').count()) < 150);
  // The grid's search narrows it.
  await page.getByPlaceholder('Search…').fill('picture 4242');
  await eventually(async () => (await page.locator('.vgrid-cell').count()) === 10, 'the grid did not follow the search');
  await page.locator('.vod-grid-back').click();
  await row(page, 'Other').waitFor();
});

test('the movie database fails: OMDb with the stored key fills the detail; "N/A." awards stay hidden', async (t) => {
  const movies = [movie('m1', '|EN| Heat (1995)', { year: '1995', plot: 'Provider plot', rating: '6.5', poster: img('own') })];
  const { page, backend } = await openMovies(t, { movies, omdbKey: 'k-123', omdb: () => omdbInfo() });
  await openCard(page, 'Heat');
  await page.locator('.detail-title', { hasText: 'Heat' }).waitFor();
  await page.locator('.detail-plot', { hasText: 'Plot from OMDb.' }).waitFor();
  assert.deepEqual(backend.callsOf('fetch_tmdb'), [{ title: 'Heat', year: '1995', mediaType: 'movie' }]);
  assert.deepEqual(backend.callsOf('get_credential'), [{ key: 'omdb_api_key' }]);
  assert.deepEqual(backend.callsOf('fetch_omdb'), [{ title: 'Heat', year: '1995', apiKey: 'k-123' }]);
  assert.deepEqual(await badges(page), ['★ 8.3', '1995', '170 min', 'Action', 'Crime', 'Drama']);
  assert.deepEqual(await page.locator('.detail-credit').allTextContents(), ['Director: M. Mann', 'Cast: Al Pacino, Robert De Niro']);
  assert.equal(await page.locator('.detail-awards').count(), 0);
  // OMDb's poster is "N/A": the provider's stands.
  assert.equal(await page.locator('img.detail-poster').getAttribute('src'), img('own'));
  assert.equal(await page.locator('.detail-pill-btn.trailer').count(), 0);
  assert.equal(await page.locator('.detail-cast').count(), 0);
});

test('no movie database and no OMDb key: only the provider fields, and no OMDb call', async (t) => {
  const movies = [movie('m1', 'Plain Film', { year: '2001-04-02', plot: 'Provider plot', rating: '6.55', genre: 'Comedy', duration: 5430 })];
  const { page, backend } = await openMovies(t, { movies });
  await openCard(page, 'Plain Film');
  await page.locator('.detail-plot', { hasText: 'Provider plot' }).waitFor();
  await eventually(() => backend.callsOf('get_credential').length === 1, 'the key was not looked up');
  assert.deepEqual(await badges(page), ['★ 6.5', '2001', '90m', 'Comedy']);
  assert.equal(backend.callsOf('fetch_omdb').length, 0);
  assert.equal(await page.locator('.detail-tagline').count(), 0);
});

test('the movie database answers: cast, trailer, favourite, play with the resume key; Back restores the rows', async (t) => {
  const movies = [
    movie('m0', 'Filler Title', { rating: '9.1' }),
    movie('m1', 'Heat', { year: '1995', rating: '8.0', poster: img('own') }),
    movie('m2', 'The Insider', { year: '1999' }),
  ];
  const similar = [tmdbItem(1, 'The Insider', { releaseDate: '1999-11-05', voteAverage: 7.8 }), tmdbItem(2, 'Collateral', { releaseDate: '2004-08-06' })];
  const { page, backend } = await openMovies(t, { movies, tmdb: () => tmdbDetails(), similar });
  await openCard(page, 'Heat');
  await page.locator('.detail-tagline', { hasText: 'A Los Angeles crime saga' }).waitFor();
  assert.deepEqual(await badges(page), ['★ 7.9 (7,284)', '1995', '170m', 'Action', 'Crime', 'Drama']);
  assert.deepEqual(await page.locator('.detail-cast-name').allTextContents(), ['Al Pacino', 'Robert De Niro']);
  assert.deepEqual(await page.locator('.detail-cast-letter').allTextContents(), ['A']);
  assert.deepEqual(await page.locator('.detail-credit').allTextContents(), ['Director: Michael Mann']);
  assert.deepEqual(backend.callsOf('fetch_tmdb_similar'), [{ tmdbId: 949, mediaType: 'movie' }]);

  // Similar titles: the local one matched (and rated by the movie database), the other a placeholder.
  const sim = row(page, 'Similar Movies').locator('.sim-card');
  await eventually(async () => (await sim.count()) === 2, 'similar titles missing');
  assert.deepEqual(await sim.locator('.sim-title').allTextContents(), ['The Insider', 'Collateral']);
  assert.equal(await sim.first().locator('.sim-rating').textContent(), '★ 7.8');

  await page.locator('.detail-pill-btn.trailer').click();
  await eventually(() => backend.callsOf('plugin:shell|open').length === 1, 'the trailer did not open');
  assert.deepEqual(backend.callsOf('plugin:shell|open'), [{ path: 'https://www.youtube.com/watch?v=a%20b%26c' }]);

  await page.locator('.detail-fav-btn').click();
  await eventually(async () => (await page.locator('.detail-fav-btn').textContent()) === '★', 'the favourite was not added');
  assert.deepEqual(backend.callsOf('add_to_favorites'), [
    { item: { id: 'm1', name: 'Heat', type: 'vod', playlist_id: 'pl-1', poster: img('own') } },
  ]);
  assert.equal(await page.locator('.detail-fav-btn').getAttribute('title'), 'Remove from Favorites');

  await page.locator('.detail-back-btn').click();
  await row(page, 'Trending Now').waitFor();
  // The movie database's poster now dresses the card.
  await eventually(
    async () => (await row(page, 'Trending Now').locator('.home-row-card[title="Heat"] img').getAttribute('src')) === img('heat'),
    'the card kept its old poster',
  );

  await openCard(page, 'Heat');
  // Played once the movie database's details are shown again (its poster goes to the player).
  await page.locator('.detail-tagline', { hasText: 'A Los Angeles crime saga' }).waitFor();
  await page.locator('.detail-pill-btn.primary', { hasText: '▶ Play' }).click();
  assert.deepEqual(await arrivedAt(page, '/player'), {
    url: 'http://127.0.0.1:9/movie/m1.mp4',
    title: 'Heat',
    live: false,
    resumeKey: 'playlist:pl-1:vod:m1',
    posterUrl: img('heat'),
  });
});

test('switching versions looks the chosen version up by its own name and plays that version', async (t) => {
  const movies = [movie('en', '|EN| Dune HD', { year: '2021' }), movie('fr', '|FR| Dune', { year: '2021' }), movie('x', 'Unrelated')];
  const { page, backend } = await openMovies(t, { movies });
  await openCard(page, 'Dune');
  const select = page.locator('.detail-version-select');
  await select.waitFor();
  assert.deepEqual(await select.locator('option').allTextContents(), ['EN HD', 'FR']);
  assert.equal(await select.inputValue(), 'EN HD');
  // The page draws the select (the toolkit's own box is light, whatever colour the text is):
  // a dark field with light text and a drawn chevron.
  assert.deepEqual(
    await select.evaluate((el) => {
      const s = getComputedStyle(el);
      const o = getComputedStyle(el.options[0]);
      return [s.appearance, s.backgroundColor, s.color, s.borderTopColor, s.borderRadius, s.fontSize, s.backgroundImage.startsWith('url("data:image/svg+xml'), o.backgroundColor, o.color];
    }),
    ['none', 'rgb(32, 32, 32)', 'rgb(242, 242, 242)', 'rgb(46, 46, 46)', '6px', '13px', true, 'rgb(32, 32, 32)', 'rgb(242, 242, 242)'],
  );
  // The border eases to the accent on focus.
  await select.focus();
  await eventually(async () => (await select.evaluate((el) => getComputedStyle(el).borderTopColor)) === 'rgb(124, 58, 237)', 'no accent border on focus');
  await eventually(() => backend.callsOf('fetch_tmdb').length === 1);
  await select.selectOption('FR');
  await eventually(() => backend.callsOf('fetch_tmdb').length === 2, 'the version was not looked up');
  assert.deepEqual(backend.callsOf('fetch_tmdb'), [
    { title: 'Dune', year: '2021', mediaType: 'movie' },
    { title: '|FR| Dune', year: '2021', mediaType: 'movie' },
  ]);
  assert.equal(await page.locator('.detail-title').textContent(), 'Dune');
  await page.locator('.detail-pill-btn.primary').click();
  const state = await arrivedAt(page, '/player');
  assert.equal(state.resumeKey, 'playlist:pl-1:vod:fr');
  assert.equal(state.url, 'http://127.0.0.1:9/movie/fr.mp4');
});

test('without similar titles from the movie database, the genre fills "Similar Movies", newest first', async (t) => {
  const movies = [
    movie('open', 'Open Action', { genre: 'ACTION MOVIES', year: '2010' }),
    movie('a', 'Old Action', { genre: '|EN| Action', year: '1990' }),
    movie('b', 'New Action', { genre: 'Adventure', year: '2020' }),
    movie('c', 'A Comedy', { genre: 'Comedy', year: '2022' }),
    movie('d', 'Undated Action', { genre: 'action' }),
    movie('e', 'Spy Story', { year: '2015' }),
  ];
  const { page } = await openMovies(t, { movies });
  await openCard(page, 'Open Action');
  const sim = row(page, 'Similar Movies').locator('.sim-card');
  await eventually(async () => (await sim.count()) === 4, 'no genre fallback');
  assert.deepEqual(await sim.locator('.sim-title').allTextContents(), ['New Action', 'Spy Story', 'Old Action', 'Undated Action']);
  // A similar title opens its own detail; Back then shows the rows.
  await sim.filter({ hasText: 'Spy Story' }).click();
  await page.locator('.detail-title', { hasText: 'Spy Story' }).waitFor();
  await page.locator('.detail-back-btn').click();
  await row(page, 'Other').waitFor();
  assert.equal(await page.locator('.content-area').evaluate((el) => el.scrollTop), 0);
});

test('a first lookup answered after the second is dropped: the second movie stays shown', async (t) => {
  const movies = [movie('a', 'First Film', { year: '2001' }), movie('b', 'Second Film', { year: '2002' })];
  const { page, backend } = await openMovies(t, {
    movies,
    tmdb: ({ title }) => tmdbDetails({ title, overview: `Overview of ${title}`, tagline: `Tagline of ${title}`, trailerKey: null }),
  });
  await row(page, 'Other').waitFor();
  const held = backend.hold('fetch_tmdb');
  await openCard(page, 'First Film');
  await eventually(() => backend.callsOf('fetch_tmdb').length === 1);
  await page.locator('.detail-back-btn').click();
  await openCard(page, 'Second Film');
  await page.locator('.detail-tagline', { hasText: 'Tagline of Second Film' }).waitFor();
  held.release();
  await eventually(() => backend.callsOf('fetch_tmdb_similar').length >= 1);
  // Give the held answer every chance to land, then check it did not.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  assert.equal(await page.locator('.detail-title').textContent(), 'Second Film');
  assert.equal(await page.locator('.detail-plot').textContent(), 'Overview of Second Film');
});

test('state from other pages: a favourite id opens its movie and Back returns; a placeholder is not playable', async (t) => {
  const movies = [movie('m1', 'Kept Film')];
  const { page, backend } = await openMovies(t, { movies, trending: [tmdbItem(77, 'Far Away Film', { releaseDate: '2019-01-01', voteAverage: 6.4 })] });
  await row(page, 'Trending Now').waitFor();
  const placeholder = row(page, 'Trending Now').locator('.vod-row-card-wrap');
  assert.equal(await placeholder.locator('.vod-row-tmdb-badge').textContent(), 'TMDB');
  await placeholder.locator('.home-row-card').click();
  const unavailable = page.locator('.detail-pill-btn.primary');
  await unavailable.waitFor();
  assert.equal(await unavailable.textContent(), '▶ Not Available');
  assert.equal(await unavailable.isDisabled(), true);
  assert.equal(await unavailable.getAttribute('title'), 'No local source — not in your playlist');
  await eventually(() => backend.callsOf('fetch_tmdb').length === 1);
  assert.deepEqual(backend.callsOf('fetch_tmdb')[0], { title: 'Far Away Film', year: '2019', mediaType: 'movie' });
  await page.locator('.detail-back-btn').click();

  await navTo(page, 'My List');
  await pushRoute(page, '/vod', { preSelectedId: 'm1' });
  await page.locator('.detail-title', { hasText: 'Kept Film' }).waitFor();
  await page.locator('.detail-back-btn').click();
  await arrivedAt(page, '/mylist');

  // Home's "See all": the category opens as a grid.
  await pushRoute(page, '/vod', { category: 'Trending Now' });
  await page.locator('.vod-grid-view .screen-title', { hasText: 'Trending Now' }).waitFor();
  await eventually(async () => (await page.locator('.vgrid-cell .home-row-card').getAttribute('title')) === 'Far Away Film', 'the grid is not the category');
  await page.locator('.vod-grid-back').click();
  await page.getByPlaceholder('Search movies…').waitFor();
});

test('provider and movie-database texts show as text, never as markup', async (t) => {
  const name = '<img src=x onerror="window.__hit=1"> Markup <b>Film</b>';
  const movies = [movie('m1', name, { plot: '<script>window.__hit=2</script>Plot', genre: '<i>Genre</i>' })];
  const { page } = await openMovies(t, {
    movies,
    tmdb: () => tmdbDetails({ title: name, tagline: '<u>tag</u>', cast: [{ name: '<em>Actor</em>', character: '<s>Role</s>', profileUrl: null }], director: '<b>Dir</b>' }),
  });
  await page.locator('.h-row .home-row-card').first().click();
  await page.locator('.detail-tagline', { hasText: '<u>tag</u>' }).waitFor();
  assert.equal(await page.locator('.detail-title').textContent(), name);
  assert.equal(await page.locator('.detail-cast-name').textContent(), '<em>Actor</em>');
  assert.equal(await page.locator('.detail-credit').first().textContent(), 'Director: <b>Dir</b>');
  assert.equal(await page.locator('.detail-view img[src="x"], .detail-view b, .detail-view em, .detail-view u').count(), 0);
  assert.equal(await page.evaluate(() => window.__hit ?? null), null);
});
