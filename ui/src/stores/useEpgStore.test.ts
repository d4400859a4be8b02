import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { parseGuideTime } from './guideTime';
import { ProgrammeGuide } from './compactGuide';
import { guideFilled, initialEpgState, useEpgStore } from './useEpgStore';
import type { EpgProgramme } from './types';

const prog = (channel_id: string, title: string, start: string, stop: string): EpgProgramme => ({ channel_id, title, start, stop });
const store = () => useEpgStore.getState();
const at = (iso: string) => Date.parse(iso);
const guideOf = (lists: Record<string, EpgProgramme[]>) => ProgrammeGuide.of(Object.values(lists).flat());
const listOf = (id: string) => store().programs.list(id);
let bridge: FakeBridge;

beforeEach(() => {
  useEpgStore.setState(initialEpgState);
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

describe('guide merge', () => {
  it('replaces the lists of the channels a document covers, keeps the others and never doubles', async () => {
    const docs: Record<string, EpgProgramme[]> = {
      'http://one': [prog('a', 'A1', '1', '2'), prog('b', 'B1', '1', '2'), prog('a', 'A2', '2', '3')],
      'http://two': [prog('b', 'B2', '1', '2'), prog('c', 'C1', '1', '2')],
    };
    bridge.handlers.fetch_epg = (args) => docs[String(args.sourceUrl)];
    await store().fetchEpg('http://one');
    await store().fetchEpg('http://two');
    await store().fetchEpg('http://two');
    const titles = (id: string) => listOf(id)?.map((p) => p.title);
    expect(titles('a')).toEqual(['A1', 'A2']);
    expect(titles('b')).toEqual(['B2']);
    expect(titles('c')).toEqual(['C1']);
    expect(bridge.callsOf('fetch_epg')[0]).toEqual({ sourceUrl: 'http://one' });
  });

  it('keeps what it held when a fetch fails, without rejecting', async () => {
    useEpgStore.setState({ programs: guideOf({ a: [prog('a', 'kept', '1', '2')] }) });
    bridge.handlers.fetch_epg = () => {
      throw 'Failed to fetch EPG XML';
    };
    await expect(store().fetchEpg('http://x')).resolves.toBeUndefined();
    expect(listOf('a')?.[0]?.title).toBe('kept');
  });

  it('holds the programmes in its own form once filled, so the answer can go', async () => {
    const answer = [prog('a', 'A1', '1', '2'), prog('a', 'A2', '2', '3'), prog('b', 'B1', '1', '2')];
    bridge.handlers.fetch_epg = () => answer;
    await store().fetchEpg('http://x');
    await guideFilled();
    for (const p of answer) Object.assign(p, { title: 'changed', start: 'changed', channel_id: 'changed' });
    expect(listOf('a')).toEqual([prog('a', 'A1', '1', '2'), prog('a', 'A2', '2', '3')]);
    expect(listOf('b')).toEqual([prog('b', 'B1', '1', '2')]);
  });

  it('merges answers in the order they arrive, also when the first takes longer to group', async () => {
    // Alternating channels make one run per programme: the first answer is grouped over many slices.
    const long = Array.from({ length: 40_000 }, (_, i) => prog(`c${i % 2}`, 'long', '1', '2'));
    long.push(prog('shared', 'from the first', '1', '2'));
    const first = bridge.hold('fetch_epg');
    const second = bridge.hold('fetch_epg');
    const one = store().fetchEpg('http://one');
    const two = store().fetchEpg('http://two');
    first.resolve(long);
    await Promise.resolve();
    second.resolve([prog('shared', 'from the second', '1', '2')]);
    await Promise.all([one, two]);
    expect(listOf('shared')?.map((p) => p.title)).toEqual(['from the second']);
    expect(store().programs.channel('c0')?.count).toBe(20_000);
  }, 60_000);

  it('while a decoded answer is grouped, looks up the channels wanted on their own; once merged, the guide answers', async () => {
    const answer = [prog('a', 'A1', '1', '2'), prog('b', 'B1', '1', '2')];
    bridge.handlers.fetch_epg = () => answer;
    bridge.handlers.get_epg_for_channel = (args) => answer.filter((p) => p.channel_id === args.channelId);
    store().wantEarly(['a']);
    expect(bridge.callsOf('get_epg_for_channel')).toEqual([]);
    // The page asks for the channels in view as soon as the answer is decoded.
    const seen: (string | null)[] = [];
    const stop = useEpgStore.subscribe((s, prev) => {
      if (s.early !== prev.early) seen.push(s.early === null ? null : 'open');
      if (s.early !== null && prev.early === null) s.wantEarly(['a', 'b', 'a']);
    });
    await store().fetchEpg('http://x');
    stop();
    expect(bridge.callsOf('get_epg_for_channel')).toEqual([{ channelId: 'a' }, { channelId: 'b' }]);
    expect(seen[0]).toBe('open');
    expect(seen[seen.length - 1]).toBeNull();
    expect(store().early).toBeNull();
    expect(listOf('a')?.map((p) => p.title)).toEqual(['A1']);
    store().wantEarly(['c']);
    expect(bridge.callsOf('get_epg_for_channel')).toHaveLength(2);
  });

  it('takes channel ids from the provider as plain keys', async () => {
    bridge.handlers.fetch_epg = () => [prog('__proto__', 'P', '1', '2'), prog('constructor', 'C', '1', '2')];
    await store().fetchEpg('http://x');
    expect([...store().programs.ids()].sort()).toEqual(['__proto__', 'constructor']);
    expect(store().getNowAndNext('toString', 0)).toEqual({ now: null, next: null });
  });
});

describe('sources', () => {
  it('adds a source and then fetches its guide before finishing', async () => {
    bridge.handlers.add_epg_source = (args) => ({ id: 's1', name: args.name, url: args.url });
    bridge.handlers.fetch_epg = () => [prog('a', 'A', '1', '2')];
    await store().addSource('Guide', 'http://g');
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['add_epg_source', 'fetch_epg']);
    expect(store().sources).toEqual([{ id: 's1', name: 'Guide', url: 'http://g' }]);
    expect(listOf('a')).toHaveLength(1);
  });

  it('rejects a failed add before any guide fetch', async () => {
    bridge.handlers.add_epg_source = () => {
      throw 'write failed';
    };
    await expect(store().addSource('G', 'http://g')).rejects.toBe('write failed');
    expect(bridge.callsOf('fetch_epg')).toEqual([]);
    expect(store().sources).toEqual([]);
  });

  it('removing a source takes the lists its address gave along, unless another source names it', async () => {
    const docs: Record<string, EpgProgramme[]> = {
      'http://rm-a': [prog('a', 'A1', '1', '2'), prog('b', 'A2', '1', '2')],
      'http://rm-b': [prog('b', 'B2', '1', '2'), prog('c', 'B3', '1', '2')],
    };
    bridge.handlers.fetch_epg = (args) => docs[String(args.sourceUrl)];
    bridge.handlers.remove_epg_source = () => null;
    useEpgStore.setState({
      sources: [
        { id: 'a', name: 'A', url: 'http://rm-a' },
        { id: 'a2', name: 'A again', url: 'http://rm-a' },
        { id: 'b', name: 'B', url: 'http://rm-b' },
      ],
    });
    await store().fetchEpg('http://rm-a');
    await store().fetchEpg('http://rm-b');
    const titles = () => ['a', 'b', 'c'].map((id) => listOf(id)?.map((p) => p.title).join() ?? '-').join('|');
    expect(titles()).toBe('A1|B2|B3');

    await store().removeSource('a');
    expect(titles()).toBe('A1|B2|B3');
    const before = store().programs;
    await store().removeSource('b');
    expect(titles()).toBe('A1|-|-');
    expect(store().programs).not.toBe(before);
    expect(store().getNowAndNext('c', 1)).toEqual({ now: null, next: null });
    await store().removeSource('a2');
    expect(titles()).toBe('-|-|-');
    expect(store().sources).toEqual([]);
  });

  it('drops an answer for a removed source that arrives after the removal', async () => {
    bridge.handlers.remove_epg_source = () => null;
    useEpgStore.setState({ sources: [{ id: 'late', name: 'Late', url: 'http://rm-late' }] });
    const held = bridge.hold('fetch_epg');
    const fetching = store().fetchEpg('http://rm-late');
    await store().removeSource('late');
    held.resolve([prog('late', 'L', '1', '2')]);
    await fetching;
    expect(listOf('late')).toBeUndefined();

    // Added again, its address is fetched and filed as any other.
    bridge.handlers.add_epg_source = (args) => ({ id: 'late2', name: args.name, url: args.url });
    bridge.handlers.fetch_epg = () => [prog('late', 'L', '1', '2')];
    await store().addSource('Late', 'http://rm-late');
    expect(listOf('late')).toHaveLength(1);
  });
});

describe('now and next', () => {
  const list = [
    prog('a', 'Early', '2024-05-01T18:00:00+01:00', '2024-05-01T20:00:00+01:00'),
    prog('a', 'Evening', '2024-05-01T20:00:00+01:00', '2024-05-01T21:00:00+01:00'),
    prog('a', 'Late', '2024-05-01T21:30:00+01:00', '2024-05-01T23:00:00+01:00'),
    prog('a', 'Later', '2024-05-01T23:00:00+01:00', '2024-05-02T00:00:00+01:00'),
  ];
  beforeEach(() => useEpgStore.setState({ programs: guideOf({ a: list, empty: [] }) }));

  it.each([
    ['19:30 UTC is 20:30 at +01:00', '2024-05-01T19:30:00Z', 'Evening', 'Late'],
    ['20:30 UTC is after the programme', '2024-05-01T20:30:00Z', 'Late', 'Later'],
    ['the start instant is current', '2024-05-01T19:00:00Z', 'Evening', 'Late'],
    ['the stop instant is not', '2024-05-01T20:00:00Z', null, null],
    ['a gap between programmes', '2024-05-01T20:10:00Z', null, null],
    ['the same instant written at another offset', '2024-05-01T15:45:00-03:45', 'Evening', 'Late'],
  ])('%s', (_name, now, nowTitle, nextTitle) => {
    const r = store().getNowAndNext('a', at(now));
    expect(r.now?.title ?? null).toBe(nowTitle);
    expect(r.next?.title ?? null).toBe(nextTitle);
  });

  it('gives nothing for an empty or unknown channel', () => {
    expect(store().getNowAndNext('empty', at('2024-05-01T19:30:00Z'))).toEqual({ now: null, next: null });
    expect(store().getNowAndNext('nope', at('2024-05-01T19:30:00Z'))).toEqual({ now: null, next: null });
  });

  it('never takes a programme with an unreadable time as current', () => {
    useEpgStore.setState({
      programs: guideOf({
        x: [
          prog('x', 'Short', '20240501', '20240502'),
          prog('x', 'Bad stop', '2024-05-01T19:00:00+00:00', 'soon'),
          prog('x', 'Good', '2024-05-01T19:00:00+00:00', '2024-05-01T20:00:00+00:00'),
        ],
      }),
    });
    expect(store().getNowAndNext('x', at('2024-05-01T19:30:00Z')).now?.title).toBe('Good');
  });
});

describe('parseGuideTime', () => {
  it.each([
    ['2024-05-01T20:00:00+01:00', Date.UTC(2024, 4, 1, 19)],
    ['2024-05-01T20:00:00-02:30', Date.UTC(2024, 4, 1, 22, 30)],
    ['2024-05-01T20:00:00Z', Date.UTC(2024, 4, 1, 20)],
    ['2024-05-01T20:00:00+0100', Date.UTC(2024, 4, 1, 19)],
    ['2024-05-01T20:00:00', null],
    ['20240501200000 +0100', null],
    ['2024', null],
    ['2024-13-01T20:00:00+00:00', null],
    ['', null],
  ])('%s', (text, expected) => {
    expect(parseGuideTime(text)).toBe(expected);
  });
});
