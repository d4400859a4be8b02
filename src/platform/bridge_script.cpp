#include "platform/bridge_script.h"

#include "json/writer.h"

namespace platform {

namespace {

// The values are spliced in as JSON string literals.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__MORV__')) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[@HANDLER@];
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var token = @TOKEN@;
  var label = @LABEL@;
  // This document's own key: the program hands each document the events it subscribed to, also
  // while the engine keeps an earlier document of the view running.
  var doc = Array.prototype.map.call(crypto.getRandomValues(new Uint8Array(16)), function (b) {
    return (b + 256).toString(16).slice(1);
  }).join('');
  var callbacks = new Map();
  var nextCallback = 1;

  function text(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  // onPart (optional) sees the elements of each slice of a large array answer as it arrives;
  // a fault of its own never spoils the answer.
  function invoke(cmd, args, onPart) {
    var message;
    try {
      message = JSON.stringify({ token: token, doc: doc, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(text(e));
    }
    return post(message).then(function (reply) {
      var r = JSON.parse(reply);
      if (Object.prototype.hasOwnProperty.call(r, 'err')) throw r.err;
      if (Object.prototype.hasOwnProperty.call(r, 'slices')) return collect(r.slices, typeof onPart === 'function' ? onPart : null);
      return r.ok;
    }, function (e) {
      throw text(e);
    });
  }

  // A large answer arrives one slice per task, so the page keeps drawing and answering between
  // them. A slice is '1' (more follow) or '0' (the last) and then either an array of the answer's
  // next elements or the next piece of its text.
  function collect(id, onPart) {
    var request = JSON.stringify({ token: token, slice: id });
    var items = [];
    var pieces = null;
    var stopped = false;
    return new Promise(function (resolve, reject) {
      function fail(e) {
        stopped = true;
        reject(text(e));
      }
      function take(reply) {
        if (stopped) return;
        try {
          if (typeof reply !== 'string' || reply.length === 0) throw 'invalid reply from the program';
          var mark = reply.charCodeAt(0);
          if (mark === 123) {
            var r = JSON.parse(reply);
            throw Object.prototype.hasOwnProperty.call(r, 'err') ? r.err : 'invalid reply from the program';
          }
          var more = mark === 49;
          // The next slice travels while this one is read.
          if (more) post(request).then(take, fail);
          var part = JSON.parse(reply.slice(1));
          if (Array.isArray(part) && pieces === null) {
            for (var i = 0; i < part.length; i++) items.push(part[i]);
            if (onPart) {
              try {
                onPart(part);
              } catch (e) {}
            }
          } else {
            if (pieces === null) pieces = [];
            pieces.push(part);
          }
          if (!more) resolve(pieces === null ? items : JSON.parse(pieces.join('')));
        } catch (e) {
          fail(e);
        }
      }
      post(request).then(take, fail);
    });
  }

  var bridge = Object.freeze({
    invoke: invoke,
    registerCallback: function (fn) {
      var id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback: function (id) {
      callbacks.delete(id);
    },
    windowLabel: label,
    platform: @PLATFORM@
  });
  Object.defineProperty(window, '__MORV__', { value: bridge, writable: false, configurable: false, enumerable: false });

  // Events come as the answer to a request that stays open until the program has some: a list of
  // [callback id, event JSON text] pairs. An event too long for one answer comes in pieces, one
  // per answer, as [callback id, piece of its text, 1 while more follow, else 0]; it is handed
  // on once whole. A handler's fault is reported on its own and spoils neither the other events
  // nor the next request. A refusal or a failed request (the document going) ends the asking.
  var pieces = [];
  function takeEvents() {
    post(JSON.stringify({ token: token, doc: doc, events: true })).then(function (reply) {
      var list = JSON.parse(reply);
      if (!Array.isArray(list)) return;
      for (var i = 0; i < list.length; i++) {
        var eventText = list[i][1];
        if (list[i].length > 2) {
          pieces.push(eventText);
          if (list[i][2] !== 0) continue;
          eventText = pieces.join('');
          pieces = [];
        }
        var fn = callbacks.get(list[i][0]);
        if (!fn) continue;
        try {
          fn(JSON.parse(eventText));
        } catch (e) {
          setTimeout(function () { throw e; });
        }
      }
      takeEvents();
    }).catch(function () {});
  }
  takeEvents();

  window.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest('.drag-region')) return;
    if (e.target.closest('.no-drag, button, a, input, select, textarea, [contenteditable]')) return;
    invoke('plugin:window|start_dragging', { label: label }).catch(function () {});
  }, true);
})();
)JS";

void replace(std::string& s, std::string_view placeholder, std::string_view value) {
  std::string lit;
  json::append_escaped(lit, value);
  for (auto pos = s.find(placeholder); pos != std::string::npos; pos = s.find(placeholder, pos + lit.size()))
    s.replace(pos, placeholder.size(), lit);
}

}  // namespace

std::string bridge_script(std::string_view handler, std::string_view token, std::string_view window_label,
                          std::string_view platform) {
  std::string s(kScript);
  replace(s, "@HANDLER@", handler);
  replace(s, "@TOKEN@", token);
  replace(s, "@LABEL@", window_label);
  replace(s, "@PLATFORM@", platform);
  return s;
}

}  // namespace platform
