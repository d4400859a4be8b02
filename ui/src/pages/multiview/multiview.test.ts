import { describe, expect, it } from 'vitest';
import type { Channel } from '../../stores/types';
import { ChannelIndex } from '../live/channelLists';
import { channelChoices } from './channelChoices';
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
    expect(index.plainCategories).toEqual(['Other', 'Sports', 'apples', '|US| News', '|us| Movies']);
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

describe('Multiview sidebar folding', () => {
  const E = { collapsed: false, overlay: false, pinned: false, typing: false };
  const C = { collapsed: true, overlay: false, pinned: false, typing: false };
  const O = { collapsed: true, overlay: true, pinned: false, typing: false };
  const P = { collapsed: false, overlay: false, pinned: true, typing: false };
  const typing = (s: FoldState): FoldState => ({ ...s, typing: true });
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
    ['a panel chosen from the grid brings the folded sidebar back', C, 'panel-chosen', O],
    ['a panel chosen from the grid leaves the overlay shown', O, 'panel-chosen', O],
    ['a panel chosen from the grid leaves the expanded sidebar', E, 'panel-chosen', E],
    ['a timer due while a field has the focus holds the sidebar', E, 'typing', typing(E)],
    ['the fold timer leaves the sidebar while its field has the focus', typing(E), 'fold-timer', typing(E)],
    ['the fold timer leaves the overlay while its field has the focus', typing(O), 'fold-timer', typing(O)],
    ['the hide timer leaves the overlay while its field has the focus', typing(O), 'hide-timer', typing(O)],
    ['the focus leaving the field lets it fold again', typing(O), 'typed', O],
    ['the button still folds it while its field has the focus', typing(E), 'toggle', typing(C)],
  ])('%s', (_name, from, event, to) => {
    expect(foldNext(from, event)).toEqual(to);
  });

  it.each<[FoldState, boolean, string, string, string]>([
    [E, true, '‹', 'Hide sidebar', 'mv-screen'],
    [P, false, '‹', 'Hide sidebar', 'mv-screen'],
    [C, false, '‹', 'Pin sidebar', 'mv-screen mv-sidebar-collapsed'],
    [O, true, '›', 'Pin sidebar', 'mv-screen mv-sidebar-collapsed mv-sidebar-overlay'],
    [typing(E), true, '‹', 'Hide sidebar', 'mv-screen'],
    [typing(O), true, '›', 'Pin sidebar', 'mv-screen mv-sidebar-collapsed mv-sidebar-overlay'],
  ])('%j: fold timer %s, button %s "%s", class "%s"', (s, runs, glyph, title, cls) => {
    expect(foldTimerRuns(s)).toBe(runs);
    expect(collapseButton(s)).toEqual({ glyph, title });
    expect(screenClass(s)).toBe(cls);
  });
});
