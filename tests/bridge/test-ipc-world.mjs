// The shell's own side of the IPC (webshell/ipc_world.js), run headlessly in a fake main frame of
// two script worlds: which call events it takes, the message it posts with its own origin, and the
// answer events it sends back for each kind of reply.
//
// Run: node --test tests/bridge/

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { settle } from './fake-page.mjs';
import { mainFrame } from './fake-frame.mjs';

const WORLD = 'webshell/ipc_world.js';
const ORIGIN = 'http://127.0.0.1:4000';

// A frame with the shell's world loaded; `call(detailCode)` dispatches a call event from page code
// as ipc_page.js does, with what it took before other page code ran, and answers whether the call
// was left untaken.
function worldFrame(reply) {
  const frame = mainFrame({ origin: ORIGIN, reply });
  frame.ready = frame.heard('webshell-ipc-ready');
  frame.shell.load(WORLD);
  frame.answers = frame.heard('webshell-ipc-answer');
  const send = frame.page.run(`(function (dispatch, Custom) {
    return function (detail) {
      return dispatch(new Custom("webshell-ipc-call", { detail: detail, cancelable: true }));
    };
  })(EventTarget.prototype.dispatchEvent.bind(document), CustomEvent)`);
  frame.call = (detailCode) => send(frame.page.run(`(${detailCode})`));
  return frame;
}

test('loading sends one ready event, and calls send none', () => {
  const frame = worldFrame(() => '1');
  assert.deepEqual(frame.ready, [null]);
  frame.call('"1\\nk\\n/x\\n{}"');
  assert.equal(frame.ready.length, 1);
});

test('a text detail with an id is claimed and posted with the world\'s origin in the id\'s place', async (t) => {
  const cases = [
    ['a call', '"7\\nk\\n/x\\n{\\"a\\":1}"', `${ORIGIN}\nk\n/x\n{"a":1}`, '7'],
    ['a bare id', '"7\\n"', `${ORIGIN}\n`, '7'],
    ['lone surrogates, which native code would cut the text at', '"7\\nk\\n/x\\n\\"a\\ud83db\\udc00\\ud83d\\ude00\\""',
      `${ORIGIN}\nk\n/x\n"a\ufffdb\ufffd\ud83d\ude00"`, '7'],
    ['an id that names an origin', '"https://evil.example\\nk\\n/x\\n{}"', `${ORIGIN}\nk\n/x\n{}`,
      'https://evil.example'],
    ['an empty id', '"\\nk\\n/x\\n{}"'],
    ['no line break', '"7"'],
    ['an empty text', '""'],
    ['a String object', 'new String("7\\nk\\n/x\\n{}")'],
    ['an object', '({ indexOf: function () { return 1; }, slice: function () { return "7"; } })'],
    ['a number', '7'],
    ['no detail', 'undefined'],
  ];
  for (const [name, detail, message, id] of cases) {
    await t.test(name, async () => {
      const frame = worldFrame(() => '1"done"');
      const untaken = frame.call(detail);
      assert.equal(untaken, message === undefined, 'a taken call is claimed, a refused one is not');
      assert.deepEqual(frame.posted, message === undefined ? [] : [message]);
      await settle();
      assert.deepEqual(frame.answers, message === undefined ? [] : [`${id}\n1"done"`]);
      assert.deepEqual(frame.errors, [], 'nothing throws');
    });
  }
});

test('the origin is the document\'s at call time, whatever the page world says', () => {
  const frame = worldFrame(() => '1');
  frame.page.run('Object.defineProperty(window, "origin", { value: "https://evil.example" }); self.origin = "x"');
  frame.call('"1\\nk\\n/x\\n{}"');
  frame.origin = 'null'; // a sandboxed document
  frame.call('"2\\nk\\n/x\\n{}"');
  frame.origin = 'http://localhost:5000'; // navigated
  frame.call('"3\\nk\\n/x\\n{}"');
  assert.deepEqual(frame.posted.map((message) => message.split('\n')[0]), [ORIGIN, 'null', 'http://localhost:5000']);
});

test('each reply becomes the answer of its own call', async (t) => {
  const cases = [
    ['fulfilled', () => '1{"a":[1]}', '1{"a":[1]}'],
    ['refused', () => '0"Command x not allowed by ACL"', '0"Command x not allowed by ACL"'],
    ['released unanswered', () => undefined, '-'],
    ['not a text', () => 42, '-'],
    ['failed', () => Promise.reject(new Error('gone')), '-'],
    ['never answered', () => new Promise(() => {}), undefined],
  ];
  for (const [name, reply, text] of cases) {
    await t.test(name, async () => {
      const frame = worldFrame(reply);
      const seenByPage = [];
      const listen = frame.page.run(`(function (keep) {
        document.addEventListener("webshell-ipc-answer", function (e) { keep(e.detail); });
      })`);
      listen((detail) => seenByPage.push(detail));
      frame.call('"12\\nk\\n/x\\n{}"');
      await settle();
      const expected = text === undefined ? [] : [`12\n${text}`];
      assert.deepEqual(frame.answers, expected);
      assert.deepEqual(seenByPage, expected, 'the page world reads the answer as a text');
      assert.deepEqual(frame.errors, []);
    });
  }
  await t.test('replies out of order', async () => {
    const later = [];
    // Each call is answered with its path's number, when the test says so.
    const number = (message) => message.split('\n')[2].slice(1);
    const frame = worldFrame((message) => new Promise((resolve) => later.push(() => resolve('1' + number(message)))));
    frame.call('"1\\nk\\n/10\\n{}"');
    frame.call('"2\\nk\\n/20\\n{}"');
    await settle();
    later[1]();
    later[0]();
    await settle();
    assert.deepEqual(frame.answers, ['2\n120', '1\n110']);
  });
});

test('page code in its own world cannot keep a call from the shell\'s world or change how it is carried', async () => {
  const frame = worldFrame(() => '1"ok"');
  frame.page.run(`
    addEventListener("webshell-ipc-call", function (e) { e.stopImmediatePropagation(); }, true);
    EventTarget.prototype.dispatchEvent = function () { return true; };
    document.dispatchEvent = function () { return true; };
    CustomEvent = JSON = null;
    window.webkit = { messageHandlers: { webshellIpc: { postMessage: function () { throw new Error("forged"); } } } };
  `);
  frame.call('"1\\nk\\n/x\\n{}"');
  await settle();
  assert.deepEqual(frame.posted, [`${ORIGIN}\nk\n/x\n{}`]);
  assert.deepEqual(frame.answers, ['1\n1"ok"']);
  assert.deepEqual(frame.errors, []);
});
