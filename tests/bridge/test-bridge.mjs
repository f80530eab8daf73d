// Behaviour of the bridge script, run headlessly: each test loads the formatted template into a
// fresh vm context that plays the page (window, location, XMLHttpRequest, fetch, setTimeout) and
// records what the script asks of the kernel and of the window shell's IPC.
//
// Run: node --test tests/bridge/

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { REPLACE_BUILT_INS } from './fake-page.mjs';

const TOKEN = '0f3a9c5b7d1e2f4a6b8c0d2e4f6a8b0c1d3e5f7a9b1c3d5e7f9a0b2c4d6e8f00';
const SCRIPT = readFileSync(new URL('../../src/main/bridge.js', import.meta.url), 'utf8').replaceAll(
  '__TORVELIN_SHELL_TOKEN__',
  TOKEN
);

// Values made inside the page have the page's prototypes; compare their JSON shape.
const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

const settle = () => new Promise((resolve) => setImmediate(resolve));

// The outcome of a promise as a value, so that a rejection can be compared too.
const outcome = (promise) =>
  Promise.resolve(promise).then(
    (value) => ({ fulfilled: value }),
    (reason) => ({ rejected: reason })
  );

// A page-side IPC object whose invoke records each call, including how it was called.
function fakeIpc(reply = () => Promise.resolve(null)) {
  const calls = [];
  function invoke(cmd, args) {
    calls.push({ cmd, args: plain(args), self: this });
    return reply(cmd, args);
  }
  return { channel: { invoke }, calls };
}

// dialog(url) answers a kernel dialog request with { status, body } or throws (network failure);
// json(url, method) gives the body of a fetch answer; `replaced` runs REPLACE_BUILT_INS after the
// script.
function loadPage({
  hostname = '127.0.0.1',
  ipc = undefined,
  preset = undefined,
  dialog = () => ({ status: 200, body: '{"ok":true}' }),
  json = () => ({ ok: true }),
  replaced = false,
} = {}) {
  const page = { xhrs: [], fetches: [], timers: [], opened: [] };
  const original = { confirm() {}, alert() {}, prompt() {} };

  class FakeXhr {
    open(method, url, async) {
      this.record = { method, url, async, headers: {} };
      page.xhrs.push(this.record);
    }
    setRequestHeader(name, value) {
      this.record.headers[name] = value;
    }
    send(...body) {
      this.record.body = body;
      const answer = dialog(this.record.url);
      this.status = answer.status;
      this.responseText = answer.body;
    }
  }

  const window = {
    location: { hostname },
    XMLHttpRequest: FakeXhr,
    fetch(url, init) {
      const method = init?.method ?? 'GET';
      page.fetches.push(`${method} ${url}`);
      return Promise.resolve({ json: async () => json(url, method) });
    },
    setTimeout(fn, ms) {
      page.timers.push({ fn, ms });
    },
    open(...args) {
      page.opened.push(args);
    },
    ...original,
  };
  window.window = window;
  if (ipc) window.__WEBSHELL_IPC__ = ipc.channel;
  if (preset !== undefined) window.__TORVELIN_SHELL__ = preset;

  vm.createContext(window);
  vm.runInContext(SCRIPT, window);
  if (replaced) vm.runInContext(REPLACE_BUILT_INS, window);

  page.window = window;
  page.original = original;
  page.bridge = window.__TORVELIN_SHELL__;
  page.runTimers = async () => {
    for (const timer of page.timers.splice(0)) timer.fn();
    await settle();
  };
  return page;
}

describe('installation', () => {
  const overridesUntouched = (page) =>
    ['confirm', 'alert', 'prompt'].every((name) => page.window[name] === page.original[name]);

  test('only a loopback host gets the bridge, the overrides and the probe', () => {
    const cases = [
      ['127.0.0.1', true],
      ['localhost', true],
      ['example.com', false],
      ['127.0.0.2', false],
      ['localhost.example.com', false],
      ['[::1]', false],
      ['', false],
    ];
    for (const [hostname, installed] of cases) {
      const page = loadPage({ hostname });
      assert.equal(page.bridge !== undefined, installed, hostname);
      assert.equal(overridesUntouched(page), !installed, hostname);
      assert.equal(page.timers.length, installed ? 1 : 0, hostname);
    }
  });

  test('an existing truthy bridge stops everything; a falsy one is replaced', () => {
    const existing = { mine: true };
    const page = loadPage({ preset: existing });
    assert.equal(page.bridge, existing);
    assert.ok(overridesUntouched(page));
    assert.equal(page.timers.length, 0);

    for (const preset of [null, 0, '', false]) {
      const fresh = loadPage({ preset });
      assert.equal(fresh.bridge.version, 'bridge:1', String(preset));
      assert.equal(fresh.timers.length, 1);
    }
  });

  test('the bridge object carries its identity and the token', () => {
    const { bridge } = loadPage();
    assert.deepEqual(Object.keys(bridge), [
      'version',
      'platform',
      'token',
      'pickFolder',
      'openExternal',
      'revealInFolder',
      'notify',
      'openViewer',
    ]);
    assert.equal(bridge.version, 'bridge:1');
    assert.equal(bridge.platform, 'desktop');
    assert.equal(bridge.token, TOKEN);
  });
});

describe('dialog overrides', () => {
  test('a dialog request is a synchronous GET with the token header and no body', () => {
    const page = loadPage();
    page.window.confirm('Delete "a&b"?');
    assert.deepEqual(plain(page.xhrs), [
      {
        method: 'GET',
        url: '/api/dialog?kind=confirm&msg=Delete%20%22a%26b%22%3F',
        async: false,
        headers: { 'X-TORVELIN-Shell-Token': TOKEN },
        body: [],
      },
    ]);
  });

  test('confirm is true only when the answer and its ok are truthy, whatever the status', () => {
    const cases = [
      [{ status: 200, body: '{"ok":true}' }, true],
      [{ status: 500, body: '{"ok":true}' }, true],
      [{ status: 200, body: '{"ok":1}' }, true],
      [{ status: 200, body: '{"ok":false}' }, false],
      [{ status: 200, body: '{"ok":0}' }, false],
      [{ status: 200, body: '{}' }, false],
      [{ status: 200, body: 'null' }, false],
      [{ status: 200, body: '0' }, false],
      [{ status: 502, body: '<html>Bad Gateway</html>' }, false],
      [{ status: 200, body: '' }, false],
      ['network', false],
    ];
    for (const [answer, expected] of cases) {
      const dialog = () => {
        if (answer === 'network') throw new Error('NetworkError');
        return answer;
      };
      const page = loadPage({ dialog });
      assert.equal(page.window.confirm('sure?'), expected, JSON.stringify(answer));
    }
  });

  test('messages are sent as text, null and undefined as empty', () => {
    const cases = [
      [[], '/api/dialog?kind=alert&msg='],
      [[undefined], '/api/dialog?kind=alert&msg='],
      [[null], '/api/dialog?kind=alert&msg='],
      [[0], '/api/dialog?kind=alert&msg=0'],
      [[false], '/api/dialog?kind=alert&msg=false'],
      [[{}], '/api/dialog?kind=alert&msg=%5Bobject%20Object%5D'],
      [['ä/ö?'], '/api/dialog?kind=alert&msg=%C3%A4%2F%C3%B6%3F'],
    ];
    for (const [args, url] of cases) {
      const page = loadPage();
      assert.equal(page.window.alert(...args), undefined);
      assert.equal(page.xhrs[0].url, url, JSON.stringify(args));
    }
  });

  test('alert returns normally whatever the answer', () => {
    for (const dialog of [
      () => ({ status: 500, body: 'oops' }),
      () => {
        throw new Error('NetworkError');
      },
    ]) {
      assert.equal(loadPage({ dialog }).window.alert('hi'), undefined);
    }
  });

  test('prompt always sends a default and maps the answer', () => {
    const cases = [
      // arguments, sent default, answer body, result
      [['Name?'], '', '{"ok":true,"value":"Ada"}', 'Ada'],
      [['Name?', null], '', '{"ok":true}', ''],
      [['Name?', undefined], '', '{"ok":true,"value":""}', ''],
      [['Name?', 'a b&c'], 'a%20b%26c', '{"ok":true,"value":0}', ''],
      [['Name?', 0], '0', '{"ok":1,"value":"x"}', 'x'],
      [['Name?', ''], '', '{"ok":false,"value":"x"}', null],
      [['Name?'], '', '{"value":"x"}', null],
      [['Name?'], '', 'not json', null],
      [['Name?', 'a b'], 'a%20b', '{"ok":true,"value":"Ada"}', 'Ada', 'built-ins replaced'],
    ];
    for (const [args, sentDefault, body, expected, replaced] of cases) {
      const page = loadPage({ dialog: () => ({ status: 200, body }), replaced: Boolean(replaced) });
      const label = JSON.stringify({ args, body, replaced });
      assert.equal(page.window.prompt(...args), expected, label);
      assert.equal(page.xhrs[0].url, `/api/dialog?kind=prompt&msg=Name%3F&default=${sentDefault}`, label);
    }
  });

  test('the overrides stand without IPC too', () => {
    const page = loadPage({ ipc: undefined });
    assert.equal(page.window.confirm('x'), true);
    assert.equal(page.xhrs.length, 1);
  });
});

describe('pickFolder', () => {
  test('without IPC asks through the current window.prompt', async () => {
    const page = loadPage();
    const asked = [];
    page.window.prompt = (...args) => {
      asked.push(args);
      return asked.length === 1 ? '/home/ada' : null;
    };
    assert.equal(await page.bridge.pickFolder(), '/home/ada');
    assert.equal(await page.bridge.pickFolder({ message: 'Export to', current: '/tmp' }), null);
    assert.deepEqual(asked, [
      ['Folder path:', ''],
      ['Export to', '/tmp'],
    ]);
    assert.equal(page.xhrs.length, 0);
  });

  test('without IPC and with the override in place it becomes a kernel prompt', async () => {
    const page = loadPage({ dialog: () => ({ status: 200, body: '{"ok":true,"value":"/srv"}' }) });
    assert.equal(await page.bridge.pickFolder(null), '/srv');
    assert.equal(page.xhrs[0].url, '/api/dialog?kind=prompt&msg=Folder%20path%3A&default=');
  });

  test('with IPC sends message and current, null when falsy', async () => {
    const cases = [
      [undefined, { message: null, current: null }],
      [{}, { message: null, current: null }],
      [{ message: '', current: '' }, { message: null, current: null }],
      [{ message: 'Pick', current: '/home' }, { message: 'Pick', current: '/home' }],
    ];
    for (const [options, args] of cases) {
      const ipc = fakeIpc(() => Promise.resolve('/picked'));
      const page = loadPage({ ipc });
      assert.equal(await page.bridge.pickFolder(options), '/picked');
      assert.deepEqual(ipc.calls, [{ cmd: 'shell_pick_folder', args, self: undefined }]);
    }
  });

  test('with IPC a missing reply is null and a rejection passes unchanged', async () => {
    const reason = { code: 'refused' };
    const replies = [
      [() => Promise.resolve(undefined), { fulfilled: null }],
      [() => Promise.resolve(null), { fulfilled: null }],
      [() => Promise.reject(reason), { rejected: reason }],
    ];
    for (const [reply, expected] of replies) {
      const page = loadPage({ ipc: fakeIpc(reply) });
      assert.deepEqual(await outcome(page.bridge.pickFolder()), expected);
    }
  });

  test('an invoke that throws at once reaches the caller', () => {
    const page = loadPage({ ipc: fakeIpc(() => {
      throw new Error('no channel');
    }) });
    assert.throws(() => page.bridge.pickFolder(), /no channel/);
  });
});

describe('openExternal', () => {
  test('without IPC opens a new browsing context with the url unconverted', () => {
    const page = loadPage();
    const url = { toString: () => 'https://example.com/' };
    assert.equal(page.bridge.openExternal(url, 'noopener'), null);
    assert.equal(page.opened.length, 1);
    assert.equal(page.opened[0][0], url);
    assert.deepEqual(page.opened[0].slice(1), ['_blank', 'noopener']);
  });

  test('with IPC sends the url as text and returns null without waiting', () => {
    const ipc = fakeIpc(() => new Promise(() => {}));
    const page = loadPage({ ipc });
    assert.equal(page.bridge.openExternal(42), null);
    assert.deepEqual(ipc.calls, [{ cmd: 'shell_open_external', args: { url: '42' }, self: undefined }]);
    assert.equal(page.opened.length, 0);
  });

  test('an invoke that throws at once reaches the caller', () => {
    const page = loadPage({ ipc: fakeIpc(() => {
      throw new Error('no channel');
    }) });
    assert.throws(() => page.bridge.openExternal('https://example.com/'), /no channel/);
  });
});

describe('revealInFolder', () => {
  test('without a path posts to the data directory, with or without IPC', async () => {
    for (const withIpc of [false, true]) {
      for (const path of [undefined, null]) {
        const ipc = withIpc ? fakeIpc() : undefined;
        const page = loadPage({ ipc, json: (url, method) => ({ ok: true, url, method }) });
        const result = plain(await page.bridge.revealInFolder(path));
        assert.deepEqual(result, { ok: true, url: '/api/data-dir/reveal', method: 'POST' });
        assert.deepEqual(page.fetches, ['POST /api/data-dir/reveal']);
        if (ipc) assert.equal(ipc.calls.length, 0);
      }
    }
  });

  test('without IPC asks the kernel to open the encoded path', async () => {
    const page = loadPage({ json: () => ({ ok: false, error: 'not found' }) });
    const result = plain(await page.bridge.revealInFolder('/home/a b/ü&x'));
    assert.deepEqual(result, { ok: false, error: 'not found' });
    assert.deepEqual(page.fetches, ['GET /api/open-path?path=%2Fhome%2Fa%20b%2F%C3%BC%26x']);
  });

  test('with IPC settles to ok true or ok false with the rejection as text', async () => {
    const cases = [
      [() => Promise.resolve('anything'), { ok: true }],
      [() => Promise.reject('path does not exist'), { ok: false, error: 'path does not exist' }],
      [() => Promise.reject(new Error('boom')), { ok: false, error: 'Error: boom' }],
      [() => Promise.reject(undefined), { ok: false, error: 'undefined' }],
    ];
    for (const [reply, expected] of cases) {
      const ipc = fakeIpc(reply);
      const page = loadPage({ ipc });
      assert.deepEqual(plain(await page.bridge.revealInFolder(7)), expected);
      assert.deepEqual(ipc.calls, [{ cmd: 'shell_reveal', args: { path: '7' }, self: undefined }]);
      assert.equal(page.fetches.length, 0);
    }
  });
});

describe('notify', () => {
  test('without IPC does nothing', () => {
    const page = loadPage();
    assert.equal(page.bridge.notify('t', 'b'), undefined);
    assert.equal(page.fetches.length + page.xhrs.length, 0);
  });

  test('with IPC sends title and body as text, empty when falsy', () => {
    const cases = [
      [['Done', 'Export finished'], { title: 'Done', body: 'Export finished' }],
      [[], { title: '', body: '' }],
      [[0, null], { title: '', body: '' }],
      [[42, { toString: () => 'obj' }], { title: '42', body: 'obj' }],
    ];
    for (const [args, sent] of cases) {
      const ipc = fakeIpc();
      const page = loadPage({ ipc });
      assert.equal(page.bridge.notify(...args), undefined);
      assert.deepEqual(ipc.calls, [{ cmd: 'shell_notify', args: sent, self: undefined }]);
    }
  });

  test('an invoke that throws at once is swallowed', () => {
    const page = loadPage({ ipc: fakeIpc(() => {
      throw new Error('no channel');
    }) });
    assert.equal(page.bridge.notify('t', 'b'), undefined);
  });
});

describe('openViewer', () => {
  test('without IPC rejects with exactly "no-ipc", with the built-ins replaced too', async () => {
    for (const replaced of [false, true]) {
      const page = loadPage({ replaced });
      assert.deepEqual(await outcome(page.bridge.openViewer('/viewer/1')), { rejected: 'no-ipc' }, `${replaced}`);
    }
  });

  test('with IPC returns the command promise itself, the url as text', () => {
    const reply = Promise.resolve(null);
    const ipc = fakeIpc(() => reply);
    const page = loadPage({ ipc });
    assert.equal(page.bridge.openViewer('/viewer/doc?id=3'), reply);
    assert.equal(page.bridge.openViewer(), reply);
    assert.deepEqual(ipc.calls, [
      { cmd: 'shell_open_viewer', args: { url: '/viewer/doc?id=3' }, self: undefined },
      { cmd: 'shell_open_viewer', args: { url: 'undefined' }, self: undefined },
    ]);
  });
});

describe('self-probe', () => {
  test('runs once, 1500 ms after the script', async () => {
    const page = loadPage();
    assert.deepEqual(
      page.timers.map((timer) => timer.ms),
      [1500]
    );
    assert.equal(page.fetches.length, 0);
    await page.runTimers();
    assert.deepEqual(page.fetches, ['GET /api/cite/ping?bridge_ipc=missing']);
  });

  test('reports the outcome of shell_ping', async () => {
    const cases = [
      [null, 'missing'],
      [{ invoke: 'not a function' }, 'missing'],
      [fakeIpc(() => Promise.resolve('pong')).channel, 'ok'],
      [fakeIpc(() => Promise.resolve('pong')).channel, 'ok', 'built-ins replaced'],
      [fakeIpc(() => Promise.resolve(undefined)).channel, 'ok'],
      [fakeIpc(() => Promise.reject('Command shell_ping not allowed')).channel, 'denied'],
      [
        fakeIpc(() => {
          throw new Error('no channel');
        }).channel,
        'denied',
      ],
    ];
    for (const [channel, reported, replaced] of cases) {
      const page = loadPage({ replaced: Boolean(replaced) });
      page.window.__WEBSHELL_IPC__ = channel;
      await page.runTimers();
      assert.deepEqual(page.fetches, [`GET /api/cite/ping?bridge_ipc=${reported}`], reported);
    }
  });

  test('pings with an empty argument object, called as a plain function', async () => {
    const ipc = fakeIpc();
    const page = loadPage({ ipc });
    await page.runTimers();
    assert.deepEqual(ipc.calls, [{ cmd: 'shell_ping', args: {}, self: undefined }]);
  });

  test('a report that fails, at once or later, is swallowed', async () => {
    for (const fetch of [
      () => {
        throw new TypeError('fetch is blocked');
      },
      () => Promise.reject(new TypeError('Load failed')),
    ]) {
      const page = loadPage();
      page.window.fetch = fetch;
      await assert.doesNotReject(page.runTimers());
    }
  });
});

describe('IPC lookup', () => {
  test('is made at each call, so an IPC object added or replaced later is used', async () => {
    const page = loadPage();
    assert.deepEqual(await outcome(page.bridge.openViewer('/viewer/a')), { rejected: 'no-ipc' });

    const first = fakeIpc();
    page.window.__WEBSHELL_IPC__ = first.channel;
    await page.bridge.openViewer('/viewer/a');
    assert.equal(first.calls.length, 1);

    const second = fakeIpc();
    page.window.__WEBSHELL_IPC__.invoke = second.channel.invoke;
    page.bridge.notify('t', 'b');
    assert.equal(second.calls.length, 1);

    delete page.window.__WEBSHELL_IPC__;
    await page.runTimers();
    assert.deepEqual(page.fetches, ['GET /api/cite/ping?bridge_ipc=missing']);
  });
});
