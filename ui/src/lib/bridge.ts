// The page's only way into the program: commands, the backend's events, the window and open
// commands, and the platform name.
//
// The desktop shell places a frozen object on window.__MORV__ before any script of the page runs
// (see src/platform/bridge_script.cpp). Its invoke settles with the command's JSON result or
// rejects with the error text; this module keeps that contract for callers even when the shell
// hands over an Error instead of the text, so a caller can always show the rejection as it is.

interface NativeBridge {
  invoke(cmd: string, args: unknown, onPart?: (part: unknown[]) => void): Promise<unknown>;
  registerCallback(fn: (event: unknown) => void): number;
  unregisterCallback(id: number): void;
  readonly windowLabel: string;
  readonly platform: string;
}

const BRIDGE_MISSING = 'the command bridge is not available';

function nativeBridge(): NativeBridge {
  const bridge = (globalThis as { __MORV__?: NativeBridge }).__MORV__;
  if (!bridge || typeof bridge.invoke !== 'function') throw BRIDGE_MISSING;
  return bridge;
}

// The rejection value of a call as text: strings unchanged, an Error by its message.
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string') {
    return (e as { message: string }).message;
  }
  return String(e);
}

// Calls a command by name with its named arguments (camelCase keys). Resolves with the command's
// result; rejects with the error text (a plain string). A large list answer reaches the page in
// parts: onPart, if given, sees each part's elements as it arrives (in order, the whole list
// once joined), while the result still waits for the whole list. Not every answer comes in parts.
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}, onPart?: (part: unknown[]) => void): Promise<T> {
  let bridge: NativeBridge;
  try {
    bridge = nativeBridge();
  } catch (e) {
    throw errorText(e);
  }
  try {
    return (await (onPart ? bridge.invoke(cmd, args, onPart) : bridge.invoke(cmd, args))) as T;
  } catch (e) {
    throw errorText(e);
  }
}

export interface BackendEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

// Subscribes to a backend event; resolves to the operation that ends the subscription. Events
// that arrive after it was called reach the handler no more, even before the shell has answered.
export async function listen<T>(event: string, handler: (e: BackendEvent<T>) => void): Promise<UnlistenFn> {
  const bridge = nativeBridge();
  let active = true;
  const handlerId = bridge.registerCallback((e) => {
    if (active) handler(e as BackendEvent<T>);
  });
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: handlerId });
  } catch (e) {
    bridge.unregisterCallback(handlerId);
    throw e;
  }
  return async () => {
    if (!active) return;
    active = false;
    bridge.unregisterCallback(handlerId);
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}

// The label of the window the page lives in ("main").
export function windowLabel(): string {
  try {
    return nativeBridge().windowLabel;
  } catch {
    return 'main';
  }
}

export const appWindow = {
  minimize: () => invoke<null>('plugin:window|minimize', { label: windowLabel() }),
  toggleMaximize: () => invoke<null>('plugin:window|toggle_maximize', { label: windowLabel() }),
  close: () => invoke<null>('plugin:window|close', { label: windowLabel() }),
};

// Opens an address with the system handler (http, https, mailto and tel only).
export function openExternal(path: string): Promise<null> {
  return invoke<null>('plugin:shell|open', { path });
}

export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

let platformCache: string | undefined;

// The OS name the shell handed to the page ("linux", "windows", "android", ...), read once on
// first use; "unknown" when the shell gave none.
export function platformName(): string {
  if (platformCache === undefined) {
    try {
      const p = nativeBridge().platform;
      platformCache = typeof p === 'string' && p !== '' ? p : 'unknown';
    } catch {
      platformCache = 'unknown';
    }
  }
  return platformCache;
}

export function isAndroid(): boolean {
  return platformName() === 'android';
}

// The desktop branches (native player, the higher volume ceilings) hold on every desktop platform.
export function isDesktop(): boolean {
  const p = platformName();
  return p === 'windows' || p === 'linux';
}

