import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { newPlayerId } from './platform';
import { askProxyPort } from './proxyPort';
import { SerialPoll } from './serialPoll';

describe('player SerialPoll', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('ticks every interval while answers come in time', async () => {
    const tick = vi.fn(() => Promise.resolve());
    const poll = new SerialPoll(1000, tick);
    poll.start();
    await vi.advanceTimersByTimeAsync(999);
    expect(tick).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(4001);
    expect(tick).toHaveBeenCalledTimes(5);
    poll.stop();
    await vi.advanceTimersByTimeAsync(5000);
    expect(tick).toHaveBeenCalledTimes(5);
  });

  it('never has two calls out: a tick waits for the unanswered one, and only one waits', async () => {
    const answers: (() => void)[] = [];
    let out = 0;
    let most = 0;
    const tick = vi.fn(
      () =>
        new Promise<void>((resolve) => {
          out += 1;
          most = Math.max(most, out);
          answers.push(() => {
            out -= 1;
            resolve();
          });
        }),
    );
    const poll = new SerialPoll(1000, tick);
    poll.start();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(tick).toHaveBeenCalledTimes(1);
    // The answer lets the one waiting tick go at once, not ten of them.
    answers.shift()!();
    await vi.advanceTimersByTimeAsync(0);
    expect(tick).toHaveBeenCalledTimes(2);
    answers.shift()!();
    await vi.advanceTimersByTimeAsync(0);
    expect(tick).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(tick).toHaveBeenCalledTimes(3);
    expect(most).toBe(1);
    poll.stop();
  });

  it('a new pace counts from its change, and a call still out keeps the next tick waiting', async () => {
    const answers: (() => void)[] = [];
    const tick = vi.fn(() => new Promise<void>((resolve) => answers.push(resolve)));
    const poll = new SerialPoll(100, tick);
    poll.start();
    await vi.advanceTimersByTimeAsync(100);
    expect(tick).toHaveBeenCalledTimes(1);
    // Slower while the first call is out: nothing more goes until it is answered.
    poll.setPace(1000);
    await vi.advanceTimersByTimeAsync(2500);
    expect(tick).toHaveBeenCalledTimes(1);
    answers.shift()!();
    await vi.advanceTimersByTimeAsync(0);
    expect(tick).toHaveBeenCalledTimes(2);
    answers.shift()!();
    await vi.advanceTimersByTimeAsync(499);
    expect(tick).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(tick).toHaveBeenCalledTimes(3);
    answers.shift()!();
    // Faster again, from the change.
    poll.setPace(100);
    await vi.advanceTimersByTimeAsync(100);
    expect(tick).toHaveBeenCalledTimes(4);
    poll.stop();
  });

  it('a rejected call does not stop the poll; nothing runs after stop, even a waiting tick', async () => {
    let release: (() => void) | null = null;
    const tick = vi
      .fn<() => Promise<void>>()
      .mockRejectedValueOnce('player state lock poisoned: x')
      .mockImplementationOnce(() => new Promise<void>((r) => (release = r)))
      .mockResolvedValue(undefined);
    const poll = new SerialPoll(1000, tick);
    poll.start();
    await vi.advanceTimersByTimeAsync(2000);
    expect(tick).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1000);
    poll.stop();
    release!();
    await vi.advanceTimersByTimeAsync(5000);
    expect(tick).toHaveBeenCalledTimes(2);
  });
});

describe('player proxy port', () => {
  let bridge: FakeBridge;
  afterEach(() => bridge.uninstall());

  it.each([
    [4312, 4312],
    [null, null],
    ['4312', null],
    [0, null],
    [70000, null],
  ])('an answer of %j is taken as %j', async (answer, kept) => {
    bridge = installFakeBridge({ get_proxy_port: () => answer });
    expect(await askProxyPort()).toBe(kept);
  });

  it('a rejection is no port', async () => {
    bridge = installFakeBridge({
      get_proxy_port: () => {
        throw 'no';
      },
    });
    expect(await askProxyPort()).toBeNull();
  });
});

describe('player ids', () => {
  it('are "player-" and seven base-36 characters of a random fraction', () => {
    expect(newPlayerId(() => 0.123456789)).toBe(`player-${(0.123456789).toString(36).slice(2, 9)}`);
    expect(newPlayerId(() => 0.5)).toMatch(/^player-[0-9a-z]{7}$/);
    expect(newPlayerId()).toMatch(/^player-[0-9a-z]{7}$/);
  });
});
