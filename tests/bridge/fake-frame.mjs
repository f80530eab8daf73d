// A fake main frame for the IPC scripts: two script worlds over one document, as the engine gives
// them. Each world is a vm context with its own built-ins (JSON, Promise, String...), its own
// EventTarget, Event and CustomEvent, and its own wrappers of `window` and `document`; what they
// share is the document's listeners and the events dispatched on it. An event detail crosses as it
// is, so that the scripts' own checks, not the fake, are what refuse anything but a string.
//
// The page world is where page code and ipc_page.js run; the shell world is the shell's own, the
// only one with `window.webkit.messageHandlers.webshellIpc`, whose postMessage returns a promise of
// that world, settled by the test's `reply(message)`.

import vm from 'node:vm';
import { source } from './fake-page.mjs';

// Run in each world; answers what the shared dispatch needs of it.
const WORLD_SETUP = `(function (host) {
  "use strict";
  // The engine's own events never look up what page code can replace.
  var toText = String;
  var nodes = new WeakMap(), records = new WeakMap();
  function nodeOf(target) {
    var node = nodes.get(target);
    if (!node) throw new TypeError("Illegal invocation");
    return node;
  }
  function EventTarget() {}
  EventTarget.prototype.addEventListener = function (type, listener, options) {
    var capture = typeof options === "boolean" ? options : Boolean(options && options.capture);
    host.listen(nodeOf(this), toText(type), listener, capture);
  };
  EventTarget.prototype.dispatchEvent = function (event) {
    var record = records.get(event);
    if (!record) throw new TypeError("not an event");
    return host.dispatch(nodeOf(this), record, event);
  };
  function recordOf(event) { return records.get(event); }
  function Event(type, init) {
    init = init || {};
    records.set(this, host.record(toText(type), init, undefined));
  }
  Object.defineProperties(Event.prototype, {
    type: { get: function () { return recordOf(this).type; } },
    cancelable: { get: function () { return recordOf(this).cancelable; } },
    defaultPrevented: { get: function () { return recordOf(this).canceled; } },
  });
  Event.prototype.preventDefault = function () { var r = recordOf(this); if (r.cancelable) r.canceled = true; };
  Event.prototype.stopPropagation = function () { recordOf(this).stopped = true; };
  Event.prototype.stopImmediatePropagation = function () { var r = recordOf(this); r.stopped = r.stoppedNow = true; };
  function CustomEvent(type, init) {
    init = init || {};
    records.set(this, host.record(toText(type), init, init.detail === undefined ? null : init.detail));
  }
  CustomEvent.prototype = Object.create(Event.prototype);
  Object.defineProperty(CustomEvent.prototype, "detail", { get: function () { return recordOf(this).detail; } });
  function Document() {}
  Document.prototype = Object.create(EventTarget.prototype);

  var document = new Document();
  nodes.set(document, "document");
  nodes.set(globalThis, "window");
  globalThis.window = globalThis.self = globalThis;
  globalThis.document = document;
  globalThis.EventTarget = EventTarget;
  globalThis.Event = Event;
  globalThis.CustomEvent = CustomEvent;
  globalThis.addEventListener = function () {
    return EventTarget.prototype.addEventListener.apply(globalThis, arguments);
  };
  globalThis.dispatchEvent = function (event) { return EventTarget.prototype.dispatchEvent.call(globalThis, event); };
  Object.defineProperty(globalThis, "origin", { get: host.origin, configurable: true, enumerable: true });
  if (host.post) {
    var handler = { postMessage: function (message) {
      return new Promise(function (resolve, reject) { host.post(message, resolve, reject); });
    } };
    globalThis.webkit = { messageHandlers: { webshellIpc: handler } };
  }
  return {
    target: function (node) { return node === "document" ? document : globalThis; },
    // This world's view of an event dispatched from another world.
    wrap: function (record) {
      var event = Object.create(record.custom ? CustomEvent.prototype : Event.prototype);
      records.set(event, record);
      return event;
    },
  };
})`;

// Capture at the window, then the document (its capture listeners first), then bubbling.
const PATHS = {
  document: [['window', 'capture'], ['document', 'capture'], ['document', 'bubble'], ['window', 'up']],
  window: [['window', 'capture'], ['window', 'bubble']],
};

// `origin` is the document's origin, which the test may change (a navigation, a sandbox).
export function mainFrame({ origin = 'http://127.0.0.1:4000', reply = () => new Promise(() => {}) } = {}) {
  const listeners = [];
  const errors = [];
  const posted = [];
  const frame = { origin, errors, posted, listeners };

  const host = (world, withHandler) => ({
    listen(node, type, fn, capture) {
      if (typeof fn !== 'function') return;
      if (listeners.some((l) => l.node === node && l.type === type && l.fn === fn && l.capture === capture)) return;
      listeners.push({ world, node, type, fn, capture });
    },
    record: (type, init, detail) => ({
      type, detail, custom: detail !== undefined, world,
      bubbles: Boolean(init.bubbles), cancelable: Boolean(init.cancelable), canceled: false, stopped: false,
    }),
    dispatch(node, record, own) {
      record.stopped = record.stoppedNow = false;
      for (const [at, phase] of PATHS[node]) {
        if (phase === 'up' && !record.bubbles) break;
        const capture = phase === 'capture';
        for (const l of listeners.filter((l) => l.node === at && l.type === record.type && l.capture === capture)) {
          const event = l.world === record.world ? own : l.world.api.wrap(record);
          try {
            l.fn.call(l.world.api.target(at), event);
          } catch (error) {
            errors.push(error); // reported by the engine, never thrown to the dispatcher
          }
          if (record.stoppedNow) break;
        }
        if (record.stopped) break;
      }
      return !record.canceled;
    },
    origin: () => frame.origin,
    post: withHandler ? (message, resolve, reject) => {
      posted.push(message);
      Promise.resolve().then(() => reply(message)).then(resolve, reject);
    } : undefined,
  });

  const makeWorld = (withHandler) => {
    const context = vm.createContext({});
    const world = {};
    world.api = vm.runInContext(WORLD_SETUP, context)(host(world, withHandler));
    world.run = (code) => vm.runInContext(code, context);
    world.load = (path, edit = (text) => text) => vm.runInContext(edit(source(path)), context, { filename: path });
    return world;
  };
  frame.page = makeWorld(false);
  frame.shell = makeWorld(true);

  // Every detail of `type` dispatched on the document, as the engine would show it to an observer.
  frame.heard = (type) => {
    const details = [];
    const observer = { api: { target: () => null, wrap: (record) => record } };
    const fn = (record) => details.push(record.detail);
    listeners.push({ world: observer, node: 'document', type, fn, capture: false });
    return details;
  };
  return frame;
}
