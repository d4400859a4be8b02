import { describe, expect, it } from 'vitest';
import type { Episode } from '../stores/types';
import { patchCodecType } from './codecPatch';
import { formatPlaybackTime } from './format';
import { needsProxy, proxiedUrl } from './proxyLoader';
import { setVideoSource } from './videoSource';
import {
  asksResume,
  episodeLine,
  findNextEpisode,
  isUpNext,
  nextEpisodeState,
  offersResume,
  reachedEnd,
  resumeAction,
  resumeEntry,
} from './resume';
import { countPoll, FRESH_COUNTERS, showsPicture, type PollCounters } from './streamHealth';
import { classifyPageUrl, transportAsPlaylist } from './streamUrl';
import { bufferColour, droppedColour, EMPTY_TECH_STATS, htmlTechStats, nativeTechStats } from './techStats';
import { ccTarget, splitTracks, trackLabel } from './tracks';
import type { MpvTrack, PlayerProperties, PlayerRouteState } from './types';
import { pageHlsConfig, pageMpegtsConfig, unplayableAudioWarning } from './engineSettings';

describe('player formatPlaybackTime', () => {
  it.each([
    [0, '0:00'],
    [undefined, '0:00'],
    [null, '0:00'],
    [Number.NaN, '0:00'],
    [Number.POSITIVE_INFINITY, '0:00'],
    [-5, '0:00'],
    [5.9, '0:05'],
    [65, '1:05'],
    [600, '10:00'],
    [3599.99, '59:59'],
    [3600, '1:00:00'],
    [3725, '1:02:05'],
    [36005, '10:00:05'],
  ])('%s s reads %s', (s, text) => {
    expect(formatPlaybackTime(s as number)).toBe(text);
  });
});

describe('player transport stream as playlist', () => {
  it.each([
    ['http://h/live/1.ts', 'http://h/live/1.m3u8'],
    ['http://h/live/1.ts?a=b.ts', 'http://h/live/1.m3u8?a=b.ts'],
    ['http://h/a.ts/b/1.ts', 'http://h/a.ts/b/1.m3u8'],
    ['http://h/live/1.TS', 'http://h/live/1.m3u8'],
  ])('a transport stream %s is tried as %s', (url, as) => {
    expect(transportAsPlaylist(url)).toBe(as);
  });
});

describe('player page URL classification', () => {
  it.each([
    ['http://h/v.m3u8?t=1', false, 'playlist'],
    ['http://h/v.ts', false, 'transport'],
    ['http://h/v.TS?x', false, 'transport'],
    ['http://h/movie/1.mkv', false, 'direct'],
    ['http://h/movie/1.mkv', true, 'mpegts'],
    ['http://h/movie/1.MP4?x=.m3u8', true, 'direct'],
    ['http://h/movie/1.flv', false, 'direct'],
    ['http://h/movie/1.flv', true, 'mpegts'],
    ['http://h/live/1', false, 'other'],
    ['http://h/a.mp4/stream', false, 'other'],
  ])('%s (android %s) is %s', (url, android, kind) => {
    expect(classifyPageUrl(url, android)).toBe(kind);
  });
});

describe('player proxy loader addresses', () => {
  it('encodes the whole address as one query value', () => {
    expect(proxiedUrl(4100, 'http://h/a b.m3u8?x=1&y=#z')).toBe(
      'http://127.0.0.1:4100/proxy?url=http%3A%2F%2Fh%2Fa%20b.m3u8%3Fx%3D1%26y%3D%23z',
    );
  });
  it.each([
    ['http://h/a.m3u8', true],
    ['https://127.0.0.1/a.m3u8', true],
    ['http://127.0.0.1:9/proxy?url=x', false],
    ['http://127.0.0.1.example/a', false],
    ['', false],
  ])('%s goes through the proxy: %s', (url, wrapped) => {
    expect(needsProxy(url)).toBe(wrapped);
  });
});

describe('player element source', () => {
  // The proxy refuses requests without the page's Origin: an element asks in CORS mode for it.
  const element = (crossOrigin: string | null) => {
    const el = { src: '', crossOrigin, removed: [] as string[], removeAttribute(name: string) {
      el.removed.push(name);
      el.crossOrigin = null;
    } };
    return el;
  };
  it.each([
    ['http://127.0.0.1:4100/proxy?url=http%3A%2F%2Fh%2Fa.ts', null, 'anonymous'],
    ['http://127.0.0.1:9/proxy?url=x', 'use-credentials', 'anonymous'],
    ['http://h/a.mp4', 'anonymous', null],
    ['http://127.0.0.1:4100/a.mp4', null, null],
    ['http://127.0.0.1.example:80/proxy?url=x', null, null],
  ])('%s (crossorigin %s before) plays with crossorigin %s', (url, before, after) => {
    const el = element(before);
    setVideoSource(el, url);
    expect(el.src).toBe(url);
    expect(el.crossOrigin).toBe(after);
  });
});

describe('player AAC codec patch', () => {
  it.each([
    ['video/mp4; codecs="avc1.64001f,mp4a.40.1"', 'video/mp4; codecs="avc1.64001f,mp4a.40.2"'],
    ['audio/mp4; codecs="mp4a.40.1"', 'audio/mp4; codecs="mp4a.40.2"'],
    ['audio/mp4; codecs="mp4a.40.17"', 'audio/mp4; codecs="mp4a.40.17"'],
    ['audio/mp4; codecs="mp4a.40.2"', 'audio/mp4; codecs="mp4a.40.2"'],
    ['audio/mp4; codecs="mp4a.40.1,mp4a.40.1"', 'audio/mp4; codecs="mp4a.40.2,mp4a.40.1"'],
  ])('%s reaches the browser as %s', (type, patched) => {
    expect(patchCodecType(type)).toBe(patched);
  });
});

describe('player resume rule', () => {
  const vod: PlayerRouteState = { url: 'http://h/m.mp4', title: 'M', live: false, resumeKey: 'playlist:p:vod:1' };

  it.each([
    [5700, 6000, 'save'],
    [5890, 6000, 'clear'],
    [165, 200, 'save'],
    [175, 200, 'clear'],
    [20, 200, 'none'],
    [30, 200, 'none'],
    [30.5, 200, 'save'],
    [100, 0, 'none'],
    [5399, 6000, 'save'],
    [5400, 6000, 'save'],
    [5881, 6000, 'clear'],
  ])('P %s of D %s: %s', (p, d, action) => {
    expect(resumeAction(vod, p, d)).toBe(action);
  });

  it('a live stream or one without key never saves or clears', () => {
    expect(resumeAction({ ...vod, live: true }, 500, 6000)).toBe('none');
    expect(resumeAction({ ...vod, resumeKey: undefined }, 500, 6000)).toBe('none');
    // Absent live is live for playback, but a keyed stream not marked live is saved.
    expect(resumeAction({ ...vod, live: undefined }, 500, 6000)).toBe('save');
  });

  it.each([
    [null, false],
    [30, false],
    [30.5, true],
  ])('a stored position of %s s is offered: %s', (pos, offered) => {
    const entry = pos === null ? null : { key: 'k', position_sec: pos, duration_sec: 0, title: '', stream_url: '', updated_at: 0 };
    expect(offersResume(entry)).toBe(offered);
  });

  it.each([
    [{ resumeKey: 'k' }, 'mpv', true],
    [{ resumeKey: 'k' }, 'html5', false],
    [{ resumeKey: 'k', live: false }, 'html5', true],
    [{ resumeKey: 'k', live: true }, 'mpv', false],
    [{ live: false }, 'mpv', false],
  ] as const)('%j asks in mode %s: %s', (s, mode, asks) => {
    expect(asksResume(s, mode)).toBe(asks);
  });

  it('saves the entry with the navigation texts and whole seconds', () => {
    expect(resumeEntry({ ...vod, posterUrl: 'http://h/p.jpg' }, 61.5, 600.25, 1_700_000_000_999)).toEqual({
      key: 'playlist:p:vod:1',
      position_sec: 61.5,
      duration_sec: 600.25,
      title: 'M',
      poster_url: 'http://h/p.jpg',
      stream_url: 'http://h/m.mp4',
      updated_at: 1_700_000_000,
    });
    expect(resumeEntry({ resumeKey: 'k' }, 40, 100, 0)).toMatchObject({ title: '', poster_url: null, stream_url: '' });
  });
});

const ep = (id: string, season: number, episode_num: number, title = ''): Episode => ({
  id,
  season,
  episode_num,
  title,
  stream_url: `http://h/${id}.mkv`,
});

describe('player findNextEpisode', () => {
  const seasons = {
    '10': [ep('x1', 10, 1)],
    '2': [ep('b2', 2, 2), ep('b1', 2, 1)],
    '1': [ep('a3', 1, 3), ep('a1', 1, 1), ep('a2', 1, 2)],
  };
  it.each([
    ['a1', 'a2'],
    ['a2', 'a3'],
    ['a3', 'b1'],
    ['b2', 'x1'],
    ['x1', null],
    ['nope', null],
  ])('after %s comes %s', (current, expected) => {
    expect(findNextEpisode(seasons, current)?.id ?? null).toBe(expected);
  });

  it('an empty next season ends the search', () => {
    expect(findNextEpisode({ '1': [ep('a1', 1, 1)], '2': [], '3': [ep('c1', 3, 1)] }, 'a1')).toBeNull();
  });

  it('needs seasons and a current episode', () => {
    expect(findNextEpisode(undefined, 'a1')).toBeNull();
    expect(findNextEpisode(seasons, undefined)).toBeNull();
  });

  it('leaves the given lists unsorted', () => {
    findNextEpisode(seasons, 'a1');
    expect(seasons['1'].map((e) => e.id)).toEqual(['a3', 'a1', 'a2']);
  });

  it('hands over to the next episode without returnTo', () => {
    const state: PlayerRouteState = {
      url: 'http://h/a1.mkv',
      title: 'Show S1E1',
      live: false,
      resumeKey: 'playlist:pl:series:s9:episode:a1',
      returnTo: '/epg',
      seriesSeasons: seasons,
      currentEpisodeId: 'a1',
      seriesName: 'Show',
      seriesId: 's9',
      seriesPlaylistId: 'pl',
      seriesPoster: 'http://h/show.jpg',
    };
    const next = nextEpisodeState(state, { ...ep('a2', 1, 2), poster: null });
    expect(next).toEqual({
      url: 'http://h/a2.mkv',
      title: 'Show S1E2',
      live: false,
      resumeKey: 'playlist:pl:series:s9:episode:a2',
      posterUrl: 'http://h/show.jpg',
      seriesSeasons: seasons,
      seriesName: 'Show',
      seriesId: 's9',
      seriesPlaylistId: 'pl',
      seriesPoster: 'http://h/show.jpg',
      currentEpisodeId: 'a2',
    });
    expect(nextEpisodeState(state, { ...ep('a2', 1, 2), poster: 'http://h/a2.jpg' }).posterUrl).toBe('http://h/a2.jpg');
  });

  it.each([
    [ep('a', 1, 5, 'Pilot'), 'S1E5 — Pilot'],
    [ep('a', 2, 10), 'S2E10'],
  ])('episode line %#', (e, line) => {
    expect(episodeLine(e)).toBe(line);
  });

  it.each([
    [{ live: false }, true, 570, 600, true],
    [{ live: false }, true, 569, 600, false],
    [{ live: false }, false, 590, 600, false],
    [{ live: false }, true, 590, 0, false],
    [{}, true, 590, 600, false],
  ])('up next for %j next %s at %s of %s: %s', (s, hasNext, p, d, shown) => {
    expect(isUpNext(s, hasNext, p, d)).toBe(shown);
  });

  it.each([
    [599, 600, true],
    [598.9, 600, false],
    [0, 0, false],
    [10, 0, false],
  ])('end reached at %s of %s: %s', (p, d, end) => {
    expect(reachedEnd({ live: false }, p, d)).toBe(end);
    expect(reachedEnd({}, p, d)).toBe(false);
  });
});

describe('player stream health', () => {
  const idle: PlayerProperties = { duration: 0, position: 0, paused: false, volume: 100, idle: true };
  const playing: PlayerProperties = { duration: 0, position: 3, paused: false, volume: 100, idle: false };

  function run(answers: PlayerProperties[], from: PollCounters = FRESH_COUNTERS): PollCounters[] {
    const out: PollCounters[] = [];
    let c = from;
    for (const a of answers) out.push((c = countPoll(c, a)));
    return out;
  }

  it('an idle stream is unavailable on the fifteenth poll, not before', () => {
    const seen = run(Array(15).fill(idle));
    expect(seen.findIndex((c) => c.streamError)).toBe(14);
  });

  it('a poll with a duration clears the overlay; after Retry the idle count goes on', () => {
    const seen = run(Array(15).fill(idle));
    const retried = { ...seen[14]!, streamError: false };
    expect(countPoll(retried, idle).streamError).toBe(true);
    expect(countPoll(seen[14]!, { ...idle, idle: false, duration: 60 })).toMatchObject({ idle: 0, streamError: false });
    // A live stream answers no length: it is open all the same.
    expect(countPoll(seen[14]!, { ...idle, idle: false, duration: null })).toMatchObject({ idle: 0, streamError: false });
  });

  it('an answer that is neither idle-empty nor progressing resets the count but keeps the overlay', () => {
    const err = { polls: 20, idle: 12, streamError: true };
    expect(countPoll(err, { ...idle, idle: false })).toEqual({ polls: 21, idle: 0, streamError: true });
    expect(countPoll(err, playing)).toEqual({ polls: 21, idle: 0, streamError: false });
  });

  it.each([
    [{ ...idle }, false],
    [{ ...idle, position: 0.1 }, true],
    [{ ...idle, duration: 10 }, false],
    [{ ...idle, idle: false, duration: 10 }, true],
    [{ ...idle, idle: false, duration: null }, true],
  ])('picture shown for %j: %s', (p, shown) => {
    expect(showsPicture(p)).toBe(shown);
  });
});

const track = (id: number, track_type: string, title: string | null, lang: string | null, selected = false): MpvTrack => ({
  id,
  track_type,
  title,
  lang,
  selected,
});

describe('player tracks', () => {
  it.each([
    [track(1, 'audio', 'Director', 'en'), 'Director'],
    [track(2, 'audio', null, 'deu'), 'deu'],
    [track(3, 'audio', '', ''), 'Track 3'],
    [track(4, 'sub', null, null), 'Track 4'],
  ])('label %#', (t, label) => {
    expect(trackLabel(t)).toBe(label);
  });

  it('splits by kind in player order and takes the selected audio track', () => {
    const lists = splitTracks([
      track(1, 'video', null, null, true),
      track(1, 'audio', 'A', null),
      track(2, 'audio', 'B', null, true),
      track(1, 'sub', null, 'en', true),
      track(2, 'sub', null, 'fr'),
    ]);
    expect(lists.audio.map((t) => t.title)).toEqual(['A', 'B']);
    expect(lists.subs.map((t) => t.lang)).toEqual(['en', 'fr']);
    expect(lists.selectedAudio).toBe(2);
    expect(splitTracks([track(1, 'audio', 'A', null)]).selectedAudio).toBe(0);
  });

  const subs = [track(2, 'sub', null, 'en'), track(3, 'sub', null, 'fr')];
  it.each([
    [0, 0, [], null],
    [0, 0, subs, 2],
    [0, 3, subs, 3],
    [3, 3, subs, 0],
    [2, 3, subs, 0],
  ] as const)('CC with sub %s, last %s over %j selects %s', (selected, last, list, target) => {
    expect(ccTarget(selected, last, list)).toBe(target);
  });
});

describe('player tech stats texts', () => {
  it('formats a native 1080p stream', () => {
    expect(
      nativeTechStats({
        width: 1920,
        height: 1080,
        video_codec: 'h264',
        fps: 25.0,
        video_bitrate: 4_500_000,
        pixel_format: 'yuv420p',
        hwdec_active: '',
        audio_codec: 'aac',
        audio_bitrate: 128_400,
        audio_channels: 2,
        demuxer_cache_duration: 1.44,
        dropped_frames: 1,
      }),
    ).toEqual({
      resolution: '1920×1080',
      codec: 'h264',
      fps: '25',
      bitrate: '4500 Kbps',
      pixelFormat: 'yuv420p',
      hwDecode: 'none',
      audioCodec: 'aac',
      audioBitrate: '128 Kbps',
      audioChannels: 'Stereo',
      buffer: '1.4s',
      droppedFrames: '1',
    });
  });

  it('formats a player that knows nothing yet', () => {
    expect(nativeTechStats({})).toEqual({
      resolution: '—',
      codec: '—',
      fps: '—',
      bitrate: 'N/A',
      pixelFormat: '—',
      hwDecode: 'none',
      audioCodec: '—',
      audioBitrate: '—',
      audioChannels: '—',
      buffer: '—',
      droppedFrames: '0',
    });
  });

  it.each([
    [1, 'Mono'],
    [2, 'Stereo'],
    [6, '6ch'],
    [0, '—'],
    [-1, '—'],
  ])('%s channels read %s', (n, text) => {
    expect(nativeTechStats({ audio_channels: n }).audioChannels).toBe(text);
  });

  it('reads the video element and keeps the audio texts', () => {
    const prev = { ...EMPTY_TECH_STATS, audioCodec: 'aac', codec: 'h264' };
    expect(htmlTechStats(prev, { videoWidth: 640, videoHeight: 360, bufferedEnd: 12.25, currentTime: 10, droppedFrames: null })).toEqual({
      ...prev,
      resolution: '640×360',
      fps: '—',
      bitrate: 'N/A',
      pixelFormat: '—',
      hwDecode: '—',
      buffer: '2.3s',
      droppedFrames: '0',
    });
    expect(htmlTechStats(prev, { videoWidth: 0, videoHeight: 0, bufferedEnd: null, currentTime: 0, droppedFrames: 4 })).toMatchObject({
      resolution: '—',
      buffer: '—',
      droppedFrames: '4',
    });
  });

  it.each([
    ['1.4s', 'ts-red'],
    ['2.0s', 'ts-orange'],
    ['—', 'ts-orange'],
    ['0.0s', 'ts-red'],
  ])('buffer %s is %s', (b, colour) => {
    expect(bufferColour(b)).toBe(colour);
  });

  it.each([
    ['0', 'ts-green'],
    ['1', 'ts-red'],
  ])('dropped %s is %s', (d, colour) => {
    expect(droppedColour(d)).toBe(colour);
  });
});

describe('player unplayable audio', () => {
  it.each([
    ['dts', 'Audio codec (dts) unsupported — video only'],
    ['TrueHD', 'Audio codec (TrueHD) unsupported — video only'],
    ['mlp', 'Audio codec (mlp) unsupported — video only'],
    ['mp4a.40.2', null],
    [undefined, null],
  ])('%s: %s', (codec, warning) => {
    expect(unplayableAudioWarning(codec)).toBe(warning);
  });
});

describe('player HTML mode engine settings', () => {
  it.each([
    [true, { enableWorker: false, lowLatencyMode: false, backBufferLength: 30, maxBufferLength: 30, maxMaxBufferLength: 60 }],
    [false, { enableWorker: false, lowLatencyMode: false, backBufferLength: 90, maxBufferLength: 60, maxMaxBufferLength: 120 }],
  ])('hls.js when live is %s', (live, config) => {
    expect(pageHlsConfig(live)).toEqual(config);
  });
  it('mpegts.js gets its stash and latency settings only when live', () => {
    expect(pageMpegtsConfig(true)).toEqual({
      enableWorker: false,
      enableStashBuffer: true,
      liveBufferLatencyChasing: false,
      stashInitialSize: 524288,
      liveBufferLatencyMaxLatency: 30,
      liveBufferLatencyMinRemain: 8,
    });
    expect(pageMpegtsConfig(false)).toEqual({ enableWorker: false, enableStashBuffer: true, liveBufferLatencyChasing: false });
  });
});
