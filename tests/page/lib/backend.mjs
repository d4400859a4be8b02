// The program's side of a page test: records every call the page makes and answers it, from a
// small in-memory model of the stored data (playlists, favourites, resume entries, guide sources,
// one catalogue of movies and series) or from handlers a test sets for one command.
//
//   backend.handle('fetch_live_channels', ({ playlistId }) => [...])   // answer (or throw a text)
//   backend.fail('fetch_vod', 'Failed to fetch VOD streams')
//   const gate = backend.hold('list_playlists'); ...; gate.release()  // answer later
//   backend.callsOf('add_m3u_playlist')                                // [{...args}] in order
//   backend.emit('update-download-progress', { ... })                  // to the page's listeners
//
// A command with neither a handler nor a model answer rejects with the shell's text for an
// unknown command, so a page calling something the test did not expect shows up in its calls.
import { randomUUID } from 'node:crypto';

// A call the page makes only in tests (see callsArrived in harness.mjs): answered with the number
// the page gave it, and not recorded.
export const CALLS_MARKER = '__test__|calls_marker';

export class FakeBackend {
  constructor(data = {}) {
    this.data = {
      playlists: [],
      favorites: [],
      resume: [],
      epgSources: [],
      credentials: {},
      // The version document fetch_version_info answers with (this program's own version: no update).
      versionInfo: { android: { version: '0.6.0', url: '' }, desktop: { version: '0.6.0', url: '' } },
      vods: [],
      series: [],
      ...structuredClone(data),
    };
    this.calls = [];
    this.handlers = new Map();
    this.holds = new Map();
    this.listeners = new Map(); // eventId -> { event, handler }
    this.nextEventId = 1;
    this.eventSinks = new Set();
  }

  handle(cmd, fn) {
    this.handlers.set(cmd, fn);
    return this;
  }

  reply(cmd, value) {
    return this.handle(cmd, () => structuredClone(value));
  }

  fail(cmd, text) {
    return this.handle(cmd, () => {
      throw text;
    });
  }

  // The next call of cmd (of those whose arguments `when` accepts, when given) waits until
  // release() (answer as usual) or rejectWith(text). Concurrent calls may reach the server in any
  // order: `when` picks the one meant whatever the order.
  hold(cmd, when) {
    let open;
    const gate = new Promise((resolve) => {
      open = resolve;
    });
    const entry = { gate, when, release: () => open({}), rejectWith: (text) => open({ err: text }) };
    const queue = this.holds.get(cmd) ?? [];
    queue.push(entry);
    this.holds.set(cmd, queue);
    return entry;
  }

  // Whether every call the page numbered below seq has been recorded (the numbers of one page load).
  recordedBelow(seq) {
    const seen = new Set();
    for (const c of this.calls) if (c.seq !== undefined && c.seq < seq) seen.add(c.seq);
    return seen.size === seq - 1;
  }

  callsOf(cmd) {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  commands() {
    return this.calls.map((c) => c.cmd);
  }

  emit(event, payload) {
    for (const [eventId, l] of this.listeners) {
      if (l.event !== event) continue;
      const msg = JSON.stringify({ handler: l.handler, event: { event, id: eventId, payload } });
      for (const sink of this.eventSinks) sink(msg);
    }
  }

  // Answers one call: { ok: value } or { err: text }. seq, when given, is the page's own count of
  // its calls: `calls` lists them in the order the page made them, also when concurrent requests
  // reached the server in another order.
  async invoke(cmd, args, seq) {
    if (cmd === CALLS_MARKER) return { ok: seq ?? null };
    const call = { cmd, args };
    let at = this.calls.length;
    if (seq !== undefined) {
      Object.defineProperty(call, 'seq', { value: seq, enumerable: false });
      while (at > 0 && this.calls[at - 1].seq !== undefined && this.calls[at - 1].seq > seq) at--;
    }
    this.calls.splice(at, 0, call);
    const queue = this.holds.get(cmd) ?? [];
    const index = queue.findIndex((h) => !h.when || h.when(args));
    const held = index >= 0 ? queue.splice(index, 1)[0] : undefined;
    if (held) {
      const outcome = await held.gate;
      if ('err' in outcome) return { err: outcome.err };
    }
    const fn = this.handlers.get(cmd) ?? this.model[cmd];
    if (!fn) return { err: `Command ${cmd} not found` };
    try {
      const value = await fn.call(this, args ?? {});
      return { ok: value === undefined ? null : value };
    } catch (e) {
      return { err: typeof e === 'string' ? e : String(e?.message ?? e) };
    }
  }

  get model() {
    const d = this.data;
    const addPlaylist = (record) => {
      const p = { id: randomUUID(), ...record };
      d.playlists.push(p);
      return p;
    };
    return {
      list_playlists: () => d.playlists,
      add_m3u_playlist: ({ name, url }) => addPlaylist({ name, type: 'm3u', url }),
      add_xtream_playlist: ({ name, url, username }) => addPlaylist({ name, type: 'xtream', url, username }),
      add_stalker_playlist: ({ name, url, mac }) => addPlaylist({ name, type: 'stalker', url, mac }),
      remove_playlist: ({ id }) => {
        d.playlists = d.playlists.filter((p) => p.id !== id);
        return null;
      },
      get_favorites: () => d.favorites,
      add_to_favorites: ({ item }) => {
        if (!d.favorites.some((f) => f.id === item.id)) d.favorites.push(item);
        return null;
      },
      remove_from_favorites: ({ id }) => {
        d.favorites = d.favorites.filter((f) => f.id !== id);
        return null;
      },
      list_resume_entries: () => d.resume,
      update_playlist: ({ id, name, url, expiry }) => {
        const p = d.playlists.find((x) => x.id === id);
        if (!p) throw `Playlist '${id}' not found`;
        if (name?.trim()) p.name = name.trim();
        if (url?.trim()) p.url = url.trim();
        if (typeof expiry === 'string') {
          if (expiry.trim()) p.expiry = expiry.trim();
          else delete p.expiry;
        }
        return p;
      },
      refresh_playlist_expiry: ({ id }) => {
        const p = d.playlists.find((x) => x.id === id);
        if (!p) throw `Playlist '${id}' not found`;
        return p;
      },
      // The catalogue of every playlist alike: tests that care answer per playlist with handle().
      fetch_vod: () => d.vods,
      fetch_series: () => d.series,
      list_epg_sources: () => d.epgSources,
      add_epg_source: ({ name, url }) => {
        const s = { id: randomUUID(), url, name };
        d.epgSources.push(s);
        return s;
      },
      remove_epg_source: ({ id }) => {
        d.epgSources = d.epgSources.filter((s) => s.id !== id);
        return null;
      },
      fetch_epg: () => [],
      get_credential: ({ key }) => d.credentials[key] ?? null,
      store_credential: ({ key, value }) => {
        d.credentials[key] = value;
        return null;
      },
      fetch_version_info: () => d.versionInfo,
      get_proxy_port: () => null,
      'plugin:app|version': () => '0.6.0',
      'plugin:window|minimize': () => null,
      'plugin:window|toggle_maximize': () => null,
      'plugin:window|close': () => null,
      'plugin:window|start_dragging': () => null,
      'plugin:shell|open': () => null,
      'plugin:event|listen': ({ event, handler }) => {
        const eventId = this.nextEventId++;
        this.listeners.set(eventId, { event, handler });
        return eventId;
      },
      'plugin:event|unlisten': ({ eventId }) => {
        this.listeners.delete(eventId);
        return null;
      },
    };
  }
}
