// __WEBSHELL__.notification (context/notification_api.js), run headlessly over the global interface.
//
// Run: node --test tests/bridge/

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNamespaceGuards, callThrough } from './fake-page.mjs';

const SCRIPT = 'context/notification_api.js';

test('the notification namespace needs the global interface and is added once', () => {
  assertNamespaceGuards(assert, SCRIPT, 'notification');
});

test('each function calls its command; a notification carries its title and body only', async (t) => {
  const NOTIFY = 'plugin:notification|notify';
  const cases = [
    ['notification.sendNotification("Done")', NOTIFY, { options: { title: 'Done' } }],
    ['notification.sendNotification({ title: "T", body: "B", icon: "i", tag: "x" })', NOTIFY, { options: { title: 'T', body: 'B' } }],
    ['notification.sendNotification({ body: "B" })', NOTIFY, { options: { body: 'B' } }],
    ['notification.sendNotification()', NOTIFY, { options: {} }],
    ['notification.sendNotification("Done")', NOTIFY, { options: { title: 'Done' } }, { replaced: true }],
    ['notification.isPermissionGranted()', 'plugin:notification|is_permission_granted', {}],
    ['notification.requestPermission()', 'plugin:notification|request_permission', {}],
  ];
  for (const [expression, cmd, args, options] of cases) {
    await t.test(`${expression}${options ? ', built-ins replaced' : ''}`, async () => {
      const { calls, answer } = await callThrough(SCRIPT, expression, options);
      assert.deepEqual(calls, [{ cmd, args }]);
      assert.deepEqual(answer, { fulfilled: { answeredBy: cmd } });
    });
  }
});
