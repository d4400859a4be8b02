// Helpers for the catalogue pages (Movies, Series, Search, My List): the app opened with one
// playlist and the splash run out, moves through the sidebar (the stores live in the page's memory,
// so a reload would empty them), and the navigation state a page handed on.
import { eventually, openPage } from './harness.mjs';

export const PLAYLIST = { id: 'pl-1', name: 'Main', type: 'xtream', url: 'http://127.0.0.1:9', username: 'u' };

// The app opened at `at` on the page's installed clock, with the splash run out.
// options: data (FakeBackend data), setup(env) before the page loads, at (first path), viewport
export async function openPastSplash(t, { data = {}, setup, at = '/', viewport } = {}) {
  const env = await openPage(t, { data, viewport });
  if (setup) await setup(env);
  await env.page.clock.install();
  await env.goto(at);
  await env.page.clock.runFor(13_000);
  await eventually(async () => (await env.page.locator('.splash-overlay').count()) === 0, 'the splash stayed');
  return env;
}

// options: as openPastSplash's, data being the FakeBackend data besides the playlist
export async function openApp(t, { data = {}, ...options } = {}) {
  return openPastSplash(t, { data: { playlists: [PLAYLIST], ...data }, ...options });
}

// Follows a sidebar entry ("Movies", "Series", "Search", "My List", "Live TV", "Home").
export async function navTo(page, label) {
  await page.locator(`.sidebar .nav-item[data-label="${label}"]`).click();
}

// The navigation state of the current history entry (what the page that navigated handed on).
export const routerState = (page) => page.evaluate(() => history.state?.usr ?? null);

// Waits until the page is at path; answers the state it was given.
export async function arrivedAt(page, path) {
  await eventually(async () => (await page.evaluate(() => location.pathname)) === path, `the page did not reach ${path}`);
  return routerState(page);
}

// Brings a navigation to `path` with `state` about as another page would.
export async function pushRoute(page, path, state) {
  await page.evaluate(
    ([p, s]) => {
      const idx = (history.state && typeof history.state.idx === 'number' ? history.state.idx : 0) + 1;
      history.pushState({ usr: s, key: `test-${idx}`, idx }, '', p);
      dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
    },
    [path, state],
  );
}

// Large lists without the cost of the fixture builders' counters.
export function manyMovies(count, name = (i) => `Film ${i}`, fields = () => ({})) {
  return Array.from({ length: count }, (_, i) => ({
    id: `mv-${i}`,
    name: name(i),
    stream_url: `http://127.0.0.1:9/movie/${i}.mp4`,
    playlist_id: 'pl-1',
    ...fields(i),
  }));
}

export function manySeries(count, name = (i) => `Show ${i}`, fields = () => ({})) {
  return Array.from({ length: count }, (_, i) => ({ id: `se-${i}`, name: name(i), playlist_id: 'pl-1', series_id: i + 1, ...fields(i) }));
}

export function manyChannels(count, name = (i) => `Channel ${i}`) {
  return Array.from({ length: count }, (_, i) => ({ id: `ch-${i}`, name: name(i), stream_url: `http://127.0.0.1:9/live/${i}.ts`, playlist_id: 'pl-1' }));
}
