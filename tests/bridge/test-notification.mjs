// The notification service's page script (webshell/services/notification.js), run headlessly: the
// web's Notification, whose notifications and permission go through the notification commands.
//
// Run: node --test tests/bridge/

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { REPLACE_BUILT_INS, fakePage, outcome, plain, settle, unhandledDuring } from './fake-page.mjs';

const SCRIPT = 'webshell/services/notification.js';
const NOTIFY = 'plugin:notification|notify';
const GRANTED = 'plugin:notification|is_permission_granted';
const REQUEST = 'plugin:notification|request_permission';

// `answers` maps a command to its answer (a function for a refusal or a promise that never settles);
// `replaced` runs REPLACE_BUILT_INS after the script.
function loadNotification(answers = {}, replaced = false) {
  const reply = (cmd) => {
    const answer = Object.hasOwn(answers, cmd) ? answers[cmd] : null;
    return typeof answer === 'function' ? answer() : Promise.resolve(answer);
  };
  const page = fakePage({ reply, globals: { EventTarget } });
  page.load(SCRIPT);
  if (replaced) page.run(REPLACE_BUILT_INS);
  return { ...page, Notification: page.window.Notification };
}

const refuse = () => Promise.reject('Command not allowed by ACL');
const never = () => new Promise(() => {});

test('Notification is defined over an IPC only, replaceable like the web\'s, and may be defined again', async () => {
  assert.equal(fakePage({ reply: null, globals: { EventTarget } }).window.Notification, undefined);
  const page = loadNotification();
  const first = page.Notification;
  assert.deepEqual(Object.getOwnPropertyDescriptor(page.window, 'Notification'), {
    value: first, writable: true, enumerable: false, configurable: true,
  });
  assert.equal(first.maxActions, 0);
  page.load(SCRIPT);
  assert.notEqual(page.window.Notification, first, 'a second run replaces it without an error');
  await settle();
});

test('the permission asked at load reads "granted" only for a plain true', async (t) => {
  const cases = [
    ['true', () => Promise.resolve(true), 'granted'],
    ['false', () => Promise.resolve(false), 'denied'],
    ['a truthy non-boolean', () => Promise.resolve('true'), 'denied'],
    ['a refusal', refuse, 'denied'],
    ['no answer yet', never, 'granted'],
  ];
  for (const [name, answer, permission] of cases) {
    await t.test(name, async () => {
      const page = loadNotification({ [GRANTED]: answer });
      await settle();
      assert.deepEqual(page.calls, [{ cmd: GRANTED, args: {} }]);
      assert.equal(page.Notification.permission, permission);
    });
  }
});

test('a notification sends its title and body as texts; it needs a title; a refusal is only logged', async (t) => {
  const cases = [
    ['new Notification("Done")', { title: 'Done', body: '' }, { tag: '', data: null }],
    ['new Notification(5, { body: 7, tag: 3, data: { a: 1 }, icon: "i" })', { title: '5', body: '7' }, { tag: '3', data: { a: 1 } }],
    ['new Notification(undefined, null)', { title: 'undefined', body: '' }, { tag: '', data: null }],
    ['new Notification("T", { body: undefined, data: 0 })', { title: 'T', body: '' }, { tag: '', data: 0 }],
    ['new Notification(5, { body: 7, tag: 3 })', { title: '5', body: '7' }, { tag: '3', data: null }, true],
  ];
  for (const [expression, options, rest, replaced = false] of cases) {
    for (const [how, answer, logged] of [['shown', null, []], ['refused', refuse, ['notification not shown: Command not allowed by ACL']]]) {
      await t.test(`${expression}, ${how}${replaced ? ', built-ins replaced' : ''}`, async () => {
        const page = loadNotification({ [NOTIFY]: answer }, replaced);
        let made;
        const unhandled = await unhandledDuring(() => { made = page.run(expression); });
        assert.deepEqual(page.calls.filter((call) => call.cmd === NOTIFY), [{ cmd: NOTIFY, args: { options } }]);
        assert.deepEqual(plain({ title: made.title, body: made.body, tag: made.tag, data: made.data }), { ...options, ...rest });
        assert.equal(Object.getOwnPropertyDescriptor(made, 'title').writable, false);
        assert.deepEqual([made.onclick, made.onshow, made.onerror, made.onclose], [null, null, null, null]);
        assert.ok(made instanceof EventTarget);
        assert.equal(made.close(), undefined);
        assert.deepEqual(page.errors, logged);
        assert.deepEqual(unhandled, []);
      });
    }
  }
  await t.test('no title', () => {
    const page = loadNotification();
    assert.throws(() => page.run("new Notification()"), { name: 'TypeError', message: 'Notification: a title is required' });
    assert.deepEqual(page.calls.map((call) => call.cmd), [GRANTED]);
  });
});

test('requestPermission never fails: anything but "granted" reads "denied", and it sets the permission', async (t) => {
  const cases = [
    ['granted', () => Promise.resolve('granted'), 'granted'],
    ['denied', () => Promise.resolve('denied'), 'denied'],
    ['default', () => Promise.resolve('default'), 'denied'],
    ['true', () => Promise.resolve(true), 'denied'],
    ['a refusal', refuse, 'denied'],
  ];
  for (const [name, answer, expected] of cases) {
    await t.test(name, async () => {
      // Denied at load, so that a granted answer shows as a change.
      const page = loadNotification({ [GRANTED]: false, [REQUEST]: answer });
      await settle();
      const heard = [];
      assert.deepEqual(await outcome(page.Notification.requestPermission((value) => heard.push(value))), { fulfilled: expected });
      assert.deepEqual(heard, [expected]);
      assert.equal(page.Notification.permission, expected);
      assert.deepEqual(page.calls.at(-1), { cmd: REQUEST, args: {} });
      assert.deepEqual(await outcome(page.Notification.requestPermission('not a function')), { fulfilled: expected });
    });
  }
});
