// The drag-region page script, run headlessly: a fake page of elements (tag, attributes, parent)
// receives presses, and the test records which window calls the script makes over the IPC.
//
// Run: node --test tests/bridge/

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { REPLACE_BUILT_INS } from './fake-page.mjs';

const SCRIPT = readFileSync(new URL('../../webshell/drag_region.js', import.meta.url), 'utf8');
const REGION = 'data-webshell-drag-region';
const DRAG = 'plugin:window|start_dragging';
const TOGGLE = 'plugin:window|internal_toggle_maximize';

// An element; `editable` stands for contentEditable, which the engine also gives to descendants.
function element(localName, attributes = {}, parentNode = null, editable = false) {
  return {
    nodeType: 1,
    localName,
    parentNode,
    isContentEditable: editable || Boolean(parentNode?.isContentEditable),
    hasAttribute: (name) => Object.hasOwn(attributes, name),
  };
}

// Loads the script into a fresh page whose IPC refuses every call, as a viewer window's does;
// `replaced` runs REPLACE_BUILT_INS after it.
function loadPage(reply = () => Promise.reject('Command not allowed by ACL'), replaced = false) {
  const calls = [];
  const listeners = [];
  const unhandled = [];
  const window = {
    __WEBSHELL_IPC__: { invoke: (cmd, args) => (calls.push({ cmd, args }), reply(cmd)) },
    addEventListener: (type, listener) => listeners.push({ type, listener }),
    Promise,
  };
  window.window = window;
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on('unhandledRejection', onUnhandled);
  vm.runInNewContext(SCRIPT, window);
  if (replaced) vm.runInContext(REPLACE_BUILT_INS, window);
  const press = (target, { button = 0, detail = 1 } = {}) => {
    for (const { type, listener } of listeners) if (type === 'mousedown') listener({ target, button, detail });
  };
  const done = async () => {
    await new Promise((resolve) => setImmediate(resolve));
    process.off('unhandledRejection', onUnhandled);
    return unhandled;
  };
  return { calls, press, done };
}

const body = element('body');
const bar = element('header', { [REGION]: '' }, body);
const title = element('span', {}, element('div', {}, bar));

test('a press calls for a move, a double click for the maximize toggle, only from a region', async (t) => {
  const cases = [
    { name: 'attribute on the element', target: bar, expected: [DRAG, TOGGLE] },
    { name: 'attribute on an ancestor', target: title, expected: [DRAG, TOGGLE] },
    { name: 'button inside a region', target: element('span', {}, element('button', {}, bar)), expected: [] },
    { name: 'input inside a region', target: element('input', {}, bar), expected: [] },
    { name: 'select inside a region', target: element('select', {}, bar), expected: [] },
    { name: 'text area inside a region', target: element('textarea', {}, bar), expected: [] },
    { name: 'link inside a region', target: element('b', {}, element('a', { href: '#' }, bar)), expected: [] },
    { name: 'link without address', target: element('a', {}, bar), expected: [DRAG, TOGGLE] },
    { name: 'editable content inside', target: element('i', {}, element('div', {}, bar, true)), expected: [] },
    { name: 'right button', target: bar, button: 2, expected: [] },
    { name: 'middle button', target: title, button: 1, expected: [] },
    { name: 'no region', target: element('p', {}, body), expected: [] },
    { name: 'no element', target: null, expected: [] },
    { name: 'region marked on a control', target: element('button', { [REGION]: '' }, body), expected: [] },
    { name: 'built-ins replaced, a region', target: title, replaced: true, expected: [DRAG, TOGGLE] },
    { name: 'built-ins replaced, a control', target: element('BUTTON', {}, bar), replaced: true, expected: [] },
  ];
  for (const { name, target, button = 0, replaced = false, expected } of cases) {
    await t.test(name, async () => {
      const page = loadPage(undefined, replaced);
      page.press(target, { button, detail: 1 });
      page.press(target, { button, detail: 2 });
      assert.deepEqual(page.calls.map((call) => call.cmd), expected);
      assert.ok(page.calls.every((call) => JSON.stringify(call.args) === '{}'));
      assert.deepEqual(await page.done(), [], 'a refusal must not escape as an unhandled rejection');
    });
  }
});

test('a channel that throws, answers a plain value or is missing leaves the page alone', async () => {
  for (const reply of [() => { throw new Error('gone'); }, () => null]) {
    const page = loadPage(reply);
    page.press(bar, { detail: 2 });
    assert.deepEqual(page.calls.map((call) => call.cmd), [TOGGLE]);
    assert.deepEqual(await page.done(), []);
  }
  const listeners = [];
  const window = { addEventListener: (type, listener) => listeners.push(listener), Promise };
  window.window = window;
  vm.runInNewContext(SCRIPT, window);
  assert.doesNotThrow(() => listeners[0]({ target: bar, button: 0, detail: 1 }));
});
