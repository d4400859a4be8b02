import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Bridge = typeof import('./bridge');

interface FakeNative {
  invoke: ReturnType<typeof vi.fn>;
  registerCallback: (fn: (e: unknown) => void) => number;
  unregisterCallback: (id: number) => void;
  windowLabel: string;
  platform: unknown;
  callbacks: Map<number, (e: unknown) => void>;
}

function fakeNative(platform: unknown): FakeNative {
  const callbacks = new Map<number, (e: unknown) => void>();
  let next = 1;
  return {
    invoke: vi.fn(),
    registerCallback(fn) {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    windowLabel: 'main',
    platform,
    callbacks,
  };
}

async function load(native: FakeNative | undefined): Promise<Bridge> {
  vi.resetModules();
  (globalThis as Record<string, unknown>).__MORV__ = native;
  return import('./bridge');
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).__MORV__;
});

describe('invoke', () => {
  let native: FakeNative;
  let bridge: Bridge;
  beforeEach(async () => {
    native = fakeNative('linux');
    bridge = await load(native);
  });

  it('resolves with the result and passes the arguments as given', async () => {
    native.invoke.mockResolvedValue([{ id: 'a' }]);
    await expect(bridge.invoke('get_favorites')).resolves.toEqual([{ id: 'a' }]);
    expect(native.invoke).toHaveBeenCalledWith('get_favorites', {});
    await bridge.invoke('fetch_live_channels', { playlistId: 'p' });
    expect(native.invoke).toHaveBeenLastCalledWith('fetch_live_channels', { playlistId: 'p' });
  });

  it.each([
    ['a string', 'Command nope not found'],
    ['an Error', new Error('Command nope not found')],
    ['an object with a message', { message: 'Command nope not found' }],
  ])('rejects with the raw text when the shell rejects with %s', async (_kind, rejection) => {
    native.invoke.mockRejectedValue(rejection);
    await expect(bridge.invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('rejects with text when no bridge is present', async () => {
    const b = await load(undefined);
    await expect(b.invoke('get_favorites')).rejects.toBeTypeOf('string');
  });
});

describe('window and shell commands', () => {
  it('name the window by its label and the address by path', async () => {
    const native = fakeNative('linux');
    native.invoke.mockResolvedValue(null);
    const bridge = await load(native);
    await bridge.appWindow.minimize();
    await bridge.appWindow.toggleMaximize();
    await bridge.appWindow.close();
    await bridge.openExternal('https://example.org/');
    expect(native.invoke.mock.calls).toEqual([
      ['plugin:window|minimize', { label: 'main' }],
      ['plugin:window|toggle_maximize', { label: 'main' }],
      ['plugin:window|close', { label: 'main' }],
      ['plugin:shell|open', { path: 'https://example.org/' }],
    ]);
  });
});

describe('listen', () => {
  it('subscribes through the shell, delivers events and stops after unlisten', async () => {
    const native = fakeNative('linux');
    native.invoke.mockImplementation(async (cmd: string) => (cmd === 'plugin:event|listen' ? 7 : null));
    const bridge = await load(native);
    const seen: unknown[] = [];
    const unlisten = await bridge.listen<{ downloaded: number }>('update-download-progress', (e) => seen.push(e.payload));

    expect(native.invoke).toHaveBeenCalledWith('plugin:event|listen', {
      event: 'update-download-progress',
      target: { kind: 'Any' },
      handler: 1,
    });
    const deliver = native.callbacks.get(1)!;
    deliver({ event: 'update-download-progress', id: 7, payload: { downloaded: 5 } });
    await unlisten();
    deliver({ event: 'update-download-progress', id: 7, payload: { downloaded: 9 } });

    expect(seen).toEqual([{ downloaded: 5 }]);
    expect(native.invoke).toHaveBeenLastCalledWith('plugin:event|unlisten', { event: 'update-download-progress', eventId: 7 });
    expect(native.callbacks.size).toBe(0);
  });

  it('drops its callback when the shell refuses the subscription', async () => {
    const native = fakeNative('linux');
    native.invoke.mockRejectedValue(new Error('Command plugin:event|listen not allowed by ACL'));
    const bridge = await load(native);
    await expect(bridge.listen('x', () => {})).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    expect(native.callbacks.size).toBe(0);
  });
});

describe('platform name', () => {
  it.each([
    ['linux', 'linux', true, false],
    ['windows', 'windows', true, false],
    ['android', 'android', false, true],
    [undefined, 'unknown', false, false],
    [42, 'unknown', false, false],
  ])('%s reads as %s', async (given, name, desktop, android) => {
    const bridge = await load(fakeNative(given));
    expect(bridge.platformName()).toBe(name);
    expect(bridge.isDesktop()).toBe(desktop);
    expect(bridge.isAndroid()).toBe(android);
  });

  it('is read once and kept', async () => {
    const native = fakeNative('linux');
    const bridge = await load(native);
    expect(bridge.platformName()).toBe('linux');
    native.platform = 'android';
    expect(bridge.platformName()).toBe('linux');
  });

  it('is unknown without a bridge', async () => {
    const bridge = await load(undefined);
    expect(bridge.platformName()).toBe('unknown');
  });
});
