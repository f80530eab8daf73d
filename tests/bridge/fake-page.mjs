// A small fake page for the page-script tests: a vm context that plays `window`, an IPC object
// that records each call, and helpers to compare what crossed the page boundary.

import { readFileSync } from 'node:fs';
import vm from 'node:vm';

// A script of the source tree, by its path from the top of the tree.
export const source = (path) => readFileSync(new URL(`../../${path}`, import.meta.url), 'utf8');

// Values made inside the page have the page's prototypes; compare their JSON shape, which is also
// all that the native side receives.
export const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

export const settle = () => new Promise((resolve) => setImmediate(resolve));

// The outcome of a promise as a value, so that a rejection can be compared too.
export const outcome = (promise) =>
  Promise.resolve(promise).then(
    (value) => ({ fulfilled: plain(value) }),
    (reason) => ({ rejected: reason })
  );

// A page whose IPC answers each call with `reply(cmd, args)` (no IPC at all when `reply` is null).
// `globals` adds what the script needs of the page beyond the language itself.
export function fakePage({ reply = () => Promise.resolve(null), globals = {} } = {}) {
  const calls = [];
  const errors = [];
  const window = {
    console: { error: (...args) => errors.push(args.join(' ')) },
    ...globals,
  };
  if (reply) {
    window.__WEBSHELL_IPC__ = {
      invoke: (cmd, args) => (calls.push({ cmd, args: plain(args) }), reply(cmd, args)),
    };
  }
  window.window = window;
  const context = vm.createContext(window);
  return {
    window,
    calls,
    errors,
    load: (...paths) => paths.forEach((path) => vm.runInContext(source(path), context)),
    // Runs page code, so that arrays and buffers are the page's own.
    run: (code) => vm.runInContext(code, context),
  };
}

// Page code, run after the shell's scripts, that replaces what they could use of the language later
// (its string and array methods, String, JSON, Promise...) with a function that throws. Only the
// page's own bindings and built-ins change: objects that a test lends the page stay as they are.
export const REPLACE_BUILT_INS = `(function (replaced) {
  var methods = [
    [String.prototype, ["indexOf", "slice", "charAt", "toLowerCase", "replace"]],
    [Array.prototype, ["indexOf", "slice", "forEach", "map", "push"]],
    [Array, ["from", "isArray"]], [ArrayBuffer, ["isView"]], [Object, ["defineProperty"]],
    [JSON, ["parse", "stringify"]],
  ];
  for (var i = 0; i < methods.length; i++)
    for (var j = 0; j < methods[i][1].length; j++) methods[i][0][methods[i][1][j]] = replaced;
  String = Promise = encodeURIComponent = replaced;
})(function () { throw new Error("a replaced built-in was used"); })`;

// Calls `body` and answers the promise rejections nobody handled while it ran.
export async function unhandledDuring(body) {
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on('unhandledRejection', onUnhandled);
  try {
    await body();
    await settle();
    await settle();
  } finally {
    process.off('unhandledRejection', onUnhandled);
  }
  return unhandled;
}

// The namespace a service script adds to window.__WEBSHELL__ is guarded the same way in each: it
// needs the global interface, and a namespace already there stays. Checks both for `script`.
export function assertNamespaceGuards(assert, script, name) {
  const alone = fakePage();
  alone.load(script);
  assert.equal(alone.window.__WEBSHELL__, undefined, 'without the global interface nothing is defined');

  const page = fakePage();
  page.load('context/page_api.js', script);
  const api = page.window.__WEBSHELL__;
  const first = api[name];
  assert.ok(Object.isFrozen(first));
  assert.deepEqual(Object.getOwnPropertyDescriptor(api, name), {
    value: first, enumerable: true, writable: false, configurable: false,
  });
  page.load(script);
  assert.equal(api[name], first, 'a second run changes nothing');
}

// Loads the global interface and `script`, runs `expression` on window.__WEBSHELL__ and answers the
// calls it made and the outcome of its promise; each command answers { answeredBy: command }.
// `replaced` runs REPLACE_BUILT_INS between the two.
export async function callThrough(script, expression, { replaced = false } = {}) {
  const page = fakePage({ reply: (cmd) => Promise.resolve({ answeredBy: cmd }) });
  page.load('context/page_api.js', script);
  if (replaced) page.run(REPLACE_BUILT_INS);
  const answer = await outcome(page.run(`window.__WEBSHELL__.${expression}`));
  return { calls: page.calls, answer };
}
