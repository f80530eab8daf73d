// The dialog service's page script (webshell/services/dialog_page.js), run headlessly: alert and
// confirm become calls of the dialog commands, and neither waits for the user.
//
// Run: node --test tests/bridge/

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { REPLACE_BUILT_INS, fakePage, unhandledDuring } from './fake-page.mjs';

const SCRIPT = 'webshell/services/dialog_page.js';
const ORIGINAL = { alert() { return 'page alert'; }, confirm() { return true; } };

test('without an IPC the page keeps its own alert and confirm', () => {
  const page = fakePage({ reply: null, globals: { ...ORIGINAL } });
  page.load(SCRIPT);
  assert.equal(page.window.alert, ORIGINAL.alert);
  assert.equal(page.window.confirm, ORIGINAL.confirm);
});

test('alert and confirm call their command once and answer at once; a refusal is only logged', async (t) => {
  const MESSAGE = 'plugin:dialog|message';
  const CONFIRM = 'plugin:dialog|confirm';
  const cases = [
    ['alert("Hello")', undefined, MESSAGE, { message: 'Hello' }],
    ['alert()', undefined, MESSAGE, { message: '' }],
    ['alert(undefined)', undefined, MESSAGE, { message: 'undefined' }],
    ['alert(null, "ignored")', undefined, MESSAGE, { message: 'null' }],
    ['alert({ toString() { return "object" } })', undefined, MESSAGE, { message: 'object' }],
    ['confirm("Delete everything?")', false, CONFIRM, { message: 'Delete everything?', buttons: 'ok_cancel' }],
    ['confirm()', false, CONFIRM, { message: '', buttons: 'ok_cancel' }],
    ['confirm(0)', false, CONFIRM, { message: '0', buttons: 'ok_cancel' }],
    ['alert(7)', undefined, MESSAGE, { message: '7' }, true],
    ['confirm(0)', false, CONFIRM, { message: '0', buttons: 'ok_cancel' }, true],
  ];
  for (const [expression, answer, cmd, args, replaced = false] of cases) {
    for (const [how, reply, logged] of [
      ['answered', () => Promise.resolve(true), []],
      ['refused', () => Promise.reject('refused'), ['dialog not shown: refused']],
    ]) {
      await t.test(`${expression}, ${how}${replaced ? ', built-ins replaced' : ''}`, async () => {
        const page = fakePage({ reply, globals: { ...ORIGINAL } });
        // A second run replaces the functions again rather than chaining them.
        page.load(SCRIPT, SCRIPT);
        if (replaced) page.run(REPLACE_BUILT_INS);
        const unhandled = await unhandledDuring(() => {
          assert.equal(page.run(`window.${expression}`), answer);
        });
        assert.deepEqual(page.calls, [{ cmd, args }]);
        assert.deepEqual(page.errors, logged);
        assert.deepEqual(unhandled, []);
      });
    }
  }
});
