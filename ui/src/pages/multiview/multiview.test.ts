import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Channel } from '../../stores/types';
import { ChannelIndex } from '../live/channelLists';
import { CellSet, type CellEngine, type CellHost } from './cellSet';
import { channelChoices, plainCategories } from './channelChoices';
import { reconnectDelay, stallAction, watchdogDue, type CellVideoEvent, type StallAction } from './cellWatch';
import { collapseButton, foldNext, foldTimerRuns, screenClass, type FoldEvent, type FoldState } from './sidebarFold';
import { assignPanel, changeLayout, LAYOUT_KEYS, LAYOUT_PANEL_COUNT, makePanels, setReconnecting, typedAddress, type LayoutKey, type MultiviewPanel } from './layouts';

const playing = (id: number, url = `http://h/${id}.m3u8`): MultiviewPanel => ({ id, url, title: `T${id}`, reconnecting: false });

describe('Multiview layouts', () => {
  it('come in display order with their panel counts', () => {
    expect(LAYOUT_KEYS.map((k) => [k, LAYOUT_PANEL_COUNT[k]])).toEqual([
      ['2H', 2],
      ['2V', 2],
      ['3', 3],
      ['4', 4],
    ]);
    expect(makePanels(2)).toEqual([
      { id: 0, url: '', title: '', reconnecting: false },
      { id: 1, url: '', title: '', reconnecting: false },
    ]);
    expect(makePanels(2, 2).map((p) => p.id)).toEqual([2, 3]);
  });

  it.each<[string, MultiviewPanel[], number, LayoutKey, number[], number[], number]>([
    ['2H to 4 appends two empty panels', [playing(0), playing(1)], 1, '4', [0, 1, 2, 3], [], 1],
    ['3 to 2H drops the third', [playing(0), playing(1), playing(2)], 0, '2H', [0, 1], [2], 0],
    ['4 to 2V with the focus on the fourth moves it to the first', [playing(0), playing(1), playing(2), playing(3)], 3, '2V', [0, 1], [2, 3], 0],
    ['4 to 3 keeps a focus on the third', [playing(0), playing(1), playing(2), playing(3)], 2, '3', [0, 1, 2], [3], 2],
    ['the same layout changes nothing', [playing(0), playing(1)], 1, '2V', [0, 1], [], 1],
  ])('%s', (_name, panels, focus, layout, ids, dropped, nextFocus) => {
    const change = changeLayout(panels, focus, layout);
    expect(change.panels.map((p) => p.id)).toEqual(ids);
    expect(change.dropped).toEqual(dropped);
    expect(change.focus).toBe(nextFocus);
    // Kept panels keep their channels; new ones are empty.
    for (const p of change.panels) expect(p).toEqual(panels.find((q) => q.id === p.id) ?? { id: p.id, url: '', title: '', reconnecting: false });
  });

  it('going back to a larger layout gives an empty cell, not the dropped channel', () => {
    const small = changeLayout([playing(0), playing(1), playing(2)], 0, '2H');
    const again = changeLayout(small.panels, small.focus, '3');
    expect(again.panels[2]).toEqual({ id: 2, url: '', title: '', reconnecting: false });
  });

  it('an assignment replaces address and title and clears the reconnecting flag of that panel only', () => {
    const panels = [{ ...playing(0), reconnecting: true }, { ...playing(1), reconnecting: true }];
    expect(assignPanel(panels, 0, 'http://x/a.m3u8', 'A')).toEqual([
      { id: 0, url: 'http://x/a.m3u8', title: 'A', reconnecting: false },
      panels[1],
    ]);
  });

  it('setting the flag it already has gives the same list', () => {
    const panels = [playing(0), playing(1)];
    expect(setReconnecting(panels, 1, false)).toBe(panels);
    expect(setReconnecting(panels, 1, true)[1]!.reconnecting).toBe(true);
  });

  it.each([
    ['  http://x/a.m3u8  ', 'http://x/a.m3u8'],
    ['\thttp://x/b.ts\n', 'http://x/b.ts'],
    ['', null],
    ['   \t ', null],
  ])('the typed address %j plays as %j', (text, expected) => {
    expect(typedAddress(text)).toBe(expected);
  });
});

let n = 0;
const ch = (name: string, group_title?: string | null): Channel => ({ id: `c${++n}`, name, stream_url: `http://h/${n}.m3u8`, group_title, playlist_id: 'p1' });

describe('Multiview channel list', () => {
  it('sorts categories by code units with no group first, a channel without one under "Other"', () => {
    const index = new ChannelIndex([ch('a', 'Sports'), ch('b', '|US| News'), ch('c', null), ch('d', 'apples'), ch('e', '|us| Movies'), ch('f', 'Other')]);
    expect(plainCategories(index)).toEqual(['Other', 'Sports', 'apples', '|US| News', '|us| Movies']);
  });

  it('holds the first 300 of 1,000 matching channels, in list order', () => {
    const channels = Array.from({ length: 1000 }, (_, i) => ch(`Chan ${i}`, i % 2 ? 'Odd' : 'Even'));
    const index = new ChannelIndex(channels);
    const all = channelChoices(index, 'ALL', '');
    expect(all.length).toBe(300);
    expect(all[0]!.name).toBe('Chan 0');
    expect(all[299]!.name).toBe('Chan 299');
    const odd = channelChoices(index, 'Odd', 'CHAN');
    expect(odd.length).toBe(300);
    expect(odd[1]!.name).toBe('Chan 3');
    expect(channelChoices(index, 'Odd', 'chan 99').map((c) => c.name)).toEqual(['Chan 99', 'Chan 991', 'Chan 993', 'Chan 995', 'Chan 997', 'Chan 999']);
  });

  it('"Other" lists the channels without a group and those of the group "Other"', () => {
    const index = new ChannelIndex([ch('x', null), ch('y', 'Other'), ch('z', 'News'), ch('w', '')]);
    expect(channelChoices(index, 'Other', '').map((c) => c.name)).toEqual(['x', 'y', 'w']);
  });
});

describe('Multiview watch decisions', () => {
  it.each<[CellVideoEvent, StallAction]>([
    ['timeupdate', 'progress'],
    ['playing', 'recovered'],
    ['waiting', 'arm'],
    ['stalled', 'rearm'],
    ['error', 'rearm'],
    ['ended', 'reconnect'],
  ])('"%s" leads to %s', (event, action) => {
    expect(stallAction(event)).toBe(action);
  });

  const video = (paused = false, ended = false) => ({ paused, ended });
  it.each([
    ['no progress for 20,001 ms', { hasUrl: true, reconnecting: false, video: video(), lastProgress: 0 }, 20_001, true],
    ['exactly 20,000 ms', { hasUrl: true, reconnecting: false, video: video(), lastProgress: 0 }, 20_000, false],
    ['paused', { hasUrl: true, reconnecting: false, video: video(true), lastProgress: 0 }, 60_000, false],
    ['ended', { hasUrl: true, reconnecting: false, video: video(false, true), lastProgress: 0 }, 60_000, false],
    ['reconnecting', { hasUrl: true, reconnecting: true, video: video(), lastProgress: 0 }, 60_000, false],
    ['empty cell', { hasUrl: false, reconnecting: false, video: video(), lastProgress: 0 }, 60_000, false],
    ['no element', { hasUrl: true, reconnecting: false, video: null, lastProgress: 0 }, 60_000, false],
  ])('the watchdog for %s: %s', (_name, cell, now, due) => {
    expect(watchdogDue(cell, now)).toBe(due);
  });

  it.each([
    [0, 3_000],
    [1, 6_000],
    [2, 12_000],
    [3, 24_000],
    [4, 48_000],
    [5, 60_000],
    [40, 60_000],
    [-1, 3_000],
  ])('after %i failures the next try waits %i ms', (failures, ms) => {
    expect(reconnectDelay(failures)).toBe(ms);
  });
});

// A video element as far as the cells use it, counting its listeners.
class FakeVideo extends EventTarget {
  paused = false;
  ended = false;
  muted = false;
  src = '';
  srcObject = null;
  listeners = 0;
  getAttribute(name: string) {
    return name === 'src' && this.src !== '' ? this.src : null;
  }
  addEventListener(type: string, fn: EventListenerOrEventListenerObject | null, o?: AddEventListenerOptions | boolean) {
    this.listeners++;
    super.addEventListener(type, fn, o);
  }
  removeEventListener(type: string, fn: EventListenerOrEventListenerObject | null, o?: EventListenerOptions | boolean) {
    this.listeners--;
    super.removeEventListener(type, fn, o);
  }
  fire(type: string) {
    this.dispatchEvent(new Event(type));
  }
}

interface Attached {
  video: FakeVideo;
  url: string;
  fail: () => void;
  first: (v: HTMLVideoElement) => void;
  detached: boolean;
}

const last = <T,>(list: readonly T[]): T => list[list.length - 1]!;

function rig(initial: MultiviewPanel[], focus = 0) {
  const state = { panels: initial as readonly MultiviewPanel[], focus };
  const attached: Attached[] = [];
  const host: CellHost = {
    panels: () => state.panels,
    focus: () => state.focus,
    setReconnecting: (id, on) => {
      state.panels = setReconnecting(state.panels, id, on);
    },
  };
  const engine: CellEngine<Attached> = {
    attach(video, url, fail, first) {
      const a = { video: video as unknown as FakeVideo, url, fail, first, detached: false };
      a.video.src = `blob:${url}`;
      attached.push(a);
      return a;
    },
    detach(a) {
      a.detached = true;
    },
  };
  const cells = new CellSet(host, engine);
  const videos = [0, 1, 2, 3].map(() => new FakeVideo());
  const bind = (id: number) => cells.bind(id, videos[id] as unknown as HTMLVideoElement);
  const live = () => attached.filter((a) => !a.detached);
  const assign = (id: number, url: string) => {
    cells.assigned(id);
    state.panels = assignPanel(state.panels, id, url, url);
    cells.sync();
  };
  return { state, cells, videos, attached, live, bind, assign, panel: (id: number) => state.panels.find((p) => p.id === id)! };
}

describe('Multiview cells', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('a new address starts its stream once; the same assignment made again restarts it', () => {
    const r = rig(makePanels(2));
    r.bind(0);
    r.bind(1);
    r.cells.sync();
    expect(r.attached).toEqual([]);
    r.assign(0, 'http://a/1.m3u8');
    r.cells.sync();
    expect(r.attached.map((a) => a.url)).toEqual(['http://a/1.m3u8']);
    r.assign(0, 'http://a/1.m3u8');
    expect(r.attached.map((a) => a.url)).toEqual(['http://a/1.m3u8', 'http://a/1.m3u8']);
  });

  it('the first playing mutes every cell but the one in focus at that moment; a focus change moves the sound', () => {
    const r = rig(makePanels(2), 1);
    r.bind(0);
    r.bind(1);
    r.assign(0, 'http://a/0.m3u8');
    r.assign(1, 'http://a/1.m3u8');
    r.attached[0]!.first(r.videos[0] as unknown as HTMLVideoElement);
    r.attached[1]!.first(r.videos[1] as unknown as HTMLVideoElement);
    expect([r.videos[0]!.muted, r.videos[1]!.muted]).toEqual([true, false]);
    r.state.focus = 0;
    r.cells.applyFocus();
    expect(r.videos.slice(0, 2).map((v) => v.muted)).toEqual([false, true]);
  });

  it('a stall reconnects after 10 s plus the wait, which grows while the stream keeps failing and resets once it plays', async () => {
    const r = rig(makePanels(2));
    r.bind(0);
    r.assign(0, 'http://a/0.m3u8');
    const tries = () => r.attached.length;
    r.videos[0]!.fire('waiting');
    await vi.advanceTimersByTimeAsync(9_999);
    expect(r.panel(0).reconnecting).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.panel(0).reconnecting).toBe(true);
    await vi.advanceTimersByTimeAsync(2_999);
    expect(tries()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(tries()).toBe(2);
    expect(r.panel(0).reconnecting).toBe(false);
    expect(r.attached[0]!.detached).toBe(false); // the engine ends the old stream itself when it attaches the new one
    // Fatal playlist failures: 6 s, then 12 s.
    r.attached[1]!.fail();
    await vi.advanceTimersByTimeAsync(5_999);
    expect(tries()).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(tries()).toBe(3);
    r.attached[2]!.fail();
    await vi.advanceTimersByTimeAsync(11_999);
    expect(tries()).toBe(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(tries()).toBe(4);
    // It played: the next failure waits 3 s again.
    r.videos[0]!.fire('playing');
    r.attached[3]!.fail();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(tries()).toBe(5);
  });

  it('the wait stops growing at 60 s, for as long as the stream keeps failing', async () => {
    const r = rig(makePanels(2));
    r.bind(0);
    r.assign(0, 'http://a/dead.m3u8');
    const waits: number[] = [];
    for (let i = 0; i < 8; i++) {
      const before = r.attached.length;
      last(r.attached).fail();
      let waited = 0;
      while (r.attached.length === before && waited < 120_000) {
        await vi.advanceTimersByTimeAsync(1_000);
        waited += 1_000;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([3_000, 6_000, 12_000, 24_000, 48_000, 60_000, 60_000, 60_000]);
  });

  it('a new address cancels the reconnect pending for the old one and resets the wait', async () => {
    const r = rig(makePanels(2));
    r.bind(0);
    r.assign(0, 'http://a/old.m3u8');
    r.attached[0]!.fail();
    await vi.advanceTimersByTimeAsync(3_000);
    r.attached[1]!.fail(); // now waiting 6 s for the old address
    expect(r.panel(0).reconnecting).toBe(true);
    r.assign(0, 'http://a/new.m3u8');
    expect(r.attached.map((a) => a.url)).toEqual(['http://a/old.m3u8', 'http://a/old.m3u8', 'http://a/new.m3u8']);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(last(r.attached).url).toBe('http://a/new.m3u8');
    expect(r.cells.state(0)!.loadedUrl).toBe('http://a/new.m3u8');
    last(r.attached).fail();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(last(r.attached).url).toBe('http://a/new.m3u8');
    expect(r.attached.length).toBe(4);
  });

  it('the stall timer: "waiting" keeps a pending one, "stalled" and "error" start it afresh, progress cancels it, "ended" reconnects at once', async () => {
    const r = rig(makePanels(2));
    r.bind(0);
    r.assign(0, 'http://a/0.m3u8');
    const v = r.videos[0]!;
    v.fire('waiting');
    await vi.advanceTimersByTimeAsync(6_000);
    v.fire('waiting');
    await vi.advanceTimersByTimeAsync(4_000);
    expect(r.panel(0).reconnecting).toBe(true);
    await vi.advanceTimersByTimeAsync(3_000);
    v.fire('stalled');
    await vi.advanceTimersByTimeAsync(6_000);
    v.fire('error');
    await vi.advanceTimersByTimeAsync(6_000);
    v.fire('timeupdate');
    await vi.advanceTimersByTimeAsync(20_000);
    expect(r.panel(0).reconnecting).toBe(false);
    expect(r.attached.length).toBe(2);
    v.fire('ended');
    expect(r.panel(0).reconnecting).toBe(true);
  });

  it('an element error while the element has no source is no failure', async () => {
    const r = rig(makePanels(2));
    r.bind(0);
    r.assign(0, 'http://a/0.m3u8');
    r.videos[0]!.src = '';
    r.videos[0]!.fire('error');
    expect(r.cells.state(0)!.stallPending).toBe(false);
  });

  it('the watchdog restarts a cell frozen for more than 20 s, leaving paused and ended ones alone', async () => {
    const r = rig(makePanels(4));
    r.cells.start();
    for (const id of [0, 1, 2, 3]) r.bind(id);
    r.assign(0, 'http://a/frozen.m3u8');
    r.assign(1, 'http://a/paused.m3u8');
    r.assign(2, 'http://a/ended.m3u8');
    r.assign(3, 'http://a/moving.m3u8');
    r.videos[1]!.paused = true;
    r.videos[2]!.ended = true;
    const keepMoving = setInterval(() => r.videos[3]!.fire('timeupdate'), 1_000);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(r.state.panels.map((p) => p.reconnecting)).toEqual([false, false, false, false]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(r.state.panels.map((p) => p.reconnecting)).toEqual([true, false, false, false]);
    await vi.advanceTimersByTimeAsync(3_000);
    clearInterval(keepMoving);
    expect(r.attached.map((a) => a.url).slice(4)).toEqual(['http://a/frozen.m3u8']);
    r.cells.dispose();
  });

  it('dropping a cell ends its stream and its timers', async () => {
    const r = rig(makePanels(3));
    for (const id of [0, 1, 2]) r.bind(id);
    r.assign(2, 'http://a/2.m3u8');
    r.videos[2]!.fire('stalled');
    r.cells.drop(2);
    expect(r.attached[0]!.detached).toBe(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(r.attached.length).toBe(1);
    expect(r.cells.state(2)).toEqual({ loadedUrl: '', reconnectPending: false, stallPending: false, failures: 0 });
  });

  it('leaving the page ends every stream, timer, watchdog and video listener', async () => {
    const r = rig(makePanels(4));
    r.cells.start();
    for (const id of [0, 1, 2, 3]) r.bind(id);
    for (const id of [0, 1, 2, 3]) r.assign(id, `http://a/${id}.m3u8`);
    r.videos[0]!.fire('waiting');
    r.attached[1]!.fail();
    expect(vi.getTimerCount()).toBe(3); // watchdog, stall, reconnect
    expect(r.videos.map((v) => v.listeners)).toEqual([6, 6, 6, 6]);
    r.cells.dispose();
    expect(vi.getTimerCount()).toBe(0);
    expect(r.videos.map((v) => v.listeners)).toEqual([0, 0, 0, 0]);
    expect(r.live()).toEqual([]);
    const before = r.attached.length;
    r.videos[2]!.fire('ended');
    await vi.advanceTimersByTimeAsync(120_000);
    expect(r.attached.length).toBe(before);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('an element that goes takes its stream and listeners with it', () => {
    const r = rig(makePanels(2));
    r.bind(0);
    r.assign(0, 'http://a/0.m3u8');
    r.cells.bind(0, null);
    expect(r.attached[0]!.detached).toBe(true);
    expect(r.videos[0]!.listeners).toBe(0);
  });
});

describe('Multiview sidebar folding', () => {
  const E = { collapsed: false, overlay: false, pinned: false };
  const C = { collapsed: true, overlay: false, pinned: false };
  const O = { collapsed: true, overlay: true, pinned: false };
  const P = { collapsed: false, overlay: false, pinned: true };
  it.each<[string, FoldState, FoldEvent, FoldState]>([
    ['the fold timer collapses the expanded sidebar', E, 'fold-timer', C],
    ['the fold timer collapses the overlay', O, 'fold-timer', C],
    ['the fold timer leaves a pinned sidebar', P, 'fold-timer', P],
    ['the trigger strip shows the overlay', C, 'trigger-enter', O],
    ['the trigger strip does nothing while expanded', E, 'trigger-enter', E],
    ['the hide timer hides the overlay', O, 'hide-timer', C],
    ['the hide timer leaves the expanded sidebar', E, 'hide-timer', E],
    ['the hide timer leaves a pinned sidebar', P, 'hide-timer', P],
    ['the button collapses the expanded sidebar', E, 'toggle', C],
    ['the button pins the overlay', O, 'toggle', P],
    ['the button pins the collapsed sidebar', C, 'toggle', P],
    ['the button folds a pinned sidebar', P, 'toggle', C],
  ])('%s', (_name, from, event, to) => {
    expect(foldNext(from, event)).toEqual(to);
  });

  it.each<[FoldState, boolean, string, string, string]>([
    [E, true, '‹', 'Hide sidebar', 'mv-screen'],
    [P, false, '‹', 'Hide sidebar', 'mv-screen'],
    [C, false, '‹', 'Pin sidebar', 'mv-screen mv-sidebar-collapsed'],
    [O, true, '›', 'Pin sidebar', 'mv-screen mv-sidebar-collapsed mv-sidebar-overlay'],
  ])('%j: fold timer %s, button %s "%s", class "%s"', (s, runs, glyph, title, cls) => {
    expect(foldTimerRuns(s)).toBe(runs);
    expect(collapseButton(s)).toEqual({ glyph, title });
    expect(screenClass(s)).toBe(cls);
  });
});
