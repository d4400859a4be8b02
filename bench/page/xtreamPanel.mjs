// A fake Xtream panel on 127.0.0.1 for the page benchmarks in the real program: it serves
// catalogues given in the page's form (the records the page benchmarks in Chromium hand to their
// fake bridge) as a panel's answers, so the same titles reach the page through the real backend.
// Each catalogue is a panel of its own under /<name>: its address is `${panel.url}/<name>`, with
// any user name and password.
import http from 'node:http';

// The answers of one catalogue: its categories are the distinct genres, in first-seen order.
function answers(movies, series) {
  const categoriesOf = (list) => {
    const ids = new Map();
    for (const x of list) if (x.genre && !ids.has(x.genre)) ids.set(x.genre, String(ids.size + 1));
    return ids;
  };
  const vodCats = categoriesOf(movies);
  const seriesCats = categoriesOf(series);
  const table = (ids) => [...ids].map(([name, id]) => ({ category_id: id, category_name: name }));
  const vod = movies.map((m, i) => ({
    num: i + 1,
    name: m.name,
    stream_type: 'movie',
    stream_id: i + 1,
    stream_icon: m.poster ?? '',
    rating: m.rating ?? '',
    releaseDate: m.year ?? '',
    category_id: vodCats.get(m.genre) ?? '',
    container_extension: 'mp4',
  }));
  const shows = series.map((s, i) => ({
    num: i + 1,
    name: s.name,
    series_id: i + 1,
    cover: s.poster ?? '',
    rating: s.rating ?? '',
    releaseDate: s.year ?? '',
    category_id: seriesCats.get(s.genre) ?? '',
  }));
  const body = (v) => Buffer.from(JSON.stringify(v));
  return {
    '': body({ user_info: { auth: 1, status: 'Active', exp_date: '4102444800' } }),
    get_vod_categories: body(table(vodCats)),
    get_vod_streams: body(vod),
    get_series_categories: body(table(seriesCats)),
    get_series: body(shows),
    get_live_categories: body([]),
    get_live_streams: body([]),
  };
}

// `catalogues`: name -> { movies, series } in the page's form. Resolves to { url, close }.
export async function startPanel(catalogues) {
  const panels = new Map(Object.entries(catalogues).map(([name, c]) => [`/${name}/player_api.php`, answers(c.movies ?? [], c.series ?? [])]));
  const server = http.createServer((req, res) => {
    const at = new URL(req.url, 'http://x');
    const body = panels.get(at.pathname)?.[at.searchParams.get('action') ?? ''];
    if (!body) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}
