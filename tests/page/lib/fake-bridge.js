// The page's view of the program in page tests: the same window.__MORV__ surface the desktop shell
// installs before the page's script runs, relaying every call to the test server, which records it
// and answers from the test's fixtures. Served as a classic script placed before the page's module
// script, so it runs first, under the page's own security policy ('self').
(function () {
  'use strict';
  var config = __MORV_FAKE_CONFIG__;
  var callbacks = new Map();
  var nextCallback = 1;
  var events = null;
  // The order in which the page made its calls; concurrent requests may reach the server in
  // another order.
  var nextSeq = 1;
  // How many answers to each command the page has taken in. Whatever the page does at once on an
  // answer (a timer it sets, a poll it starts) runs in the same turn as the count, so a test that
  // saw the count can move the page's clock without running ahead of it.
  var taken = new Map();

  function invoke(cmd, args) {
    var body;
    try {
      body = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args, seq: nextSeq++ });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return fetch('/__test__/invoke', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: body })
      .then(function (r) { return r.json(); })
      .then(function (r) {
        taken.set(String(cmd), (taken.get(String(cmd)) || 0) + 1);
        if (Object.prototype.hasOwnProperty.call(r, 'err')) throw r.err;
        return r.ok;
      });
  }

  function openEvents() {
    if (events) return;
    events = new EventSource('/__test__/events');
    events.onmessage = function (m) {
      var msg = JSON.parse(m.data);
      var fn = callbacks.get(msg.handler);
      if (fn) fn(msg.event);
    };
  }

  var bridge = Object.freeze({
    invoke: invoke,
    registerCallback: function (fn) {
      var id = nextCallback++;
      callbacks.set(id, fn);
      openEvents();
      return id;
    },
    unregisterCallback: function (id) {
      callbacks.delete(id);
    },
    windowLabel: 'main',
    platform: config.platform
  });
  Object.defineProperty(window, '__MORV__', { value: bridge, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, '__MORV_TEST_TAKEN__', {
    value: function (cmd) { return taken.get(String(cmd)) || 0; },
    writable: false, configurable: false, enumerable: false
  });

  // The desktop shell starts a window drag on a primary press inside the drag region.
  window.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest('.drag-region')) return;
    if (e.target.closest('.no-drag, button, a, input, select, textarea, [contenteditable]')) return;
    invoke('plugin:window|start_dragging', { label: 'main' }).catch(function () {});
  }, true);
})();
