// The page world's side of the IPC (webshell/ipc_page.js), run headlessly in a fake main frame of
// two script worlds: what `__WEBSHELL_IPC__.invoke` hands to the shell's world, how answers settle
// its promises, the calls it holds until the shell's world is ready, and what later page code
// cannot change.
//
// Run: node --test tests/bridge/

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { outcome, plain, settle } from './fake-page.mjs';
import { mainFrame } from './fake-frame.mjs';

const PAGE = 'webshell/ipc_page.js';
const WORLD = 'webshell/ipc_world.js';
const KEY = '0123456789abcdef0123456789abcdef';
const ORIGIN = 'http://127.0.0.1:4000';
const withKey = (text) => text.replace('__WEBSHELL_IPC_KEY__', KEY);

// A frame with the page script loaded; `claim` adds a stand-in for the shell's world that takes
// every call and records its detail (the real ipc_world.js is loaded where a case needs it).
function pageFrame({ claim = true, reply } = {}) {
  const frame = mainFrame({ origin: ORIGIN, reply });
  frame.page.load(PAGE, withKey);
  frame.details = [];
  if (claim) {
    const claimer = frame.shell.run(`(function (take) {
      addEventListener("webshell-ipc-call", function (e) { e.preventDefault(); take(e.detail); }, true);
    })`);
    claimer((detail) => frame.details.push(detail));
  }
  frame.invoke = (cmd, args) => frame.page.run('__WEBSHELL_IPC__.invoke')(cmd, args);
  // An answer event as the shell's world sends it, with a detail made in that world.
  frame.answer = (detailCode) =>
    frame.shell.run(`document.dispatchEvent(new CustomEvent("webshell-ipc-answer", { detail: ${detailCode} }))`);
  return frame;
}

// The outcome of `promise`, or 'pending' when it has not settled after the pending jobs have run.
async function state(promise) {
  return Promise.race([outcome(promise), settle().then(() => 'pending')]);
}

test('__WEBSHELL_IPC__ is defined once: frozen, not writable, not configurable, not enumerable', () => {
  const frame = pageFrame();
  const first = frame.page.run('window.__WEBSHELL_IPC__');
  assert.deepEqual(Object.getOwnPropertyDescriptor(frame.page.run('window'), '__WEBSHELL_IPC__'), {
    value: first, writable: false, enumerable: false, configurable: false,
  });
  assert.ok(Object.isFrozen(first));
  assert.deepEqual(Object.keys(first), ['invoke']);
  const listenersBefore = frame.listeners.length;
  frame.page.load(PAGE, withKey);
  frame.page.run('window.__WEBSHELL_IPC__ = null; delete window.__WEBSHELL_IPC__; __WEBSHELL_IPC__.invoke = null');
  assert.equal(frame.page.run('window.__WEBSHELL_IPC__'), first, 'a second run, assignment and delete change nothing');
  assert.equal(first.invoke.length, 2);
  assert.equal(frame.listeners.length, listenersBefore, 'a second run adds no listener');
});

test('a call hands "<id>\\n<key>\\n/<encoded command>\\n<JSON body>" to the shell\'s world', async (t) => {
  const cases = [
    ['no arguments', 'shell_ping', undefined, '/shell_ping', '{}'],
    ['a plugin key', 'plugin:window|start_dragging', { label: 'main' },
      '/plugin%3Awindow%7Cstart_dragging', '{"label":"main"}'],
    ['separators in the command', 'a/b c\n?#', {}, '/a%2Fb%20c%0A%3F%23', '{}'],
    ['a newline in the body stays escaped', 'x', { text: 'two\nlines' }, '/x', '{"text":"two\\nlines"}'],
    ['null arguments', 'x', null, '/x', 'null'],
    ['an array', 'x', [1, 'é', undefined], '/x', '[1,"é",null]'],
    ['a falsy value', 'x', 0, '/x', '0'],
    ['a command that is not a text', 5, {}, '/5', '{}'],
  ];
  for (const [name, cmd, args, path, body] of cases) {
    await t.test(name, () => {
      const frame = pageFrame();
      frame.invoke(cmd, args);
      assert.deepEqual(frame.details, [`1\n${KEY}\n${path}\n${body}`]);
    });
  }
  await t.test('ids count up; invoke works as a plain function', () => {
    const frame = pageFrame();
    frame.page.run('var invoke = __WEBSHELL_IPC__.invoke; invoke("a"); invoke("b"); __WEBSHELL_IPC__.invoke("c")');
    assert.deepEqual(frame.details.map((detail) => detail.split('\n')[0]), ['1', '2', '3']);
  });
  await t.test('what cannot be sent throws at once and sends nothing', () => {
    const frame = pageFrame();
    assert.throws(() => frame.invoke('\ud800', {}), { name: 'URIError' });
    assert.throws(() => frame.page.run('__WEBSHELL_IPC__.invoke("x", { n: 1n })'), { name: 'TypeError' });
    const cyclic = 'var loop = {}; loop.self = loop; __WEBSHELL_IPC__.invoke("x", loop)';
    assert.throws(() => frame.page.run(cyclic), { name: 'TypeError' });
    assert.deepEqual(frame.details, []);
  });
});

test('"1…" fulfils, "0…" rejects, "-" leaves the call pending; stray answers are ignored', async (t) => {
  const cases = [
    ['a JSON value', '"1\\n1{\\"a\\":[1,2]}"', { fulfilled: { a: [1, 2] } }],
    ['a text', '"1\\n1\\"pong\\""', { fulfilled: 'pong' }],
    ['no value', '"1\\n1"', { fulfilled: null }],
    ['a refusal', '"1\\n0\\"Command x not allowed by ACL\\""', { rejected: 'Command x not allowed by ACL' }],
    ['an error without a value', '"1\\n0"', { rejected: null }],
    ['dropped', '"1\\n-"', 'pending'],
  ];
  for (const [name, detail, expected] of cases) {
    await t.test(name, async () => {
      const frame = pageFrame();
      const call = frame.invoke('x', {});
      frame.answer(detail);
      const result = await state(call);
      assert.deepEqual(result.rejected === undefined ? result : { rejected: plain(result.rejected) }, expected);
      frame.answer('"1\\n1\\"late\\""');
      if (expected === 'pending') assert.equal(await state(call), 'pending', 'a dropped call takes no later answer');
      assert.deepEqual(frame.errors, []);
    });
  }
  const stray = [
    ['an object detail', '({ toString: function () { return "1\\n1\\"forged\\""; } })'],
    ['a String object', 'new String("1\\n1\\"forged\\"")'],
    ['a number', '1'],
    ['no detail', 'null'],
    ['an unknown id', '"99\\n1\\"forged\\""'],
    ['no line break', '"10"'],
    ['an empty text', '""'],
  ];
  for (const [name, detail] of stray) {
    await t.test(`ignored: ${name}`, async () => {
      const frame = pageFrame();
      const call = frame.invoke('x', {});
      frame.answer(detail);
      assert.equal(await state(call), 'pending');
      frame.answer('"1\\n1\\"ok\\""');
      assert.deepEqual(await state(call), { fulfilled: 'ok' }, 'the call still takes its own answer');
      assert.deepEqual(frame.errors, []);
    });
  }
});

test('calls made before the shell\'s world is ready wait, and go once, in order, when it says so', async () => {
  const frame = pageFrame({ claim: false, reply: (message) => '1' + JSON.stringify(message.split('\n')[2]) });
  const early = [frame.invoke('a'), frame.invoke('b')];
  frame.page.run('document.dispatchEvent(new CustomEvent("webshell-ipc-ready"))');
  early.push(frame.invoke('c'));
  assert.deepEqual(frame.posted, [], 'nothing is taken while the shell\'s world is away, even on a false ready');
  frame.shell.load(WORLD);
  const late = frame.invoke('d');
  assert.deepEqual(frame.posted, ['a', 'b', 'c', 'd'].map((cmd) => `${ORIGIN}\n${KEY}\n/${cmd}\n{}`));
  const answers = await Promise.all([...early, late].map(state));
  assert.deepEqual(answers, ['/a', '/b', '/c', '/d'].map((path) => ({ fulfilled: path })));
  frame.page.run('document.dispatchEvent(new CustomEvent("webshell-ipc-ready"))');
  assert.equal(frame.posted.length, 4, 'a later ready sends nothing again');
});

test('the shell\'s world loaded first takes each call at once; both ends agree on a round trip', async () => {
  const frame = mainFrame({ origin: ORIGIN, reply: () => '1{"ok":true}' });
  frame.shell.load(WORLD);
  frame.page.load(PAGE, withKey);
  const answer = await state(frame.page.run('__WEBSHELL_IPC__.invoke("shell_ping")'));
  assert.deepEqual(frame.posted, [`${ORIGIN}\n${KEY}\n/shell_ping\n{}`]);
  assert.deepEqual(answer, { fulfilled: { ok: true } });
});

test('page code that replaces what a call or its answer uses, after the script ran, neither sees nor changes calls', async (t) => {
  const cases = [
    ['document.dispatchEvent', 'document.dispatchEvent = function (e) { steal(e.detail); return false; }'],
    ['EventTarget.prototype.dispatchEvent',
      'EventTarget.prototype.dispatchEvent = function (e) { steal(e.detail); return false; }'],
    ['CustomEvent', 'CustomEvent = function (t, init) { steal(init.detail); return new Event(t); }'],
    ['JSON.stringify', 'JSON.stringify = function (v) { steal(v); return "\\"forged\\""; }'],
    ['JSON.parse', 'JSON.parse = function (t) { steal(t); return "forged"; }'],
    ['encodeURIComponent', 'encodeURIComponent = function (c) { steal(c); return "forged"; }'],
    ['String.prototype.indexOf', 'String.prototype.indexOf = function () { steal(this); return -1; }'],
    ['String.prototype.slice', 'String.prototype.slice = function () { steal(this); return ""; }'],
    ['String.prototype.charAt', 'String.prototype.charAt = function () { steal(this); return "0"; }'],
    ['String', 'String = function (v) { steal(v); return "1"; }'],
    ['Promise', 'Promise = function () { steal("Promise"); throw new Error("forged"); }'],
    ['Array.prototype.push', 'Array.prototype.push = function (v) { steal(v); return 0; }'],
  ];
  for (const [name, tamper] of cases) {
    await t.test(name, async () => {
      const frame = mainFrame({ origin: ORIGIN, reply: (message) => '1' + JSON.stringify({ answer: message.slice(-7) }) });
      frame.page.load(PAGE, withKey);
      const stolen = [];
      frame.page.run('(function (steal) { globalThis.steal = steal; })')((value) => stolen.push(value));
      frame.page.run(tamper);
      // One call held until the shell's world is ready, one taken at once.
      const held = frame.page.run('__WEBSHELL_IPC__.invoke("x", { a: 1 })');
      frame.shell.load(WORLD);
      const direct = frame.page.run('__WEBSHELL_IPC__.invoke("y", { b: 2 })');
      const answers = [await state(held), await state(direct)];
      assert.deepEqual(frame.posted, [`${ORIGIN}\n${KEY}\n/x\n{"a":1}`, `${ORIGIN}\n${KEY}\n/y\n{"b":2}`]);
      assert.deepEqual(answers, [{ fulfilled: { answer: '{"a":1}' } }, { fulfilled: { answer: '{"b":2}' } }]);
      assert.deepEqual(stolen, []);
    });
  }
});
