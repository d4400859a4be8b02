// A stand-in for the shell's bridge object (window.__MORV__) in unit tests. The real bridge module
// then runs unchanged against it.
//
//   const bridge = installFakeBridge({ list_playlists: () => [] });
//   bridge.calls            // [{ cmd, args }] in call order
//   bridge.hold('fetch_vod')  // the next fetch_vod waits until released: .resolve(value) / .reject(text);
//                             // .part(elements) first hands elements over as parts of a large list
//   bridge.emit('live-first-channels', payload)  // to the page's subscriptions (plugin:event|listen)
//
// A handler's return value answers the call; a thrown value (or a rejected promise) rejects it.
// A command without a handler rejects with the shell's own text for an unknown command.

export type Handler = (args: Record<string, unknown>) => unknown;

export interface Held {
  resolve(value: unknown): void;
  reject(error: unknown): void;
  // Hands elements to the call's part handler, as the shell does with the parts of a large list
  // answer before the whole list; answers whether the call had one.
  part(elements: unknown[]): boolean;
}

interface Pending extends Held {
  gate: Promise<unknown>;
  onPart?: (part: unknown[]) => void;
}

export interface FakeBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handlers: Record<string, Handler>;
  callsOf(cmd: string): Record<string, unknown>[];
  hold(cmd: string): Held;
  // Delivers a backend event to every subscription to it; answers how many there were.
  emit(event: string, payload: unknown): number;
  uninstall(): void;
}

export function installFakeBridge(handlers: Record<string, Handler> = {}, platform = 'linux'): FakeBridge {
  const holds = new Map<string, Pending[]>();
  const callbacks = new Map<number, (e: unknown) => void>();
  let nextCallback = 1;
  // Subscriptions by event id, answered as the shell does unless a test sets its own handler.
  const subscriptions = new Map<number, { event: string; handler: number }>();
  let nextEventId = 1;
  const eventCommands: Record<string, Handler> = {
    'plugin:event|listen': (args) => {
      const id = nextEventId++;
      subscriptions.set(id, { event: String(args.event), handler: Number(args.handler) });
      return id;
    },
    'plugin:event|unlisten': (args) => {
      subscriptions.delete(Number(args.eventId));
      return null;
    },
  };
  const fake: FakeBridge = {
    calls: [],
    handlers: { ...handlers },
    callsOf: (cmd) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    hold(cmd) {
      let held!: Pending;
      const gate = new Promise<unknown>((resolve, reject) => {
        held = {
          gate: undefined as unknown as Promise<unknown>,
          resolve,
          reject,
          part(elements) {
            held.onPart?.(elements);
            return held.onPart !== undefined;
          },
        };
      });
      held.gate = gate;
      const queue = holds.get(cmd) ?? [];
      queue.push(held);
      holds.set(cmd, queue);
      return held;
    },
    emit(event, payload) {
      let delivered = 0;
      for (const [id, s] of subscriptions) {
        const fn = s.event === event ? callbacks.get(s.handler) : undefined;
        if (!fn) continue;
        fn({ event, id, payload: JSON.parse(JSON.stringify(payload)) });
        delivered++;
      }
      return delivered;
    },
    uninstall() {
      delete (globalThis as Record<string, unknown>).__MORV__;
    },
  };
  const native = {
    invoke(cmd: string, args: Record<string, unknown>, onPart?: (part: unknown[]) => void): Promise<unknown> {
      // Arguments cross the real bridge as JSON; so do they here (undefined keys vanish).
      const sent = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>;
      fake.calls.push({ cmd, args: sent });
      const queue = holds.get(cmd);
      const held = queue?.shift();
      if (held) {
        held.onPart = onPart;
        return held.gate;
      }
      const handler = fake.handlers[cmd] ?? eventCommands[cmd];
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(sent));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    registerCallback(fn: (e: unknown) => void) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id: number) {
      callbacks.delete(id);
    },
    windowLabel: 'main',
    platform,
  };
  (globalThis as Record<string, unknown>).__MORV__ = native;
  return fake;
}
