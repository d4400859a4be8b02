import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { GUIDE_FRESH_MS, GuideFetchLog, guideFetchLog } from '../../stores/guideFetchLog';
import { initialEpgState, useEpgStore } from '../../stores/useEpgStore';
import { addressSetKey, fetchStaleGuides, fetchUntriedGuides, guideAddresses } from './guideLoading';

const T0 = 1_800_000_000_000;

describe('GuideFetchLog', () => {
  it.each([
    ['never fetched', [], T0, true],
    ['fetched a minute ago', [['ok', T0 - 60_000]], T0, false],
    ['fetched just under an hour ago', [['ok', T0 - GUIDE_FRESH_MS + 1]], T0, false],
    ['fetched an hour ago', [['ok', T0 - GUIDE_FRESH_MS]], T0, true],
    ['failed a minute ago', [['fail', T0 - 60_000]], T0, true],
    ['fetched, then failed', [['ok', T0 - 120_000], ['fail', T0 - 60_000]], T0, true],
    ['failed, then fetched', [['fail', T0 - 120_000], ['ok', T0 - 60_000]], T0, false],
    ['fetched "in the future" (the clock went back)', [['ok', T0 + 60_000]], T0, true],
  ] as const)('%s: wanted %s', (_what, history, now, wanted) => {
    const log = new GuideFetchLog();
    for (const [outcome, at] of history) {
      log.began('u');
      log.ended('u', outcome === 'ok', at);
    }
    expect(log.wanted('u', now)).toBe(wanted);
    expect(log.wanted('other', now)).toBe(true);
  });

  it('wants no second download of an address while one runs', () => {
    const log = new GuideFetchLog();
    log.began('u');
    expect(log.wanted('u', T0)).toBe(false);
    log.began('u');
    log.ended('u', false, T0);
    expect(log.wanted('u', T0)).toBe(false);
    log.ended('u', false, T0);
    expect(log.wanted('u', T0)).toBe(true);
  });
});

describe('guide addresses', () => {
  it('keeps each address once, in list order, without empty ones', () => {
    expect(guideAddresses([{ url: 'b' }, { url: 'a' }, { url: 'b' }, { url: '' }])).toEqual(['b', 'a']);
  });

  it.each([
    [['a', 'b'], ['b', 'a'], true],
    [['a', 'b'], ['a'], false],
    [['a'], ['c'], false],
    [['a\n', 'b'], ['a', '\nb'], false],
  ])('%j and %j name the same set: %s', (x, y, same) => {
    expect(addressSetKey(x) === addressSetKey(y)).toBe(same);
  });
});

describe('downloading guides from the page', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    useEpgStore.setState(initialEpgState);
    guideFetchLog.clear();
    bridge = installFakeBridge();
  });
  afterEach(() => {
    bridge.uninstall();
    guideFetchLog.clear();
  });

  const fetchEpg = (url: string) => useEpgStore.getState().fetchEpg(url);

  it('starts every wanted address side by side and none again while they run or once fresh', async () => {
    const one = bridge.hold('fetch_epg');
    const two = bridge.hold('fetch_epg');
    bridge.handlers.fetch_epg = (args) => [{ channel_id: String(args.sourceUrl), title: 't', start: 's', stop: 's' }];
    expect(fetchStaleGuides(['http://a', 'http://b'], guideFetchLog, Date.now(), fetchEpg)).toEqual(['http://a', 'http://b']);
    expect(bridge.callsOf('fetch_epg')).toEqual([{ sourceUrl: 'http://a' }, { sourceUrl: 'http://b' }]);
    // The page visited again while both still download.
    expect(fetchStaleGuides(['http://a', 'http://b'], guideFetchLog, Date.now(), fetchEpg)).toEqual([]);
    one.resolve([{ channel_id: 'a', title: 't', start: 's', stop: 's' }]);
    two.reject('Failed to fetch EPG XML');
    await new Promise((r) => setTimeout(r, 0));
    await new Promise((r) => setTimeout(r, 0));
    expect(useEpgStore.getState().programs.list('a')).toHaveLength(1);
    // a is fresh; b failed and is asked for again; a new address is fetched.
    expect(fetchStaleGuides(['http://a', 'http://b', 'http://c'], guideFetchLog, Date.now(), fetchEpg)).toEqual(['http://b', 'http://c']);
    // An hour later a is downloaded again.
    expect(fetchStaleGuides(['http://a'], guideFetchLog, Date.now() + GUIDE_FRESH_MS, fetchEpg)).toEqual(['http://a']);
  });

  it('asks for a failed address once a visit, however often the list of sources comes in during it', async () => {
    bridge.handlers.fetch_epg = (args) => {
      if (args.sourceUrl === 'http://broken') throw 'Failed to fetch EPG XML';
      return [];
    };
    // Each download has ended once the log says so: the failed one is wanted again, the others
    // were fetched.
    const ended = (fetched: string[]) =>
      vi.waitFor(() => {
        expect(guideFetchLog.wanted('http://broken', Date.now())).toBe(true);
        for (const u of fetched) expect(guideFetchLog.fetchedBefore(u)).toBe(true);
      });
    const visit = new Set<string>();
    // The page opens with the sources it held, then the listing comes back with a new one.
    expect(fetchStaleGuides(['http://a', 'http://broken'], guideFetchLog, Date.now(), fetchEpg, visit)).toEqual(['http://a', 'http://broken']);
    await ended(['http://a']);
    expect(fetchStaleGuides(['http://a', 'http://broken', 'http://c'], guideFetchLog, Date.now(), fetchEpg, visit)).toEqual(['http://c']);
    await ended(['http://a', 'http://c']);
    // An hour on, within the same visit, the address that was fetched is due again; the failed one
    // still waits for the next visit.
    expect(fetchStaleGuides(['http://a', 'http://broken', 'http://c', 'http://d'], guideFetchLog, Date.now() + GUIDE_FRESH_MS, fetchEpg, visit)).toEqual([
      'http://a',
      'http://c',
      'http://d',
    ]);
    // The next visit asks for it again.
    expect(fetchStaleGuides(['http://broken'], guideFetchLog, Date.now(), fetchEpg, new Set())).toEqual(['http://broken']);
    expect(bridge.callsOf('fetch_epg').filter((c) => c.sourceUrl === 'http://broken')).toHaveLength(2);
  });

  it('at start-up fetches only what no one has asked for in this run, and the page then none of it again', async () => {
    const running = bridge.hold('fetch_epg');
    bridge.handlers.fetch_epg = (args) => {
      if (args.sourceUrl === 'http://failed') throw 'Failed to fetch EPG XML';
      return [];
    };
    // The guide page got there first for two addresses: one still downloads, one failed.
    expect(fetchStaleGuides(['http://running', 'http://failed'], guideFetchLog, Date.now(), fetchEpg)).toEqual(['http://running', 'http://failed']);
    await new Promise((r) => setTimeout(r, 0));
    expect(guideFetchLog.wanted('http://failed', Date.now())).toBe(true);
    const start = bridge.hold('fetch_epg');
    expect(fetchUntriedGuides(['http://running', 'http://failed', 'http://new'], guideFetchLog, fetchEpg)).toEqual(['http://new']);
    expect(bridge.callsOf('fetch_epg').map((c) => c.sourceUrl)).toEqual(['http://running', 'http://failed', 'http://new']);
    // The guide page opened while the start-up download runs asks for the failed one only.
    expect(fetchStaleGuides(['http://running', 'http://failed', 'http://new'], guideFetchLog, Date.now(), fetchEpg)).toEqual(['http://failed']);
    running.resolve([]);
    start.resolve([]);
    await new Promise((r) => setTimeout(r, 0));
    expect(guideFetchLog.wanted('http://new', Date.now())).toBe(false);
  });

  it('counts a guide fetched when its source was added', async () => {
    bridge.handlers.add_epg_source = (args) => ({ id: 's1', name: args.name, url: args.url });
    bridge.handlers.fetch_epg = () => [];
    await useEpgStore.getState().addSource('Guide', 'http://g');
    expect(fetchStaleGuides(['http://g'], guideFetchLog, Date.now(), fetchEpg)).toEqual([]);
  });

  it('does not take an answer it cannot merge for a success', async () => {
    bridge.handlers.fetch_epg = () => 42;
    await expect(fetchEpg('http://bad')).resolves.toBeUndefined();
    expect(guideFetchLog.wanted('http://bad', Date.now())).toBe(true);
  });
});
