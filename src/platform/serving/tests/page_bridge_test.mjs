// Behaviour of the injected page bridge, run in node against a fake window and message channel.
//   node --test page_bridge_test.mjs <path of page_bridge.js>
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(process.env.VELMS_PAGE_BRIDGE ?? new URL('../page_bridge.js', import.meta.url), 'utf8');

// With `replies`, postMessage returns a promise (the engine's answer-returning channel) that the
// test settles through replies[i].
function page({ protocol = 'app:', host = 'localhost', label = 'main', replies = null,
                names = { bridge: '__BRIDGE__', channel: 'bridge' } } = {}) {
  const posted = [];
  const listeners = {};
  const postMessage = (text) => {
    posted.push(JSON.parse(text));
    if (!replies) return undefined;
    return new Promise((resolve, reject) => replies.push({ resolve, reject }));
  };
  const window = {
    location: { protocol, host, href: `${protocol}//${host}/` },
    webkit: { messageHandlers: { [names.channel]: { postMessage } } },
    document: { addEventListener: (type, fn) => { (listeners[type] ??= []).push(fn); } },
  };
  const context = vm.createContext({ window, URL, Promise, Map, JSON, String, Object, console });
  vm.runInContext(`${source.trimEnd()}(${JSON.stringify(label)},${JSON.stringify(names)});`, context);
  // What the shell does: evaluate a small script in the page.
  const shell = (script) => vm.runInContext(script, context);
  const click = (init) => {
    let prevented = false;
    const e = { button: 0, ctrlKey: false, shiftKey: false, defaultPrevented: false, ...init,
                preventDefault() { prevented = true; } };
    for (const fn of listeners[init.type ?? 'click'] ?? []) fn(e);
    return prevented;
  };
  return { window, posted, shell, click, bridge: window[names.bridge] };
}

// Values made in the page's realm compared as plain data.
const plain = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));
const flush = () => new Promise((r) => setImmediate(r));

test('defines the global only on the program origin', () => {
  assert.equal(page({ protocol: 'https:', host: 'example.com' }).bridge, undefined);
  const p = page({ label: 'visualizer' });
  assert.equal(p.bridge.windowLabel, 'visualizer');
  assert.throws(() => { 'use strict'; p.window.__BRIDGE__ = {}; });
});

test('the global and the channel take the names the shell gives', async () => {
  const p = page({ names: { bridge: '__SHOP__', channel: 'shop' } });
  assert.equal(p.window.__BRIDGE__, undefined);
  assert.equal(p.bridge, p.window.__SHOP__);
  const result = p.bridge.invoke('get_status');
  assert.deepEqual(p.posted, [{ id: 1, cmd: 'get_status', args: {} }]);
  p.shell('window.__SHOP__._answer(1, true, 7)');
  assert.equal(await result, 7);
});

test('invoke posts one JSON message and resolves with the answer', async () => {
  const p = page();
  const result = p.bridge.invoke('get_status', { userId: 'u1' });
  assert.deepEqual(p.posted, [{ id: 1, cmd: 'get_status', args: { userId: 'u1' } }]);
  p.shell('window.__BRIDGE__._answer(1, true, {"ok": 1})');
  assert.deepEqual(plain(await result), { ok: 1 });
});

test('a rejection is the plain text, not an Error', async () => {
  const p = page();
  const call = p.bridge.invoke('nope');
  p.shell('window.__BRIDGE__._answer(1, false, "Command nope not found")');
  await assert.rejects(call, (e) => e === 'Command nope not found');
});

test('answers are matched by id and a second answer is ignored', async () => {
  const p = page();
  const a = p.bridge.invoke('a');
  const b = p.bridge.invoke('b');
  p.shell('window.__BRIDGE__._answer(2, true, "B"); window.__BRIDGE__._answer(1, true, "A");');
  p.shell('window.__BRIDGE__._answer(1, true, "again")');
  assert.deepEqual(await Promise.all([a, b]), ['A', 'B']);
  assert.deepEqual(p.posted.map((m) => m.args), [{}, {}]);
});

test('listen registers a handler id, events reach it in order, unlisten stops them', async () => {
  const p = page();
  const got = [];
  const listening = p.bridge.listen('tts-text-token', (e) => got.push(e));
  assert.deepEqual(p.posted[0], { id: 2, cmd: 'plugin:event|listen', args: { event: 'tts-text-token', handler: 1 } });
  // An event that arrives before the listen answer is not lost.
  p.shell('window.__BRIDGE__._event([1], "tts-text-token", "a")');
  p.shell('window.__BRIDGE__._answer(2, true, 1)');
  assert.equal(await listening, 1);
  p.shell('window.__BRIDGE__._event([1], "tts-text-token", "b"); window.__BRIDGE__._event([1], "tts-text-token", {"n": 3})');
  p.shell('window.__BRIDGE__._event([1], "other", "x")');
  assert.deepEqual(plain(got), [
    { event: 'tts-text-token', payload: 'a' },
    { event: 'tts-text-token', payload: 'b' },
    { event: 'tts-text-token', payload: { n: 3 } },
  ]);
  p.bridge.unlisten('tts-text-token', 1);
  assert.deepEqual(p.posted[1], { id: 3, cmd: 'plugin:event|unlisten', args: { event: 'tts-text-token', id: 1 } });
  p.shell('window.__BRIDGE__._event([1], "tts-text-token", "late")');
  assert.equal(got.length, 3);
});

test('one delivery carries answers and events in their order; a failing listener stops nothing', async () => {
  const p = page();
  const got = [];
  const listening = p.bridge.listen('tick', (e) => { got.push(['a', e.payload]); if (e.payload === 2) throw new Error('x'); });
  const second = p.bridge.listen('tick', (e) => got.push(['b', e.payload]));
  const call = p.bridge.invoke('get_status');
  const errors = [];
  p.window.console = console;
  const original = console.error;
  console.error = (...a) => errors.push(a);
  try {
    p.shell('window.__BRIDGE__._deliver([[2,true,1],[[1,3],"tick",1],[4,true,3],[[1,3],"tick",2],' +
            '[5,false,"Command get_status not found"],[[1,3],"tick",3],[[3],"other",9]])');
  } finally {
    console.error = original;
  }
  assert.equal(await listening, 1);
  assert.equal(await second, 3);
  await assert.rejects(call, (e) => e === 'Command get_status not found');
  assert.deepEqual(got, [['a', 1], ['b', 1], ['a', 2], ['b', 2], ['a', 3], ['b', 3]]);
  assert.equal(errors.length, 1);
});

test('a refused listen removes its handler and rejects with the text', async () => {
  const p = page();
  const got = [];
  const listening = p.bridge.listen('bad name', (e) => got.push(e));
  p.shell('window.__BRIDGE__._answer(2, false, "Event name \\"bad name\\" may hold only letters")');
  await assert.rejects(listening, (e) => typeof e === 'string');
  p.shell('window.__BRIDGE__._event([1], "bad name", 1)');
  assert.equal(got.length, 0);
});

test('emit and emitTo travel as framework commands and resolve with nothing', async () => {
  const p = page();
  const e1 = p.bridge.emit('visualizer-state', { level: 1 });
  const e2 = p.bridge.emitTo('visualizer', 'visualizer-state');
  assert.deepEqual(p.posted, [
    { id: 1, cmd: 'plugin:event|emit', args: { event: 'visualizer-state', payload: { level: 1 } } },
    { id: 2, cmd: 'plugin:event|emit_to', args: { target: 'visualizer', event: 'visualizer-state', payload: null } },
  ]);
  p.shell('window.__BRIDGE__._answer(1, true, null); window.__BRIDGE__._answer(2, true, null)');
  assert.equal(await e1, undefined);
  assert.equal(await e2, undefined);
});

test('link interception as the table of cases', async () => {
  const cases = [
    { href: 'https://example.com/a', target: '_blank', expect: ['plugin:shell|open', { path: 'https://example.com/a' }] },
    { href: 'mailto:a@b.c', target: '_blank', expect: ['plugin:shell|open', { path: 'mailto:a@b.c' }] },
    { href: 'https://example.com/', ctrlKey: true, expect: ['plugin:opener|open_url', { url: 'https://example.com/' }] },
    { href: 'tel:123', shiftKey: true, expect: ['plugin:opener|open_url', { url: 'tel:123' }] },
    { href: 'http://example.com/', expect: null },
    { href: 'app://localhost/x', target: '_blank', expect: null },
    { href: 'file:///etc/passwd', ctrlKey: true, expect: null },
    { href: 'https://example.com/', target: '_blank', defaultPrevented: true, expect: null },
    { href: 'https://example.com/', ctrlKey: true, button: 2, expect: null },
  ];
  for (const c of cases) {
    const p = page();
    const anchor = { tagName: 'A', href: c.href, target: c.target ?? '', parentNode: null };
    const span = { tagName: 'SPAN', parentNode: anchor };
    const prevented = p.click({ target: span, ctrlKey: !!c.ctrlKey, shiftKey: !!c.shiftKey,
                                button: c.button ?? 0, defaultPrevented: !!c.defaultPrevented });
    await flush();
    if (c.expect) {
      assert.equal(prevented, true, c.href);
      assert.deepEqual([p.posted[0].cmd, p.posted[0].args], c.expect, c.href);
    } else {
      assert.equal(prevented, false, c.href);
      assert.equal(p.posted.length, 0, c.href);
    }
  }
});

test('a call whose arguments cannot be serialized is rejected with a clear text and never posted', async () => {
  const p = page();
  const cyclic = {};
  cyclic.self = cyclic;
  await assert.rejects(p.bridge.invoke('save', { value: cyclic }),
    (e) => typeof e === 'string' && e.startsWith('The arguments of save cannot be sent: '));
  await assert.rejects(p.bridge.invoke('save', { n: 10n }),
    (e) => typeof e === 'string' && e.startsWith('The arguments of save cannot be sent: '));
  assert.deepEqual(p.posted, []);
});

test('where postMessage returns a promise, it brings the answer: JSON text, or the rejection text', async () => {
  const replies = [];
  const p = page({ replies });
  const ok = p.bridge.invoke('get_status', { userId: 'u1' });
  const refused = p.bridge.invoke('nope');
  const unreadable = p.bridge.invoke('broken');
  const thrown = p.bridge.invoke('gone');
  assert.deepEqual(p.posted.map((m) => [m.id, m.cmd]), [[1, 'get_status'], [2, 'nope'], [3, 'broken'], [4, 'gone']]);
  replies[0].resolve('{"ok":1,"list":[true,null,"\u00e9"]}');
  replies[1].reject(new Error('Command nope not found'));
  replies[2].resolve(undefined);
  replies[3].reject('the application has ended');
  assert.deepEqual(plain(await ok), { ok: 1, list: [true, null, '\u00e9'] });
  await assert.rejects(refused, (e) => e === 'Command nope not found');
  await assert.rejects(unreadable, (e) => typeof e === 'string' && e.startsWith('The answer of broken cannot be read: '));
  await assert.rejects(thrown, (e) => e === 'the application has ended');
  // A delivered answer with the same id settles nothing: the promise owns the call.
  p.shell('window.__BRIDGE__._answer(1, true, "late")');
});

test('with replies, listen still registers first, so an event before the answer is not lost', async () => {
  const replies = [];
  const p = page({ replies });
  const got = [];
  const listening = p.bridge.listen('tick', (e) => got.push(e.payload));
  p.shell('window.__BRIDGE__._deliver([[[1],"tick",1]])');
  replies[0].resolve('null');
  assert.equal(await listening, 1);
  p.shell('window.__BRIDGE__._deliver([[[1],"tick",2],[[1],"tick",3]])');
  assert.deepEqual(got, [1, 2, 3]);
});
