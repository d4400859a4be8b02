// The script the desktop shell injects into the page (src/platform/bridge_script.cpp), run as it
// is written there, against a fake message channel: how it takes the program's events.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { eventually } from '../lib/harness.mjs';

const SOURCE = new URL('../../../src/platform/bridge_script.cpp', import.meta.url);

function bridgeScript() {
  const cpp = readFileSync(SOURCE, 'utf8');
  const start = cpp.indexOf('R"JS(');
  const end = cpp.indexOf(')JS"', start);
  assert.ok(start >= 0 && end > start, 'the script is in its raw string');
  const values = { HANDLER: 'morvellance', TOKEN: 'tok', LABEL: 'main', PLATFORM: 'linux' };
  return cpp.slice(start + 5, end).replace(/@([A-Z]+)@/g, (_, name) => JSON.stringify(values[name]));
}

// Runs the script in a fake window whose channel answers each request for events with the next
// scripted reply, or keeps it open until one is given. Every request for events is recorded.
function injected() {
  const replies = [];
  let open = null;
  const asked = [];
  const channel = {
    postMessage(message) {
      const m = JSON.parse(message);
      if (!m.events) return Promise.resolve(JSON.stringify({ ok: null }));
      asked.push(m);
      return new Promise((resolve) => {
        open = resolve;
        flush();
      });
    },
  };
  function flush() {
    if (open && replies.length) {
      const resolve = open;
      open = null;
      resolve(replies.shift());
    }
  }
  const window = { webkit: { messageHandlers: { morvellance: channel } }, addEventListener() {} };
  window.top = window;
  let n = 0;
  const crypto = { getRandomValues: (a) => a.map(() => n++ & 255) };
  new Function('window', 'crypto', bridgeScript())(window, crypto);
  return {
    bridge: window.__MORV__,
    asked,
    reply(...lists) {
      for (const list of lists) replies.push(typeof list === 'string' ? list : JSON.stringify(list));
      flush();
    },
  };
}

function eventText(id, payload) {
  return JSON.stringify({ event: 'live-first-channels', id, payload });
}

// Cuts text into count pieces, as [callback id, piece, 1 while more follow, else 0] items.
function pieces(handler, text, count) {
  const size = Math.ceil(text.length / count);
  const out = [];
  for (let at = 0; at < text.length; at += size) out.push([handler, text.slice(at, at + size), at + size < text.length ? 1 : 0]);
  return out;
}

test('a large event comes in pieces and reaches its handler whole, in its place among the others', async () => {
  const { bridge, asked, reply } = injected();
  const heard = [];
  const handler = bridge.registerCallback((e) => heard.push(e));
  const gone = bridge.registerCallback(() => heard.push('unregistered'));
  bridge.unregisterCallback(gone);

  const large = { playlistId: 'p', channels: Array.from({ length: 50 }, (_, i) => ({ name: `Ch ${i} "ü✓😀\\` })) };
  const text = eventText(7, large);
  const [first, second, last] = pieces(handler, text, 3);
  reply(
    [[handler, eventText(7, { n: 1 })]],
    [first],
    [], // a request let go empty in the middle of an event's pieces
    [second],
    [last, [handler, eventText(7, { n: 2 })]],
    pieces(gone, eventText(8, large), 2).slice(0, 1),
    pieces(gone, eventText(8, large), 2).slice(1),
    [[handler, eventText(7, { n: 3 })]],
  );
  await eventually(() => heard.length >= 4);
  assert.deepEqual(heard, [
    { event: 'live-first-channels', id: 7, payload: { n: 1 } },
    { event: 'live-first-channels', id: 7, payload: large },
    { event: 'live-first-channels', id: 7, payload: { n: 2 } },
    { event: 'live-first-channels', id: 7, payload: { n: 3 } },
  ]);
  // One request at a time, each from this document with the token.
  await eventually(() => asked.length === 9);
  assert.ok(asked.every((m) => m.token === 'tok' && m.doc === asked[0].doc && m.events === true));
});
