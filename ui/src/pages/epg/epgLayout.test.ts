import { describe, expect, it } from 'vitest';
import { ProgrammeGuide, type ChannelTimes } from '../../stores/compactGuide';
import type { EpgProgramme } from '../../stores/types';
import { assignSlots, hasPlaceableProgrammes, placeBlock, programmesBetween, rowBlocks as blocksWith, visibleRowSpan } from './epgLayout';

// A list of channel "c" as the guide store holds it, and the programmes it can place.
const channelGuide = (list: EpgProgramme[]): ChannelTimes => ProgrammeGuide.of(list).channel('c')!.placeable();
// Each placeable programme's position in the list.
const positions = (guide: ChannelTimes) => (guide.index ? [...guide.index] : Array.from(guide.starts, (_, k) => k));
const rowBlocks = (list: EpgProgramme[], baseMs: number, nowMs: number) => blocksWith(channelGuide(list), baseMs, nowMs).map((b) => ({ ...b, programme: list[b.key]! }));
const placeable = (list: EpgProgramme[] | undefined) => hasPlaceableProgrammes(list && list.length > 0 ? channelGuide(list) : null);

// Times are compared as points in time, so these tests need no fixed zone: the window starts at
// 14:00 UTC written with various offsets.
const base = Date.parse('2026-01-15T14:00:00+00:00');
const utc = (hhmm: string) => Date.parse(`2026-01-15T${hhmm}:00+00:00`);
const prog = (start: string, stop: string, title = `${start}-${stop}`): EpgProgramme => ({ channel_id: 'c', title, start, stop });
const at = (hhmm: string) => `2026-01-15T${hhmm}:00+00:00`;

describe('visibleRowSpan', () => {
  it.each([
    // scrollTop, height, rows, first, last
    [0, 600, 10_000, 0, 16],
    [0, 600, 5, 0, 4],
    [48 * 100, 600, 10_000, 97, 116],
    [48 * 100 + 30, 600, 10_000, 97, 117],
    [48 * 9_990, 600, 10_000, 9_987, 9_999],
    [0, 0, 10_000, 0, 3],
    [-50, 600, 10_000, 0, 16],
    [Number.NaN, 600, 10_000, 0, 16],
    [1e9, 600, 10, 9, 9],
  ])('scrolled %d px with %d px visible over %d rows draws %d..%d', (s, v, n, first, last) => {
    expect(visibleRowSpan(s, v, n)).toEqual({ first, last });
  });

  it('draws nothing for no rows', () => {
    const span = visibleRowSpan(0, 600, 0);
    expect(span.last).toBeLessThan(span.first);
  });
});

describe('assignSlots', () => {
  const slotsOf = (first: number, last: number, previous = new Map<number, number>()) => assignSlots(previous, { first, last });
  it('keeps the slots of the rows that stay and hands those of the rows that left to the rows that came in', () => {
    const a = slotsOf(97, 118);
    expect([...a.values()].sort((x, y) => x - y)).toEqual(Array.from({ length: 22 }, (_, i) => i));
    for (const [first, last] of [
      [98, 119],
      [108, 129],
      [96, 117],
      [500, 521],
    ]) {
      const b = slotsOf(first!, last!, a);
      for (let i = Math.max(97, first!); i <= Math.min(118, last!); i++) expect(b.get(i)).toBe(a.get(i));
      // No new slot while the number of rows stays the same.
      expect(new Set(b.values())).toEqual(new Set(a.values()));
    }
  });

  it('adds a slot only when more rows are drawn, and draws nothing for none', () => {
    const a = slotsOf(0, 16);
    const b = slotsOf(0, 20, a);
    expect(new Set(b.values()).size).toBe(21);
    expect(slotsOf(0, -1, a).size).toBe(0);
  });
});

describe('placeBlock in the window from 14:00', () => {
  it.each([
    ['13:00 to 14:30 starts at the left edge', '13:00', '14:30', { left: 0, width: 118 }],
    ['17:30 to 19:00 runs past the end', '17:30', '19:00', { left: 840, width: 358 }],
    ['one that ended at 14:00 is 2 px at the left edge', '12:00', '14:00', { left: 0, width: 2 }],
    ['14:00 to 14:30 leaves a 2 px gap', '14:00', '14:30', { left: 0, width: 118 }],
    ['14:30 to 14:30:30 keeps the 2 px minimum', '14:30', '14:30', { left: 120, width: 2 }],
    ['one starting at 18:00 is still placed', '18:00', '19:00', { left: 960, width: 238 }],
  ])('%s', (_what, start, stop, box) => {
    expect(placeBlock(utc(start), utc(stop), base)).toEqual(box);
  });

  it.each([
    ['one from 18:05 on', '18:05', '19:00'],
    ['one that ended at 13:59', '13:00', '13:59'],
  ])('%s is not drawn', (_what, start, stop) => {
    expect(placeBlock(utc(start), utc(stop), base)).toBeNull();
  });

  it('places a programme by its point in time: 20:00+01:00 stands at 19:00 UTC', () => {
    const evening = Date.parse('2026-01-15T16:00:00+00:00');
    const box = placeBlock(Date.parse('2026-01-15T20:00:00+01:00'), Date.parse('2026-01-15T21:00:00+01:00'), evening);
    expect(box).toEqual({ left: 180 * 4, width: 60 * 4 - 2 });
  });
});

describe('the compact form of a channel', () => {
  it('leaves out programmes whose times are not date-times with a zone', () => {
    const list = [
      prog(at('14:00'), at('15:00'), 'ok'),
      prog('20260115140000', at('15:00'), 'short start'),
      prog(at('15:00'), '2026-01-15T16:00:00', 'no zone'),
      prog('', '', 'empty'),
      { channel_id: 'c', title: 'missing' } as unknown as EpgProgramme,
      prog('2026-01-15T16:00:00Z', '2026-01-15T17:00:00-00:00', 'zulu'),
    ];
    const guide = channelGuide(list);
    expect(positions(guide).map((i) => list[i]!.title)).toEqual(['ok', 'zulu']);
    expect(rowBlocks(list, base, base).map((b) => b.programme.title)).toEqual(['ok', 'zulu']);
    for (const b of rowBlocks(list, base, base)) {
      expect(Number.isFinite(b.left) && Number.isFinite(b.width)).toBe(true);
    }
    expect(placeable(list)).toBe(true);
    expect(placeable([prog('x', 'y')])).toBe(false);
    expect(placeable([])).toBe(false);
    expect(placeable(undefined)).toBe(false);
  });

  it('reads a channel once per merge, sorted lists without a copy', () => {
    const channel = ProgrammeGuide.of([prog(at('14:00'), at('15:00')), prog(at('15:00'), at('16:00'))]).channel('c')!;
    expect(channel.placeable()).toBe(channel.placeable());
    expect(channel.placeable().index).toBeNull();
  });

  it('finds the programmes of the window in a long list, in list order, including a long one from before', () => {
    const list: EpgProgramme[] = [];
    list.push(prog('2026-01-14T00:00:00+00:00', '2026-01-16T00:00:00+00:00', 'marathon'));
    for (let h = 0; h < 24; h++) {
      const hh = String(h).padStart(2, '0');
      const next = String(h + 1).padStart(2, '0');
      list.push(prog(at(`${hh}:00`), h === 23 ? '2026-01-16T00:00:00+00:00' : at(`${next}:00`), `h${hh}`));
    }
    const titles = rowBlocks(list, base, base).map((b) => b.programme.title);
    expect(titles).toEqual(['marathon', 'h13', 'h14', 'h15', 'h16', 'h17', 'h18']);
  });

  it('handles an unsorted list and draws its blocks in list order', () => {
    const list = [prog(at('16:00'), at('17:00'), 'c'), prog(at('14:00'), at('15:00'), 'a'), prog(at('09:00'), at('10:00'), 'old'), prog(at('15:00'), at('16:00'), 'b')];
    const blocks = rowBlocks(list, base, base);
    expect(blocks.map((b) => [b.programme.title, b.left])).toEqual([
      ['c', 480],
      ['a', 0],
      ['b', 240],
    ]);
    expect(blocks.map((b) => b.key)).toEqual([0, 1, 3]);
  });

  it('keeps list order among programmes starting together', () => {
    const list = [prog(at('15:00'), at('16:00'), 'x'), prog(at('14:00'), at('15:00'), 'first'), prog(at('14:00'), at('14:30'), 'second')];
    const guide = channelGuide(list);
    expect(positions(guide)).toEqual([1, 2, 0]);
    expect(programmesBetween(guide, utc('14:10'), utc('14:20')).map((k) => list[positions(guide)[k]!]!.title)).toEqual(['first', 'second']);
  });

  it('marks the block on air with its progress', () => {
    const list = [prog(at('13:00'), at('14:30'), 'late'), prog(at('14:30'), at('15:30'), 'now'), prog(at('15:30'), at('16:00'), 'later')];
    const blocks = rowBlocks(list, base, utc('14:45'));
    expect(blocks.map((b) => [b.programme.title, b.progress, b.onAir])).toEqual([
      ['late', 100, false],
      ['now', 25, true],
      ['later', 0, false],
    ]);
  });
});
