import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FADE_MS, SPLASH_MINIMUM_MS, SplashTiming, resetSplashForTests, splashFinished } from './splashTiming';

function mount(minimum = SPLASH_MINIMUM_MS) {
  const seen: string[] = [];
  const timing = new SplashTiming(Date.now(), minimum, {
    onFade: () => seen.push(`fade@${Date.now()}`),
    onGone: () => seen.push(`gone@${Date.now()}`),
  });
  return { timing, seen };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
  resetSplashForTests();
});
afterEach(() => vi.useRealTimers());

describe('splash timing', () => {
  it('waits for the playlists before counting down', () => {
    const { seen } = mount();
    vi.advanceTimersByTime(60_000);
    expect(seen).toEqual([]);
    expect(splashFinished()).toBe(false);
  });

  it('stays 12 s from mounting when the playlists come early, then fades for 420 ms', () => {
    const { timing, seen } = mount();
    vi.advanceTimersByTime(300);
    timing.playlistsLoaded();
    vi.advanceTimersByTime(SPLASH_MINIMUM_MS - 301);
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual(['fade@12000']);
    expect(splashFinished()).toBe(false);
    vi.advanceTimersByTime(FADE_MS);
    expect(seen).toEqual(['fade@12000', 'gone@12420']);
    expect(splashFinished()).toBe(true);
  });

  it('fades right away when the playlists take longer than the minimum', () => {
    const { timing, seen } = mount();
    vi.advanceTimersByTime(20_000);
    timing.playlistsLoaded();
    vi.advanceTimersByTime(0);
    expect(seen).toEqual(['fade@20000']);
    vi.advanceTimersByTime(FADE_MS);
    expect(seen).toEqual(['fade@20000', 'gone@20420']);
  });

  it('counts from its own mounting and once only', () => {
    vi.advanceTimersByTime(5_000);
    const { timing, seen } = mount();
    timing.playlistsLoaded();
    vi.advanceTimersByTime(6_000);
    timing.playlistsLoaded();
    vi.advanceTimersByTime(6_000 + FADE_MS);
    expect(seen).toEqual(['fade@17000', 'gone@17420']);
  });

  it('has no minimum where the platform asks for none', () => {
    const { timing, seen } = mount(0);
    timing.playlistsLoaded();
    vi.advanceTimersByTime(FADE_MS);
    expect(seen).toEqual(['fade@0', 'gone@420']);
  });

  it('an unmounting before the fade cancels it and leaves the splash for the next mounting', () => {
    const first = mount();
    first.timing.playlistsLoaded();
    vi.advanceTimersByTime(1_000);
    first.timing.cancel();
    vi.advanceTimersByTime(60_000);
    expect(first.seen).toEqual([]);
    expect(splashFinished()).toBe(false);

    const second = mount();
    second.timing.playlistsLoaded();
    vi.advanceTimersByTime(SPLASH_MINIMUM_MS + FADE_MS);
    expect(second.seen).toEqual(['fade@73000', 'gone@73420']);
  });

  it('is not shown again once it has finished', () => {
    const first = mount(0);
    first.timing.playlistsLoaded();
    vi.advanceTimersByTime(FADE_MS);
    const second = mount();
    second.timing.playlistsLoaded();
    vi.advanceTimersByTime(60_000);
    expect(second.seen).toEqual([]);
  });
});
