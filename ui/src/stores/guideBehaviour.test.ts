// What the guide store answers, read the way the pages read it: the programmes held per channel
// after merges, the now-and-next of Live TV and the blocks of a guide row. The table holds the
// awkward documents (overlapping programmes, channels without programmes, programmes across
// midnight at an offset, a channel id in two runs, twin programmes, unsorted lists, unreadable
// times, hostile ids); the expected values are the ones the store gave before its programmes were
// held in compact form.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { initialEpgState, useEpgStore } from './useEpgStore';
import type { EpgProgramme } from './types';
import { rowBlocks } from '../pages/epg/epgLayout';

const store = () => useEpgStore.getState();

// The store's lists and a guide row, as the pages see them.
function listOf(id: string): EpgProgramme[] | undefined {
  return store().programs.list(id);
}
function gridRow(id: string, baseMs: number, nowMs: number): (string | number | boolean)[][] | null {
  const channel = store().programs.channel(id);
  if (!channel) return null;
  const times = channel.placeable();
  if (times.starts.length === 0) return null;
  return rowBlocks(times, baseMs, nowMs).map((b) => [channel.title(b.key) as string, channel.startText(b.key) as string, b.left, b.width, b.progress, b.onAir]);
}

const p = (channel_id: string, title: string, start: string, stop: string, extra: Partial<EpgProgramme> = {}): EpgProgramme => ({ channel_id, title, start, stop, ...extra });
const z = (day: number, hhmm: string) => `2024-05-0${day}T${hhmm}:00+00:00`;

const ONE: EpgProgramme[] = [
  // overlapping: A2 lies inside A1
  p('a', 'A1', z(1, '18:00'), z(1, '20:00'), { description: 'first', category: 'News' }),
  p('a', 'A2', z(1, '19:00'), z(1, '19:30'), { description: null, icon: 'http://i/a2.png' }),
  p('a', 'A3', z(1, '20:00'), z(1, '21:00')),
  // a channel id in two runs
  p('dup', 'D1', z(1, '18:00'), z(1, '19:00')),
  // across midnight, written at +02:00
  p('mid', 'M1', '2024-05-01T23:30:00+02:00', '2024-05-02T01:00:00+02:00'),
  p('mid', 'M2', '2024-05-02T01:00:00+02:00', '2024-05-02T02:00:00+02:00'),
  p('dup', 'D2', z(1, '19:00'), z(1, '20:00')),
  // twins: the same programme twice
  p('twin', 'T', z(1, '18:30'), z(1, '19:30')),
  p('twin', 'T', z(1, '18:30'), z(1, '19:30')),
  p('twin', 'T2', z(1, '19:30'), z(1, '20:30')),
  // list order is not time order: next is the first in list order starting at or after now's end
  p('order', 'Late', z(1, '21:00'), z(1, '22:00')),
  p('order', 'Now', z(1, '19:00'), z(1, '20:00')),
  p('order', 'Mid', z(1, '20:00'), z(1, '21:00')),
  // unreadable times are never current and never drawn
  p('bad', 'No zone', '2024-05-01T19:00:00', '2024-05-01T20:00:00'),
  p('bad', 'Short', '20240501190000 +0000', '20240501200000 +0000'),
  p('bad', 'Good', '2024-05-01T19:00:00Z', '2024-05-01T20:00:00.000Z'),
  p('onlybad', 'Never', 'soon', 'later'),
  p('__proto__', 'Proto', z(1, '19:00'), z(1, '20:00')),
  p('constructor', 'Ctor', z(1, '19:00'), z(1, '20:00')),
];

const TWO: EpgProgramme[] = [p('a', 'A9', z(1, '19:00'), z(1, '22:00')), p('c', 'C1', z(1, '19:00'), z(1, '20:00'), { icon: null })];

let bridge: FakeBridge;
beforeEach(async () => {
  useEpgStore.setState(initialEpgState);
  bridge = installFakeBridge({ fetch_epg: (args) => (args.sourceUrl === 'http://one' ? ONE : TWO) });
  await store().fetchEpg('http://one');
});
afterEach(() => bridge.uninstall());

describe('the lists held after merges', () => {
  it('keeps every record of a channel in document order, across runs, with its fields as they came', () => {
    expect(listOf('a')).toEqual(ONE.slice(0, 3));
    expect(listOf('a')![1]).toHaveProperty('description', null);
    expect(listOf('a')![2]).not.toHaveProperty('description');
    expect(listOf('dup')!.map((x) => x.title)).toEqual(['D1', 'D2']);
    expect(listOf('twin')).toEqual([ONE[7], ONE[8], ONE[9]]);
    expect(listOf('order')!.map((x) => x.title)).toEqual(['Late', 'Now', 'Mid']);
    expect(listOf('bad')!.map((x) => [x.start, x.stop])).toEqual(ONE.slice(13, 16).map((x) => [x.start, x.stop]));
    expect(listOf('__proto__')!.map((x) => x.title)).toEqual(['Proto']);
    expect(listOf('toString')).toBeUndefined();
    expect(listOf('none')).toBeUndefined();
  });

  it('replaces the channels a later document covers, keeps the others, and never doubles', async () => {
    await store().fetchEpg('http://two');
    expect(listOf('a')!.map((x) => x.title)).toEqual(['A9']);
    expect(listOf('c')).toEqual(TWO.slice(1));
    expect(listOf('mid')!.map((x) => x.title)).toEqual(['M1', 'M2']);
    await store().fetchEpg('http://one');
    await store().fetchEpg('http://one');
    expect(listOf('a')!.map((x) => x.title)).toEqual(['A1', 'A2', 'A3']);
    expect(listOf('c')!.map((x) => x.title)).toEqual(['C1']);
    expect(listOf('twin')).toHaveLength(3);
  });

  it('keeps the lists when a later fetch fails', async () => {
    bridge.handlers.fetch_epg = () => {
      throw 'Failed to fetch EPG XML';
    };
    await store().fetchEpg('http://one');
    expect(listOf('a')).toEqual(ONE.slice(0, 3));
  });
});

describe('now and next', () => {
  it.each([
    ['a', z(1, '19:15'), 'A1', 'A3'],
    ['a', z(1, '18:00'), 'A1', 'A3'],
    ['a', z(1, '20:00'), 'A3', null],
    ['a', z(1, '21:00'), null, null],
    ['dup', z(1, '18:30'), 'D1', 'D2'],
    ['dup', z(1, '19:30'), 'D2', null],
    ['mid', '2024-05-01T22:00:00Z', 'M1', 'M2'],
    ['mid', '2024-05-01T23:30:00Z', 'M2', null],
    ['mid', '2024-05-01T21:29:59Z', null, null],
    ['twin', z(1, '19:00'), 'T', 'T2'],
    ['order', z(1, '19:30'), 'Now', 'Late'],
    ['order', z(1, '20:30'), 'Mid', 'Late'],
    ['order', z(1, '21:30'), 'Late', null],
    ['bad', z(1, '19:30'), 'Good', null],
    ['onlybad', z(1, '19:30'), null, null],
    ['__proto__', z(1, '19:30'), 'Proto', null],
    ['constructor', z(1, '19:30'), 'Ctor', null],
    ['toString', z(1, '19:30'), null, null],
    ['none', z(1, '19:30'), null, null],
  ])('%s at %s: %s then %s', (id, at, nowTitle, nextTitle) => {
    const r = store().getNowAndNext(id, Date.parse(at));
    expect(r.now?.title ?? null).toBe(nowTitle);
    expect(r.next?.title ?? null).toBe(nextTitle);
  });

  it('answers the records as held, with their texts and fields', () => {
    const r = store().getNowAndNext('a', Date.parse(z(1, '19:15')));
    expect(r).toEqual({ now: ONE[0], next: ONE[2] });
    expect(store().getNowAndNext('twin', Date.parse(z(1, '19:00'))).now).toEqual(ONE[7]);
  });
});

describe('a guide row', () => {
  const base = Date.parse(z(1, '18:00'));
  const now = Date.parse(z(1, '19:15'));
  it.each([
    ['a', [['A1', z(1, '18:00'), 0, 478, 63, true], ['A2', z(1, '19:00'), 240, 118, 50, true], ['A3', z(1, '20:00'), 480, 238, 0, false]]],
    ['dup', [['D1', z(1, '18:00'), 0, 238, 100, false], ['D2', z(1, '19:00'), 240, 238, 25, true]]],
    ['twin', [['T', z(1, '18:30'), 120, 238, 75, true], ['T', z(1, '18:30'), 120, 238, 75, true], ['T2', z(1, '19:30'), 360, 238, 0, false]]],
    ['order', [['Late', z(1, '21:00'), 720, 238, 0, false], ['Now', z(1, '19:00'), 240, 238, 25, true], ['Mid', z(1, '20:00'), 480, 238, 0, false]]],
    ['bad', [['Good', '2024-05-01T19:00:00Z', 240, 238, 25, true]]],
    ['mid', [['M1', '2024-05-01T23:30:00+02:00', 840, 358, 0, false]]],
    ['onlybad', null],
    ['none', null],
  ])('%s', (id, blocks) => {
    expect(gridRow(id, base, now)).toEqual(blocks);
  });

  it('places programmes across midnight by their point in time', () => {
    const late = Date.parse('2024-05-01T21:00:00Z');
    expect(gridRow('mid', late, late)).toEqual([
      ['M1', '2024-05-01T23:30:00+02:00', 120, 358, 0, false],
      ['M2', '2024-05-02T01:00:00+02:00', 480, 238, 0, false],
    ]);
  });
});
