// __WEBSHELL__.dialog (context/dialog_api.js), run headlessly over the global interface.
//
// Run: node --test tests/bridge/

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNamespaceGuards, callThrough } from './fake-page.mjs';

const SCRIPT = 'context/dialog_api.js';

test('the dialog namespace needs the global interface and is added once', () => {
  assertNamespaceGuards(assert, SCRIPT, 'dialog');
});

test('each dialog calls its command with its buttons and options', async (t) => {
  const MESSAGE = 'plugin:dialog|message';
  const cases = [
    ['dialog.message("Saved.")', MESSAGE, { message: 'Saved.', buttons: 'ok' }],
    ['dialog.message("Saved.", "Title")', MESSAGE, { message: 'Saved.', title: 'Title', buttons: 'ok' }],
    ['dialog.message(42, null)', MESSAGE, { message: '42', buttons: 'ok' }],
    ['dialog.message()', MESSAGE, { message: 'undefined', buttons: 'ok' }],
    ['dialog.message(42, "T")', MESSAGE, { message: '42', title: 'T', buttons: 'ok' }, { replaced: true }],
    ['dialog.ask("Go?", { title: "T", kind: "warning", okLabel: "Go", cancelLabel: "Stay", other: 1 })', MESSAGE,
      { message: 'Go?', title: 'T', kind: 'warning', buttons: 'yes_no', okLabel: 'Go', cancelLabel: 'Stay' }],
    ['dialog.confirm("Delete?", "Confirmation")', MESSAGE, { message: 'Delete?', title: 'Confirmation', buttons: 'ok_cancel' }],
    ['dialog.open()', 'plugin:dialog|open', { options: {} }],
    ['dialog.open({ multiple: true, filters: [{ name: "Text", extensions: ["txt"] }] })', 'plugin:dialog|open',
      { options: { multiple: true, filters: [{ name: 'Text', extensions: ['txt'] }] } }],
    ['dialog.save(null)', 'plugin:dialog|save', { options: {} }],
    ['dialog.save({ defaultPath: "/a" })', 'plugin:dialog|save', { options: { defaultPath: '/a' } }],
  ];
  for (const [expression, cmd, args, options] of cases) {
    await t.test(`${expression}${options ? ', built-ins replaced' : ''}`, async () => {
      const { calls, answer } = await callThrough(SCRIPT, expression, options);
      assert.deepEqual(calls, [{ cmd, args }]);
      assert.deepEqual(answer, { fulfilled: { answeredBy: cmd } });
    });
  }
});
