import { describe, expect, it } from 'vitest';
import type { VideoFigures } from '../../player/techStats';
import type { EpgProgramme } from '../../stores/types';
import { nowAndNext } from '../../stores/guideTime';
import { boostLabel, liveClock, liveStatColours, liveTechStats, seekPercent, skipTarget, timeText } from './liveFormat';
import { collapsedPanelsState } from './panelHistory';
import { ProgrammeTitles } from './programmeTitles';
import { rowCountFor, visibleRows } from './virtualRows';

describe('time texts', () => {
  it.each([
    [3665, '61:05'],
    [5400, '90:00'],
    [59.9, '0:59'],
    [0, '0:00'],
    [-3, '0:00'],
    [NaN, '0:00'],
    [Infinity, '0:00'],
    [undefined, '0:00'],
  ])('%s s reads %s', (s, text) => {
    expect(liveClock(s)).toBe(text);
  });

  it.each([
    [3665, 5400, '61:05 / 90:00'],
    [12, Infinity, 'LIVE'],
    [12, NaN, 'LIVE'],
    [0, 0, 'LIVE'],
    [NaN, 60, '0:00 / 1:00'],
  ])('%s of %s reads %s', (current, duration, text) => {
    expect(timeText(current, duration)).toBe(text);
  });

  it.each([
    [30, 60, 50],
    [90, 60, 100],
    [5, Infinity, 0],
    [NaN, 60, 0],
  ])('seek bar at %s of %s stands at %s%%', (current, duration, pct) => {
    expect(seekPercent(current, duration)).toBe(pct);
  });

  it.each([
    [5, -10, 0],
    [25, -10, 15],
    [25, 10, 35],
    [NaN, 10, 10],
  ])('skip from %s by %s lands at %s', (from, delta, to) => {
    expect(skipTarget(from, delta)).toBe(to);
  });
});

describe('boost label', () => {
  it.each([
    [1.5, false, '150%'],
    [1.05, false, '105%'],
    [1.2345, false, '123%'],
    [1, false, null],
    [0.5, false, null],
    [1.5, true, null],
  ])('level %s muted %s shows %j', (level, muted, label) => {
    expect(boostLabel(level, muted)).toBe(label);
  });
});

describe('statistics', () => {
  const figures = (f: Partial<VideoFigures>): VideoFigures => ({ videoWidth: 0, videoHeight: 0, bufferedEnd: null, currentTime: 0, droppedFrames: null, ...f });

  it('fills resolution, buffer and dropped frames from the element and leaves the rest a dash', () => {
    expect(liveTechStats(figures({ videoWidth: 1920, videoHeight: 1080, bufferedEnd: 22.45, currentTime: 10, droppedFrames: 3 }))).toEqual({
      resolution: '1920×1080',
      codec: '—',
      fps: '—',
      bitrate: '—',
      buffer: '12.4s',
      droppedFrames: '3',
      audioCodec: '—',
      audioChannels: '—',
    });
    const empty = liveTechStats(figures({}));
    expect([empty.resolution, empty.buffer, empty.droppedFrames]).toEqual(['—', '—', '0']);
  });

  it.each([
    ['1.4s', '0', 'ts-red', 'ts-green'],
    ['2.0s', '0', 'ts-orange', 'ts-green'],
    ['—', '1', 'ts-orange', 'ts-red'],
    ['0.0s', '12', 'ts-red', 'ts-red'],
    ['-0.3s', '0', 'ts-red', 'ts-green'],
  ])('buffer %s and dropped %s are %s and %s; resolution always orange', (buffer, droppedFrames, b, d) => {
    expect(liveStatColours({ buffer, droppedFrames })).toEqual({ resolution: 'ts-orange', buffer: b, droppedFrames: d });
  });
});

describe('panels history entry', () => {
  it.each([
    [{ usr: { autoPlayChannelId: 'x' }, key: 'k1', idx: 3 }, { usr: { autoPlayChannelId: 'x' }, key: 'k1', idx: 3, liveTvPanels: 'collapsed' }],
    [null, { liveTvPanels: 'collapsed' }],
    ['text', { liveTvPanels: 'collapsed' }],
    [[1], { liveTvPanels: 'collapsed' }],
  ])('merges the marker into %j', (state, merged) => {
    expect(collapsedPanelsState(state)).toEqual(merged);
  });
});

describe('programme titles of the drawn cards', () => {
  const at = Date.parse('2024-05-01T20:30:00Z');
  const prog = (channel_id: string, title: string, start: string, stop: string): EpgProgramme => ({ channel_id, title, start, stop });
  const programs: Record<string, EpgProgramme[]> = {
    'bbc.uk': [prog('bbc.uk', 'Earlier', '2024-05-01T19:00:00+00:00', '2024-05-01T20:00:00+00:00'), prog('bbc.uk', 'News', '2024-05-01T21:00:00+01:00', '2024-05-01T22:00:00+01:00')],
    c2: [prog('c2', 'Broken', 'not a time', '2024-05-01T23:00:00+00:00'), prog('c2', 'Short', '20240501', '20240502')],
  };
  let lookups = 0;
  const lookup = (id: string) => {
    lookups++;
    return nowAndNext(programs[id] ?? [], at);
  };

  it('looks a title up by guide id, else by channel id, once per channel; unreadable times never count', () => {
    const titles = new ProgrammeTitles(lookup);
    expect(titles.get({ id: 'c1', epg_channel_id: 'bbc.uk' })).toBe('News');
    expect(titles.get({ id: 'c2', epg_channel_id: '' })).toBeNull();
    expect(titles.get({ id: 'c3' })).toBeNull();
    const before = lookups;
    expect(titles.get({ id: 'c1', epg_channel_id: 'bbc.uk' })).toBe('News');
    expect(lookups).toBe(before);
    expect(titles.size).toBe(3);
  });
});

describe('virtual rows', () => {
  it.each([
    [0, 600, 100, 1000, 2, { first: 0, end: 8 }],
    [1050, 600, 100, 1000, 2, { first: 8, end: 19 }],
    [99_950, 600, 100, 1000, 2, { first: 997, end: 1000 }],
    [0, 0, 100, 10, 1, { first: 0, end: 2 }],
    [500, 300, 100, 0, 2, { first: 0, end: 0 }],
    [NaN, 300, 100, 5, 0, { first: 0, end: 3 }],
  ])('scroll %s, view %s, row %s, rows %s, overscan %s', (top, view, row, count, over, range) => {
    expect(visibleRows(top, view, row, count, over)).toEqual(range);
  });

  it.each([
    [0, 0],
    [1, 1],
    [2, 1],
    [200_001, 100_001],
  ])('%s cards make %s rows of two', (cards, rows) => {
    expect(rowCountFor(cards, 2)).toBe(rows);
  });
});
