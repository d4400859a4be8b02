// Small records as the program's commands send them, for page tests. Each builder takes the
// fields a test cares about; the rest are plain defaults.
let n = 0;
const next = () => ++n;

export function playlist(fields = {}) {
  const i = next();
  return { id: `pl-${i}`, name: `Playlist ${i}`, type: 'm3u', url: `http://127.0.0.1:9/list${i}.m3u`, ...fields };
}

export function channel(fields = {}) {
  const i = next();
  return { id: `ch-${i}`, name: `Channel ${i}`, stream_url: `http://127.0.0.1:9/live/${i}.ts`, playlist_id: 'pl-1', ...fields };
}

export function movie(fields = {}) {
  const i = next();
  return { id: `mv-${i}`, name: `Movie ${i}`, stream_url: `http://127.0.0.1:9/movie/${i}.mp4`, playlist_id: 'pl-1', ...fields };
}

export function seriesItem(fields = {}) {
  const i = next();
  return { id: `se-${i}`, name: `Series ${i}`, playlist_id: 'pl-1', series_id: i, ...fields };
}

export function favorite(fields = {}) {
  const i = next();
  return { id: `fav-${i}`, name: `Favourite ${i}`, type: 'channel', playlist_id: 'pl-1', ...fields };
}

export function resumeEntry(fields = {}) {
  const i = next();
  return {
    key: `playlist:pl-1:vod:mv-${i}`,
    position_sec: 60,
    duration_sec: 600,
    title: `Movie ${i}`,
    stream_url: `http://127.0.0.1:9/movie/${i}.mp4`,
    updated_at: 1_700_000_000 + i,
    ...fields,
  };
}

export function epgSource(fields = {}) {
  const i = next();
  return { id: `epg-${i}`, name: `Guide ${i}`, url: `http://127.0.0.1:9/guide${i}.xml`, ...fields };
}

// A guide entry; start and stop as Date objects or texts.
export function programme(fields = {}) {
  const iso = (d) => (d instanceof Date ? d.toISOString().replace(/\.\d{3}Z$/, '+00:00') : d);
  const start = fields.start ?? new Date(Date.now() - 10 * 60_000);
  const stop = fields.stop ?? new Date(Date.now() + 50 * 60_000);
  return { channel_id: 'ch.1', title: `Programme ${next()}`, ...fields, start: iso(start), stop: iso(stop) };
}
