import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CELL_RULES, IDLE_GRACE_MS, LIVE_TV_RULES, NativeLivePlayer, type LiveRules, type LiveView, type MpvCall } from './nativeLive';
import type { PlayerProperties } from './types';

// The program's player commands, answered at once unless a command is held.
class FakeMpv {
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  props: PlayerProperties = { duration: 0, position: 0, paused: false, volume: 100, idle: false };
  private held = new Map<string, { resolve: () => void; reject: (e: string) => void }[]>();
  private holding = new Set<string>();
  failing = new Set<string>();
  // Commands answered with this error text.
  errors = new Map<string, string>();

  call: MpvCall = <T,>(cmd: string, args: Record<string, unknown>) => {
    this.calls.push({ cmd, args });
    const answer = () => (cmd === 'player_get_properties' ? { ...this.props } : null) as T;
    if (this.failing.has(cmd)) return Promise.reject('player not found');
    const error = this.errors.get(cmd);
    if (error !== undefined) return Promise.reject(error);
    if (this.holding.has(cmd)) {
      return new Promise<T>((resolve, reject) => {
        const q = this.held.get(cmd) ?? [];
        q.push({ resolve: () => resolve(answer()), reject });
        this.held.set(cmd, q);
      });
    }
    return Promise.resolve(answer());
  };

  hold(cmd: string): void {
    this.holding.add(cmd);
  }

  // Answers the oldest held call of cmd; later calls of cmd are answered at once again.
  release(cmd: string): void {
    this.holding.delete(cmd);
    this.held.get(cmd)?.shift()?.resolve();
  }

  of(cmd: string) {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  commands() {
    return this.calls.map((c) => c.cmd).filter((c) => c !== 'player_get_properties');
  }
}

const last = (a: string[]) => a[a.length - 1];

const RECT = { x: 10, y: 20, width: 640, height: 360 };

function make(rules: LiveRules = LIVE_TV_RULES) {
  const mpv = new FakeMpv();
  const views: LiveView[] = [];
  const player = new NativeLivePlayer(rules, (v) => views.push(v), mpv.call, 'player-test');
  return { mpv, views, player, status: () => player.status };
}

// Moves the clock by whole polls, the stream advancing by `step` seconds at each.
async function play(mpv: FakeMpv, ms: number, step = 1) {
  for (let t = 0; t < ms; t += 1000) {
    mpv.props = { ...mpv.props, position: mpv.props.position + step };
    await vi.advanceTimersByTimeAsync(1000);
  }
}

describe('NativeLivePlayer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('makes a live player at the rectangle, sets the volume, loads the URL, and follows the rectangle', async () => {
    const { mpv, player } = make();
    player.setRect(RECT);
    player.setVolume(130);
    player.start('http://example.test/a.m3u8');
    await vi.advanceTimersByTimeAsync(0);
    expect(mpv.calls.slice(0, 3)).toEqual([
      { cmd: 'mpv_create', args: { playerId: 'player-test', ...RECT, live: true } },
      { cmd: 'mpv_set_volume', args: { playerId: 'player-test', volume: 130 } },
      { cmd: 'mpv_load_url', args: { playerId: 'player-test', url: 'http://example.test/a.m3u8' } },
    ]);
    player.setRect(RECT);
    expect(mpv.of('mpv_resize')).toEqual([]);
    player.setRect({ ...RECT, y: 0 });
    player.setVolume(500);
    player.setVolume(0);
    expect(mpv.of('mpv_resize')).toEqual([{ playerId: 'player-test', ...RECT, y: 0, frame: expect.any(Number) }]);
    expect(mpv.of('mpv_set_volume').map((a) => a.volume)).toEqual([130, 150, 0]);
    player.close();
    expect(last(mpv.commands())).toBe('mpv_destroy');
    player.setRect(RECT);
    expect(last(mpv.commands())).toBe('mpv_destroy');
  });

  it('plays once the position moves, and asks one question at a time', async () => {
    const { mpv, player, status } = make();
    player.start('u');
    await vi.advanceTimersByTimeAsync(0);
    expect(status()).toBe('starting');
    await play(mpv, 2000);
    expect(status()).toBe('playing');

    mpv.hold('player_get_properties');
    const before = mpv.of('player_get_properties').length;
    await vi.advanceTimersByTimeAsync(5000);
    expect(mpv.of('player_get_properties').length).toBe(before + 1);
    mpv.release('player_get_properties');
    await vi.advanceTimersByTimeAsync(0);
    expect(mpv.of('player_get_properties').length).toBe(before + 2);
  });

  it('asks quickly after a load until the picture moves, then at the rules pace; again for the next channel', async () => {
    const { mpv, player, views } = make();
    const asked = () => mpv.of('player_get_properties').length;
    player.start('one');
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(LIVE_TV_RULES.startPollMs * 3);
    expect(asked()).toBe(3);
    // The first picture: its position is seen within one quick poll, and so is the next.
    mpv.props = { ...mpv.props, position: 0.04 };
    await vi.advanceTimersByTimeAsync(LIVE_TV_RULES.startPollMs);
    expect(views[views.length - 1]?.position).toBe(0.04);
    mpv.props = { ...mpv.props, position: 0.12 };
    await vi.advanceTimersByTimeAsync(LIVE_TV_RULES.startPollMs);
    expect(player.status).toBe('playing');
    const atPicture = asked();
    await vi.advanceTimersByTimeAsync(LIVE_TV_RULES.pollMs - 1);
    expect(asked()).toBe(atPicture);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked()).toBe(atPicture + 1);

    // A channel change polls quickly again.
    mpv.props = { ...mpv.props, position: 0 };
    player.start('two');
    await vi.advanceTimersByTimeAsync(0);
    const atChange = asked();
    await vi.advanceTimersByTimeAsync(LIVE_TV_RULES.startPollMs * 5);
    expect(asked()).toBe(atChange + 5);
  });

  it('a start without a picture slows to the rules pace once the idle grace is over', async () => {
    const { mpv, player } = make();
    const asked = () => mpv.of('player_get_properties').length;
    player.start('u');
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(IDLE_GRACE_MS);
    const atGrace = asked();
    expect(atGrace).toBe(IDLE_GRACE_MS / LIVE_TV_RULES.startPollMs);
    await vi.advanceTimersByTimeAsync(LIVE_TV_RULES.pollMs * 3);
    expect(asked()).toBe(atGrace + 3);
  });

  it("plays on when the stream's clock went back and its position is below zero", async () => {
    const { mpv, player, status } = make(CELL_RULES);
    player.start('u');
    await play(mpv, 3000);
    expect(status()).toBe('playing');
    mpv.props = { ...mpv.props, position: -22.3 };
    await play(mpv, 30_000, 1);
    expect(status()).toBe('playing');
    expect(mpv.of('mpv_load_url').length).toBe(1);
    // From its first answer, too.
    player.start('v');
    mpv.props = { ...mpv.props, position: -40 };
    await play(mpv, 2000);
    expect(status()).toBe('playing');
  });

  it('reloads a stream that stopped moving, after waits that grow, and starts over once it played steadily', async () => {
    const rules = { ...LIVE_TV_RULES, stallMs: 10_000, backoffMs: [3_000, 6_000, 12_000], steadyMs: 30_000 };
    const { mpv, player, status } = make(rules);
    player.start('u');
    await play(mpv, 3000);
    expect(status()).toBe('playing');

    // Frozen: the position stands still.
    const loadsAt = async (): Promise<number[]> => {
      const waits: number[] = [];
      for (let i = 0; i < 3; i++) {
        await vi.advanceTimersByTimeAsync(10_000);
        expect(status()).toBe('reconnecting');
        const loads = mpv.of('mpv_load_url').length;
        let waited = 0;
        while (mpv.of('mpv_load_url').length === loads && waited < 100_000) {
          await vi.advanceTimersByTimeAsync(1000);
          waited += 1000;
        }
        waits.push(waited);
        // The reload plays for a moment, then freezes again.
        await play(mpv, 2000);
        expect(status()).toBe('playing');
      }
      return waits;
    };
    expect(await loadsAt()).toEqual([3_000, 6_000, 12_000]);
    // Steady play for the rules' time: the next stall waits the first wait again.
    await play(mpv, 31_000);
    // The polls' phase follows the quick polls of the last start: the stall is seen at a poll.
    for (let waited = 0; status() !== 'reconnecting' && waited < 20_000; waited += 100) await vi.advanceTimersByTimeAsync(100);
    expect(status()).toBe('reconnecting');
    const loads = mpv.of('mpv_load_url').length;
    await vi.advanceTimersByTimeAsync(2_999);
    expect(mpv.of('mpv_load_url').length).toBe(loads);
    await vi.advanceTimersByTimeAsync(1);
    expect(mpv.of('mpv_load_url').length).toBe(loads + 1);
  });

  // A provider that stops and comes back, as libmpv reports it: the stream that played holds its
  // last picture at its end, paused; a load while the provider is down gives up (idle); a load
  // while it is up moves from its first answers.
  function provider(rules: LiveRules) {
    const made = make(rules);
    const { mpv } = made;
    let up = true;
    let loadedUp = false;
    const loadsAt: number[] = [];
    const call = mpv.call;
    mpv.call = <T,>(cmd: string, args: Record<string, unknown>) => {
      if (cmd === 'mpv_load_url') {
        loadsAt.push(Date.now());
        loadedUp = up;
        mpv.props = { ...mpv.props, position: 0, paused: false, idle: !up };
      }
      return call<T>(cmd, args);
    };
    const player = new NativeLivePlayer(rules, (v) => made.views.push(v), mpv.call, 'player-test');
    // Moves the clock in small steps; a load made while the provider is up plays on.
    const run = async (ms: number, until: () => boolean = () => false) => {
      for (let t = 0; t < ms && !until(); t += 100) {
        if (up && loadedUp) mpv.props = { ...mpv.props, position: mpv.props.position + 0.1 };
        await vi.advanceTimersByTimeAsync(100);
      }
    };
    const stop = () => {
      up = false;
      loadedUp = false;
      mpv.props = { ...mpv.props, paused: true };
    };
    return { ...made, player, status: () => player.status, loadsAt, run, stop, comeBack: () => (up = true) };
  }

  it('through an outage it says so until the picture moves again, tries at most about 15 s apart, and plays soon after the provider is back', async () => {
    const { player, views, status, loadsAt, run, stop, comeBack } = provider(LIVE_TV_RULES);
    player.start('u');
    await run(5_000);
    expect(status()).toBe('playing');

    stop();
    const stoppedAt = Date.now();
    await run(10_000, () => status() === 'reconnecting');
    expect(status()).toBe('reconnecting');
    expect(Date.now() - stoppedAt).toBeLessThanOrEqual(3_000);
    const shownFrom = views.length - 1;
    // Long enough for waits that grew without a cap to pass a minute.
    await run(150_000);
    const backAt = Date.now();
    comeBack();
    await run(60_000, () => status() === 'playing');
    expect(status()).toBe('playing');

    const shown = views.slice(shownFrom).map((v) => v.status);
    expect(shown.slice(0, -1).filter((s) => s !== 'reconnecting')).toEqual([]);
    expect(shown[shown.length - 1]).toBe('playing');
    const gaps = loadsAt.slice(1).map((at, i) => at - (loadsAt[i] ?? 0));
    expect(gaps.length).toBeGreaterThan(6);
    // The wait, and a try that fails (a grace of 2 s and two idle answers).
    expect(Math.max(...gaps)).toBeLessThanOrEqual(15_000 + 3_500);
    // At most a wait, a failing try, and the first moves of the picture.
    expect(Date.now() - backAt).toBeLessThanOrEqual(15_000 + 3_500 + 1_500);
  });

  it.each([
    ['a cell whose channel played tries about 15 s apart at most', true, 15_000],
    ['a cell whose channel never started tries a minute apart in the end', false, 60_000],
  ])('%s', async (_, played, longest) => {
    const { player, status, loadsAt, run, stop } = provider(CELL_RULES);
    if (!played) stop();
    player.start('u');
    await run(5_000);
    expect(status()).toBe(played ? 'playing' : 'reconnecting');
    stop();
    await run(300_000);
    expect(status()).toBe('reconnecting');
    const gaps = loadsAt.slice(1).map((at, i) => at - (loadsAt[i] ?? 0));
    const wait = Math.max(...gaps);
    expect(wait).toBeGreaterThanOrEqual(longest);
    expect(wait).toBeLessThanOrEqual(longest + 3_500);
  });

  it('a stream that ends while it plays is loaded again at once, after the first wait', async () => {
    const { mpv, player, status } = make(CELL_RULES);
    player.start('u');
    await play(mpv, 3000);
    expect(status()).toBe('playing');
    mpv.props = { ...mpv.props, paused: true };
    await vi.advanceTimersByTimeAsync(2000);
    expect(status()).toBe('reconnecting');
    mpv.props = { ...mpv.props, paused: false };
    await vi.advanceTimersByTimeAsync(CELL_RULES.backoffMs[0] ?? 0);
    expect(mpv.of('mpv_load_url').length).toBe(2);
  });

  it('a paused stream is not a stalled one', async () => {
    const { mpv, player, status } = make();
    player.start('u');
    await play(mpv, 3000);
    player.setPaused(true);
    expect(last(mpv.commands())).toBe('mpv_pause');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(status()).toBe('playing');
    player.setPaused(false);
    expect(last(mpv.commands())).toBe('mpv_resume');
    await vi.advanceTimersByTimeAsync(9_000);
    expect(status()).toBe('playing');
  });

  const neverPlays: [string, Partial<PlayerProperties>, number][] = [
    // libmpv is idle again once it gave the address up.
    ['an address the player gave up', { idle: true }, 3_000],
    // libmpv holds the last picture, paused, at the end of a stream.
    ['a stream that ended at once', { idle: false, paused: true, position: 0.02 }, 3_000],
    // Opened, but no picture ever moves.
    ['a stream that never moves', { idle: false, position: 0 }, LIVE_TV_RULES.firstPictureMs],
  ];
  for (const [name, props, within] of neverPlays) {
    it(`${name}: Live TV fails within ${within} ms and tries nothing more until a new start; a cell keeps trying`, async () => {
      const tv = make(LIVE_TV_RULES);
      tv.mpv.props = { ...tv.mpv.props, ...props };
      tv.player.start('u');
      await vi.advanceTimersByTimeAsync(within - 1000);
      expect(tv.status()).toBe('starting');
      await vi.advanceTimersByTimeAsync(1000);
      expect(tv.status()).toBe('failed');
      await vi.advanceTimersByTimeAsync(120_000);
      expect(tv.mpv.of('mpv_load_url').length).toBe(1);
      tv.player.retry();
      await vi.advanceTimersByTimeAsync(0);
      expect(tv.status()).toBe('starting');
      expect(tv.mpv.of('mpv_load_url').length).toBe(2);

      const cell = make(CELL_RULES);
      cell.mpv.props = { ...cell.mpv.props, ...props };
      cell.player.start('u');
      await vi.advanceTimersByTimeAsync(within);
      expect(cell.status()).toBe('reconnecting');
      await vi.advanceTimersByTimeAsync(CELL_RULES.backoffMs[0] ?? 0);
      expect(cell.mpv.of('mpv_load_url').length).toBe(2);
    });
  }

  it('an address the program refuses fails at once and is never tried again, on Live TV and in a cell', async () => {
    for (const rules of [LIVE_TV_RULES, CELL_RULES]) {
      const { mpv, player, status } = make(rules);
      mpv.errors.set('mpv_load_url', 'unsupported stream address');
      player.start('ytdl://abc');
      await vi.advanceTimersByTimeAsync(0);
      expect(status()).toBe('failed');
      await vi.advanceTimersByTimeAsync(120_000);
      expect(mpv.of('mpv_load_url').length).toBe(1);
    }
  });

  it('sends the volume and the load behind the creation without waiting for its answer', async () => {
    const { mpv, player, status } = make();
    mpv.hold('mpv_create');
    player.setRect(RECT);
    player.setVolume(0);
    player.start('u');
    expect(mpv.commands()).toEqual(['mpv_create', 'mpv_set_volume', 'mpv_load_url']);
    expect(mpv.of('mpv_set_volume')).toEqual([{ playerId: 'player-test', volume: 0 }]);
    // Nothing is asked of the player until it exists.
    await vi.advanceTimersByTimeAsync(5000);
    expect(mpv.of('player_get_properties')).toEqual([]);
    expect(status()).toBe('starting');
    mpv.release('mpv_create');
    await vi.advanceTimersByTimeAsync(LIVE_TV_RULES.startPollMs);
    expect(mpv.of('player_get_properties').length).toBe(1);
    expect(mpv.commands()).toEqual(['mpv_create', 'mpv_set_volume', 'mpv_load_url']);
  });

  it('a player left while it was being made is destroyed when it exists, and nothing more is sent', async () => {
    const { mpv, player, views } = make();
    mpv.hold('mpv_create');
    player.setRect(RECT);
    player.start('u');
    await vi.advanceTimersByTimeAsync(0);
    player.close();
    expect(mpv.commands()).toEqual(['mpv_create', 'mpv_set_volume', 'mpv_load_url']);
    const seen = views.length;
    mpv.release('mpv_create');
    await vi.advanceTimersByTimeAsync(5000);
    expect(mpv.commands()).toEqual(['mpv_create', 'mpv_set_volume', 'mpv_load_url', 'mpv_destroy']);
    expect(views.length).toBe(seen);
  });

  it('answers for an earlier channel change nothing', async () => {
    const { mpv, player, status } = make();
    player.start('one');
    await play(mpv, 3000);
    expect(status()).toBe('playing');
    // The next channel's load is slow; a properties answer of the first one comes meanwhile.
    mpv.hold('player_get_properties');
    await vi.advanceTimersByTimeAsync(1000);
    mpv.hold('mpv_load_url');
    player.start('two');
    expect(status()).toBe('starting');
    mpv.props = { ...mpv.props, position: 99 };
    mpv.release('player_get_properties');
    await vi.advanceTimersByTimeAsync(0);
    expect(status()).toBe('starting');
    expect(player['view'].position).toBe(0);
    mpv.release('mpv_load_url');
    await vi.advanceTimersByTimeAsync(0);
    expect(mpv.of('mpv_load_url').map((a) => a.url)).toEqual(['one', 'two']);
    expect(mpv.of('mpv_create').length).toBe(1);
  });

  it('a player that cannot be made fails; start tries to make it again', async () => {
    const { mpv, player, status } = make(CELL_RULES);
    mpv.failing.add('mpv_create');
    player.start('u');
    await vi.advanceTimersByTimeAsync(0);
    expect(status()).toBe('failed');
    mpv.failing.delete('mpv_create');
    player.start('u');
    await vi.advanceTimersByTimeAsync(0);
    expect(mpv.of('mpv_create').length).toBe(2);
    // Each load follows its own creation; the first one found no player.
    expect(mpv.commands()).toEqual(['mpv_create', 'mpv_set_volume', 'mpv_load_url', 'mpv_create', 'mpv_set_volume', 'mpv_load_url']);
    expect(status()).toBe('starting');
  });
});
