// The opener service's page script (webshell/services/opener.js), run headlessly: a fake page of
// links receives clicks, and the test records which links go to the desktop's default handler.
//
// Run: node --test tests/bridge/

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { REPLACE_BUILT_INS, fakePage, unhandledDuring } from './fake-page.mjs';

const SCRIPT = 'webshell/services/opener.js';
const BASE_URI = 'https://app.example/dir/page.html';

// An element: its tag, attributes and parent; `closest` understands the one selector the script uses.
function element(localName, attributes = {}, parentElement = null) {
  const node = {
    nodeType: 1,
    localName,
    parentElement,
    getAttribute: (name) => (Object.hasOwn(attributes, name) ? attributes[name] : null),
    closest(selector) {
      assert.equal(selector, 'a[href]');
      for (let at = node; at; at = at.parentElement)
        if (at.localName === 'a' && at.getAttribute('href') !== null) return at;
      return null;
    },
  };
  return node;
}
const text = (parentElement) => ({ nodeType: 3, parentElement });
const link = (href, target) => element('a', target === undefined ? { href } : { href, target });

// `replaced` runs REPLACE_BUILT_INS after the script.
function loadPage({ baseTarget = null, reply = () => Promise.resolve(null), ipc = true, replaced = false } = {}) {
  const listeners = [];
  const page = fakePage({
    reply: ipc ? reply : null,
    globals: {
      URL,
      addEventListener: (type, listener) => listeners.push({ type, listener }),
      document: {
        baseURI: BASE_URI,
        querySelector: (selector) => {
          assert.equal(selector, 'base[target]');
          return baseTarget === null ? null : element('base', { target: baseTarget });
        },
      },
    },
  });
  page.load(SCRIPT);
  if (replaced) page.run(REPLACE_BUILT_INS);
  const click = (target, modifiers = {}) => {
    const event = { target, button: 0, defaultPrevented: false, prevented: false, ...modifiers };
    event.preventDefault = () => { event.prevented = true; };
    for (const { type, listener } of listeners) if (type === 'click') listener(event);
    return event.prevented;
  };
  return { ...page, listeners, click };
}

test('without an IPC no click is watched', () => {
  assert.deepEqual(loadPage({ ipc: false }).listeners, []);
});

test('a link for a new window, or clicked with Ctrl or Shift, opens in the default handler', async (t) => {
  const blank = link('https://example.org/a b', '_blank');
  const cases = [
    { name: 'target _blank', target: blank, url: 'https://example.org/a%20b' },
    { name: 'text inside the link', target: text(blank), url: 'https://example.org/a%20b' },
    { name: 'element inside the link', target: element('b', {}, element('span', {}, blank)), url: 'https://example.org/a%20b' },
    { name: 'relative address', target: link('../other?q=1#top', '_blank'), url: 'https://app.example/other?q=1#top' },
    { name: 'scheme in capitals', target: link('HTTP://Example.org', '_blank'), url: 'http://example.org/' },
    { name: 'mail', target: link('mailto:someone@example.org', '_blank'), url: 'mailto:someone@example.org' },
    { name: 'telephone', target: link('tel:+4912345', '_blank'), url: 'tel:+4912345' },
    { name: 'built-ins replaced', target: blank, replaced: true, url: 'https://example.org/a%20b' },
    { name: 'Ctrl', target: link('https://example.org/'), modifiers: { ctrlKey: true }, url: 'https://example.org/' },
    { name: 'Shift', target: link('https://example.org/', '_self'), modifiers: { shiftKey: true }, url: 'https://example.org/' },
    { name: 'base target _blank', target: link('https://example.org/'), baseTarget: '_blank', url: 'https://example.org/' },
    { name: 'own empty target falls back to the base', target: link('https://example.org/', ''), baseTarget: '_blank', url: 'https://example.org/' },
    { name: 'own target wins over the base', target: link('https://example.org/', '_self'), baseTarget: '_blank' },
    { name: 'plain click', target: link('https://example.org/') },
    { name: 'named target', target: link('https://example.org/', 'other') },
    { name: 'middle button', target: blank, modifiers: { button: 1 } },
    { name: 'Meta', target: blank, modifiers: { metaKey: true } },
    { name: 'Alt', target: blank, modifiers: { altKey: true, ctrlKey: true } },
    { name: 'already handled by the page', target: blank, modifiers: { defaultPrevented: true } },
    { name: 'script address', target: link('javascript:void(0)', '_blank') },
    { name: 'file address', target: link('file:///etc/passwd', '_blank') },
    { name: 'custom scheme', target: link('torvelin://x', '_blank') },
    { name: 'unparsable address', target: link('http://[', '_blank') },
    { name: 'anchor without address', target: element('a', { target: '_blank' }) },
    { name: 'no link', target: element('p') },
    { name: 'text outside a link', target: text(null) },
    { name: 'no target', target: null },
  ];
  for (const { name, target, modifiers = {}, baseTarget = null, replaced = false, url } of cases) {
    await t.test(name, () => {
      const page = loadPage({ baseTarget, replaced });
      assert.equal(page.click(target, modifiers), url !== undefined, 'the web view opens only what the desktop does not');
      assert.deepEqual(page.calls, url === undefined ? [] : [{ cmd: 'plugin:opener|open_url', args: { url } }]);
    });
  }
});

test('a refused open is only logged', async () => {
  const page = loadPage({ reply: () => Promise.reject('not allowed') });
  const unhandled = await unhandledDuring(() => page.click(link('https://example.org/', '_blank')));
  assert.deepEqual(page.errors, ['opening https://example.org/ failed: not allowed']);
  assert.deepEqual(unhandled, []);
});
