import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { Channel, EpgProgramme } from '../../stores/types';
import { blockTooltip, fullscreenState, isSelectedBlock, previewFacts } from './epgSelection';
import { resetClockFormat } from './epgTime';

beforeAll(() => {
  vi.stubEnv('TZ', 'UTC');
  resetClockFormat();
});
afterAll(() => {
  vi.unstubAllEnvs();
  resetClockFormat();
});

const ch = (fields: Partial<Channel> = {}): Channel => ({ id: 'c1', name: 'News One', stream_url: 'http://h/s.m3u8', playlist_id: 'pl-1', ...fields });
const prog = (fields: Partial<EpgProgramme> = {}): EpgProgramme => ({
  channel_id: 'news.1',
  title: 'Noon News',
  start: '2026-01-15T14:30:00+00:00',
  stop: '2026-01-15T16:00:00+00:00',
  ...fields,
});
const at = (hhmm: string) => Date.parse(`2026-01-15T${hhmm}:00Z`);

describe('previewFacts', () => {
  it.each([
    ['on air, with its category', prog({ category: 'News' }), at('15:00'), { onAir: true, progress: 33, timeLine: '14:30 – 16:00 · 1h 30m · News' }],
    ['not started, without category', prog(), at('14:00'), { onAir: false, progress: 0, timeLine: '14:30 – 16:00 · 1h 30m' }],
    ['an empty category counts as none', prog({ category: '' }), at('16:30'), { onAir: false, progress: 100, timeLine: '14:30 – 16:00 · 1h 30m' }],
    ['times given with another offset', prog({ start: '2026-01-15T16:30:00+02:00', stop: '2026-01-15T17:15:00+02:00' }), at('14:45'), { onAir: true, progress: 33, timeLine: '14:30 – 15:15 · 45m' }],
    ['unreadable times', prog({ start: '20260115143000 +0000' }), at('15:00'), { onAir: false, progress: 0, timeLine: null }],
  ])('%s', (_what, p, now, facts) => {
    expect(previewFacts(p, now)).toEqual(facts);
  });
});

describe('the selection', () => {
  it.each([
    ['the same start on the same channel', ch(), prog(), true],
    ['another start', ch(), prog({ start: '2026-01-15T16:00:00+00:00' }), false],
    ['another channel sharing the guide id', ch({ id: 'c2' }), prog(), false],
  ])('%s is selected: %s', (_what, channel, programme, selected) => {
    expect(isSelectedBlock({ channel: ch(), program: prog() }, channel, programme)).toBe(selected);
    expect(isSelectedBlock(null, channel, programme)).toBe(false);
  });

  it('writes the tooltip as title and clock times', () => {
    expect(blockTooltip('Noon News', at('14:30'), at('16:00'))).toBe('Noon News (14:30 – 16:00)');
  });

  it.each([
    ['with a guide id', ch({ epg_channel_id: 'news.1' }), 'news.1'],
    ['without one', ch({ epg_channel_id: null }), 'c1'],
    ['with an empty one', ch({ epg_channel_id: '' }), 'c1'],
  ])('hands the Player page the channel %s', (_what, channel, channelId) => {
    expect(fullscreenState({ channel, program: prog() })).toEqual({
      url: 'http://h/s.m3u8',
      title: 'News One — Noon News',
      live: true,
      channelId,
      playlistId: 'pl-1',
      returnTo: '/epg',
    });
  });
});
