// __WEBSHELL__.opener (context/opener_api.js), run headlessly over the global interface.
//
// Run: node --test tests/bridge/

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNamespaceGuards, callThrough } from './fake-page.mjs';

const SCRIPT = 'context/opener_api.js';

test('the opener namespace needs the global interface and is added once', () => {
  assertNamespaceGuards(assert, SCRIPT, 'opener');
});

test('each function calls its command with texts, or a list of paths to reveal', async (t) => {
  const cases = [
    ['opener.openUrl("https://example.org/")', 'plugin:opener|open_url', { url: 'https://example.org/' }],
    ['opener.openUrl(new String("mailto:a@b"), "firefox")', 'plugin:opener|open_url', { url: 'mailto:a@b', with: 'firefox' }],
    ['opener.openUrl()', 'plugin:opener|open_url', { url: 'undefined' }],
    ['opener.openPath("/home/user/a b")', 'plugin:opener|open_path', { path: '/home/user/a b' }],
    ['opener.openPath(7, "gedit")', 'plugin:opener|open_path', { path: '7', with: 'gedit' }],
    ['opener.revealItemInDir("/a")', 'plugin:opener|reveal_item_in_dir', { path: '/a' }],
    ['opener.revealItemInDir(["/a", "/b"])', 'plugin:opener|reveal_item_in_dir', { paths: ['/a', '/b'] }],
    ['opener.revealItemInDir([])', 'plugin:opener|reveal_item_in_dir', { paths: [] }],
    ['opener.openUrl(7)', 'plugin:opener|open_url', { url: '7' }, { replaced: true }],
    ['opener.revealItemInDir(["/a"])', 'plugin:opener|reveal_item_in_dir', { paths: ['/a'] }, { replaced: true }],
  ];
  for (const [expression, cmd, args, options] of cases) {
    await t.test(`${expression}${options ? ', built-ins replaced' : ''}`, async () => {
      const { calls, answer } = await callThrough(SCRIPT, expression, options);
      assert.deepEqual(calls, [{ cmd, args }]);
      assert.deepEqual(answer, { fulfilled: { answeredBy: cmd } });
    });
  }
});
