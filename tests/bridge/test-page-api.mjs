// The global script interface (context/page_api.js), run headlessly: what it defines on window,
// the command each of its functions calls with which arguments, and the event bus's bookkeeping.
//
// Run: node --test tests/bridge/

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { REPLACE_BUILT_INS, fakePage, outcome, plain, settle } from './fake-page.mjs';

const SCRIPT = 'context/page_api.js';

// `replaced` runs REPLACE_BUILT_INS after the script.
function loadApi({ replaced = false, ...options } = {}) {
  const timers = [];
  const page = fakePage({ ...options, globals: { setTimeout: (fn) => timers.push(fn) } });
  page.load(SCRIPT);
  if (replaced) page.run(REPLACE_BUILT_INS);
  return { ...page, timers, api: page.window.__WEBSHELL__ };
}

test('window.__WEBSHELL__ is defined once, only over an IPC, and cannot be replaced', () => {
  assert.equal(fakePage({ reply: null }).window.__WEBSHELL__, undefined, 'no IPC, no interface');

  const page = fakePage();
  page.window.__WEBSHELL__ = 'set before';
  page.load(SCRIPT);
  assert.equal(page.window.__WEBSHELL__, 'set before', 'an interface already there is kept');

  const { window, api, load } = loadApi();
  load(SCRIPT);
  assert.equal(window.__WEBSHELL__, api, 'a second run changes nothing');
  assert.deepEqual(Object.getOwnPropertyDescriptor(window, '__WEBSHELL__'), {
    value: api, enumerable: false, writable: false, configurable: false,
  });
  assert.deepEqual(Object.keys(api), ['core', 'app', 'event', 'window', 'webview', 'menu', 'tray', 'path', 'image', 'resources']);
  for (const name of Object.keys(api)) {
    assert.ok(Object.isFrozen(api[name]), `${name} is frozen`);
    assert.throws(() => { api[name] = {}; }, TypeError, `${name} cannot be replaced`);
  }
  assert.ok(Object.isExtensible(api), 'the services add their namespaces later');
});

test('each function calls its command with its arguments and answers what the command answers', async (t) => {
  const cases = [
    ['core.invoke("any_command")', 'any_command', {}],
    ['core.invoke("any_command", { a: 1 })', 'any_command', { a: 1 }],
    ['core.invoke("any_command", null)', 'any_command', null],
    ['app.name()', 'plugin:app|name', {}],
    ['app.getName()', 'plugin:app|name', {}],
    ['app.getWebshellVersion()', 'plugin:app|webshell_version', {}],
    ['app.supportsMultipleWindows()', 'plugin:app|supports_multiple_windows', {}],
    ['app.setAppTheme({ theme: "dark" })', 'plugin:app|set_app_theme', { theme: 'dark' }],
    ['window.innerSize()', 'plugin:window|inner_size', {}],
    ['window.isMaximized("other")', 'plugin:window|is_maximized', { label: 'other' }],
    ['window.setTitle({ title: "T" })', 'plugin:window|set_title', { title: 'T' }],
    ['window.startResizeDragging({ direction: "East" })', 'plugin:window|start_resize_dragging', { direction: 'East' }],
    ['window.getAllWindows("ignored")', 'plugin:window|get_all_windows', {}],
    ['window.monitorFromPoint(3, 4)', 'plugin:window|monitor_from_point', { x: 3, y: 4 }],
    ['window.cursorPosition()', 'plugin:window|cursor_position', {}],
    ['webview.webviewSize("w")', 'plugin:webview|webview_size', { label: 'w' }],
    ['webview.setWebviewZoom({ value: 2 })', 'plugin:webview|set_webview_zoom', { value: 2 }],
    ['webview.getAllWebviews()', 'plugin:webview|get_all_webviews', {}],
    ['menu.new()', 'plugin:menu|new', {}],
    ['menu.new({ items: [{ text: "a" }], id: "m", extra: 1 })', 'plugin:menu|new', { items: [{ text: 'a' }], id: 'm' }],
    ['menu.createDefault("ignored")', 'plugin:menu|create_default', {}],
    ['menu.insert(1, [2], 3, "extra")', 'plugin:menu|insert', { rid: 1, items: [2], position: 3 }],
    ['menu.removeAt(1)', 'plugin:menu|remove_at', { rid: 1 }],
    ['menu.popup(4)', 'plugin:menu|popup', { rid: 4 }],
    ['menu.popup(4, { at: { x: 1, y: 2 }, window: "main" })', 'plugin:menu|popup', { rid: 4, at: { x: 1, y: 2 }, window: 'main' }],
    ['menu.setAsWindowsMenuForNSApp(5)', 'plugin:menu|set_as_windows_menu_for_nsapp', { rid: 5 }],
    ['menu.setChecked(6, true)', 'plugin:menu|set_checked', { rid: 6, checked: true }],
    ['tray.setShowMenuOnLeftClick({ rid: 1, onLeft: false })', 'plugin:tray|set_show_menu_on_left_click', { rid: 1, onLeft: false }],
    ['path.resolveDirectory(2, "a")', 'plugin:path|resolve_directory', { directory: 2, path: 'a' }],
    ['path.resolve("a", "b")', 'plugin:path|resolve', { paths: ['a', 'b'] }],
    ['path.join()', 'plugin:path|join', { paths: [] }],
    ['path.basename("a.txt", ".txt")', 'plugin:path|basename', { path: 'a.txt', ext: '.txt' }],
    ['path.isAbsolute("/a")', 'plugin:path|is_absolute', { path: '/a' }],
    ['image.new(new Uint8Array([1, 2, 3, 4]), 1, 1)', 'plugin:image|new', { rgba: [1, 2, 3, 4], width: 1, height: 1 }],
    ['image.fromBytes(new Uint8Array([9, 8]).buffer)', 'plugin:image|from_bytes', { bytes: [9, 8] }],
    ['image.fromBytes(new Uint8Array([1, 2, 3, 4]).subarray(1, 3))', 'plugin:image|from_bytes', { bytes: [2, 3] }],
    ['image.fromBytes(new DataView(new Uint8Array([5, 6, 7]).buffer, 2))', 'plugin:image|from_bytes', { bytes: [7] }],
    ['image.fromBytes([1, 2])', 'plugin:image|from_bytes', { bytes: [1, 2] }],
    ['image.fromPath("/i.png")', 'plugin:image|from_path', { path: '/i.png' }],
    ['resources.close(3)', 'plugin:resources|close', { rid: 3 }],
    ['event.emit("e", { n: 1 })', 'plugin:event|emit', { event: 'e', payload: { n: 1 } }],
    ['event.emitTo("main", "e", 2)', 'plugin:event|emit_to', { target: 'main', event: 'e', payload: 2 }],
    ['path.join("a", "b")', 'plugin:path|join', { paths: ['a', 'b'] }, true],
    ['image.new(new Uint8Array([1, 2, 3, 4]).buffer, 1, 1)', 'plugin:image|new', { rgba: [1, 2, 3, 4], width: 1, height: 1 }, true],
    ['image.fromBytes(new Uint8Array([1, 2, 3]).subarray(1))', 'plugin:image|from_bytes', { bytes: [2, 3] }, true],
  ];
  for (const [expression, cmd, args, replaced = false] of cases) {
    await t.test(`${expression}${replaced ? ', built-ins replaced' : ''}`, async () => {
      const { calls, run } = loadApi({ replaced, reply: (command) => Promise.resolve({ answeredBy: command }) });
      const answer = await outcome(run(`window.__WEBSHELL__.${expression}`));
      assert.deepEqual(calls, [{ cmd, args }]);
      assert.deepEqual(answer, { fulfilled: { answeredBy: cmd } });
    });
  }
  await t.test('a refusal reaches the caller', async () => {
    const { api } = loadApi({ reply: () => Promise.reject('Command not allowed by ACL') });
    assert.deepEqual(await outcome(api.window.title()), { rejected: 'Command not allowed by ACL' });
  });
});

// The shell answers listen with event ids 100, 101, ... unless `refuse` names the event.
function eventPage(refuse = null, replaced = false) {
  let nextEventId = 100;
  const page = loadApi({
    replaced,
    reply: (cmd, args) =>
      cmd === 'plugin:event|listen' && args.event === refuse ? Promise.reject('refused') : Promise.resolve(nextEventId++),
  });
  const heard = [];
  const handler = (name) => (event) => heard.push([name, plain(event)]);
  return { ...page, bus: page.api.event, heard, handler };
}

test('event handlers are registered with the shell and called only for their own event', async () => {
  const { bus, calls, heard, handler } = eventPage();
  assert.equal(Object.keys(bus).includes('__dispatch'), false, 'the dispatcher is not enumerable');
  assert.equal(await bus.listen('saved', handler('first'), { target: 'main' }), 100);
  assert.equal(await bus.listen('closed', handler('second')), 101);
  assert.deepEqual(calls.map((call) => call.args), [
    { event: 'saved', target: 'main', handler: 1 },
    { event: 'closed', handler: 2 },
  ]);

  bus.__dispatch('saved', { file: 'a' }, [[1, 100], [2, 101], [9, 109]]);
  bus.__dispatch('closed', null, [[2, 101]]);
  assert.deepEqual(heard, [
    ['first', { event: 'saved', id: 100, payload: { file: 'a' } }],
    ['second', { event: 'closed', id: 101, payload: null }],
  ], 'an unknown handler id and a handler of another event are skipped');

  await bus.unlisten('closed', 100);
  bus.__dispatch('saved', 1, [[1, 100]]);
  assert.equal(heard.length, 3, 'unlisten with the wrong event keeps the handler');
  await bus.unlisten('saved', 100);
  bus.__dispatch('saved', 2, [[1, 100]]);
  assert.equal(heard.length, 3, 'unlisten removes it');
  assert.deepEqual(calls.slice(2).map((call) => [call.cmd, call.args]), [
    ['plugin:event|unlisten', { event: 'closed', eventId: 100 }],
    ['plugin:event|unlisten', { event: 'saved', eventId: 100 }],
  ], 'the shell is told either way');
});

test('events are delivered with the built-ins replaced after the script ran', async () => {
  const { bus, heard, handler, run } = eventPage(null, true);
  await bus.listen('saved', handler('first'));
  await bus.listen('saved', handler('second'));
  // The shell's deliveries are the page's own arrays.
  bus.__dispatch('saved', 1, run('[[1, 100], [2, 101]]'));
  assert.deepEqual(heard, [
    ['first', { event: 'saved', id: 100, payload: 1 }],
    ['second', { event: 'saved', id: 101, payload: 1 }],
  ]);
});

test('a refused listen drops its handler; a throwing handler keeps the others and rethrows later', async () => {
  const { bus, heard, handler, timers } = eventPage('refused-event');
  assert.deepEqual(await outcome(bus.listen('refused-event', handler('never'))), { rejected: 'refused' });
  bus.__dispatch('refused-event', 0, [[1, 1]]);
  assert.deepEqual(heard, []);

  await bus.listen('e', () => { throw new Error('handler failed'); });
  await bus.listen('e', handler('after'));
  bus.__dispatch('e', 7, [[2, 100], [3, 101]]);
  await settle();
  assert.deepEqual(heard, [['after', { event: 'e', id: 101, payload: 7 }]]);
  assert.equal(timers.length, 1);
  assert.throws(timers[0], /handler failed/);
});
