// Behaviour of the injected page bridge, run in node against a fake window and message channel.
//   node --test page_bridge_test.mjs <path of page_bridge.js>
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(process.env.VELMS_PAGE_BRIDGE ?? new URL('../page_bridge.js', import.meta.url), 'utf8');

// With `replies`, postMessage returns a promise (the engine's answer-returning channel) that the
// test settles through replies[i], one per message. `messages` holds the posted values as they
// came (an array for the calls of one task), `posted` every call object in order.
function page({ protocol = 'app:', host = 'localhost', label = 'main', replies = null,
                names = { bridge: '__BRIDGE__', channel: 'bridge' }, timers = { setTimeout, clearTimeout } } = {}) {
  const posted = [];
  const messages = [];
  const listeners = {};
  const postMessage = (text) => {
    const value = JSON.parse(text);
    messages.push(value);
    posted.push(...(Array.isArray(value) ? value : [value]));
    if (!replies) return undefined;
    return new Promise((resolve, reject) => replies.push({ resolve, reject }));
  };
  const window = {
    location: { protocol, host, href: `${protocol}//${host}/` },
    webkit: { messageHandlers: { [names.channel]: { postMessage } } },
    document: { addEventListener: (type, fn) => { (listeners[type] ??= []).push(fn); } },
  };
  const context = vm.createContext({ window, URL, Promise, Map, JSON, String, Object, console, queueMicrotask,
                                     setTimeout: timers.setTimeout, clearTimeout: timers.clearTimeout });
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
  return { window, posted, messages, shell, click, bridge: window[names.bridge] };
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
  await flush();
  assert.deepEqual(p.posted, [{ id: 1, cmd: 'get_status', args: {} }]);
  p.shell('window.__SHOP__._answer(1, true, 7)');
  assert.equal(await result, 7);
});

test('invoke posts one JSON message and resolves with the answer', async () => {
  const p = page();
  const result = p.bridge.invoke('get_status', { userId: 'u1' });
  await flush();
  assert.deepEqual(p.messages, [{ id: 1, cmd: 'get_status', args: { userId: 'u1' } }]);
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
  await flush();
  p.shell('window.__BRIDGE__._answer(2, true, "B"); window.__BRIDGE__._answer(1, true, "A");');
  p.shell('window.__BRIDGE__._answer(1, true, "again")');
  assert.deepEqual(await Promise.all([a, b]), ['A', 'B']);
  assert.deepEqual(p.posted.map((m) => m.args), [{}, {}]);
});

test('listen registers a handler id, events reach it in order, unlisten stops them', async () => {
  const p = page();
  const got = [];
  const listening = p.bridge.listen('tts-text-token', (e) => got.push(e));
  await flush();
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
  await flush();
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
  await flush();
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
  // Each call in its own task travels alone, as its call object.
  const ok = p.bridge.invoke('get_status', { userId: 'u1' });
  await flush();
  const refused = p.bridge.invoke('nope');
  await flush();
  const unreadable = p.bridge.invoke('broken');
  await flush();
  const thrown = p.bridge.invoke('gone');
  await flush();
  assert.deepEqual(p.messages.map((m) => [m.id, m.cmd]), [[1, 'get_status'], [2, 'nope'], [3, 'broken'], [4, 'gone']]);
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
  await flush();
  replies[0].resolve('null');
  assert.equal(await listening, 1);
  p.shell('window.__BRIDGE__._deliver([[[1],"tick",2],[[1],"tick",3]])');
  assert.deepEqual(got, [1, 2, 3]);
});

// A delivery names the replies the shell had given the page when it was made; the engine may run
// it before the last of them reaches the page. It then waits, with every delivery after it, and
// runs after what that reply settled. The count ends the delivery's one array (alone when there
// are no items); given as a second argument it is read all the same.
const deliveryForms = [
  { form: 'the count at the array\'s end',
    script: (items, n) => `window.__BRIDGE__._deliver([${items.join(',')}${n === undefined ? '' : (items.length ? ',' : '') + n}])` },
  { form: 'the count as a second argument',
    script: (items, n) => `window.__BRIDGE__._deliver([${items.join(',')}]${n === undefined ? '' : ',' + n})` },
];

test('a delivery made after a reply waits for the reply and runs after what it settled', async () => {
  const cases = [
    { name: 'the reply comes after the delivery', replyFirst: false },
    { name: 'the reply comes first', replyFirst: true },
  ];
  for (const f of deliveryForms) {
    for (const c of cases) {
      const name = `${f.form}, ${c.name}`;
      const replies = [];
      const p = page({ replies });
      const order = [];
      const listening = p.bridge.listen('tick', (e) => order.push(e.payload));
      await flush();
      replies[0].resolve('null');
      await listening;
      const call = p.bridge.invoke('a').then((v) => order.push('answer ' + v));
      await flush();
      if (c.replyFirst) {
        replies[1].resolve('"A"');
        await flush();
      }
      p.shell(f.script(['[[1],"tick","after"]', '[[1],"tick",2]'], 2));
      p.shell(f.script([], 2));
      p.shell(f.script(['[[1],"tick","later"]']));
      p.shell(f.script(['[[1],"tick","last"]'], 1));
      if (!c.replyFirst) {
        assert.deepEqual(order, [], `${name}: nothing runs before its reply`);
        replies[1].resolve('"A"');
      }
      await call;
      await new Promise((r) => setTimeout(r, 5));
      assert.deepEqual(order, ['answer A', 'after', 2, 'later', 'last'], name);
    }
  }
});

test('a delivery whose reply never comes runs at the bound, and the count goes on from it', async () => {
  const waiting = [];
  const timers = {
    setTimeout: (fn, ms) => { waiting.push({ fn, ms }); return waiting.length; },
    clearTimeout: (t) => { if (waiting[t - 1]) waiting[t - 1].fn = null; },
  };
  const replies = [];
  const p = page({ replies, timers });
  const got = [];
  const listening = p.bridge.listen('tick', (e) => got.push(e.payload));
  await flush();
  replies[0].resolve('null');
  await listening;
  p.shell('window.__BRIDGE__._deliver([[[1],"tick",1],3])');
  assert.deepEqual(got, []);
  const bound = waiting.find((t) => t.ms === 2000 && t.fn);
  assert.ok(bound, 'a bound is set');
  bound.fn();
  assert.deepEqual(got, [1]);
  p.shell('window.__BRIDGE__._deliver([[[1],"tick",2],3])');
  assert.deepEqual(got, [1, 2], 'a delivery of the count it ran at waits for nothing');
});

test('calls made in one task travel as one array message; a lone call as its object', async () => {
  const p = page();
  const calls = [p.bridge.invoke('a', { n: 1 }), p.bridge.invoke('b'), p.bridge.invoke('c', [2])];
  assert.deepEqual(p.messages, [], 'posted only when the task ends');
  await flush();
  const lone = p.bridge.invoke('d');
  await flush();
  assert.deepEqual(p.messages, [
    [{ id: 1, cmd: 'a', args: { n: 1 } }, { id: 2, cmd: 'b', args: {} }, { id: 3, cmd: 'c', args: [2] }],
    { id: 4, cmd: 'd', args: {} },
  ]);
  // Without replies every answer comes by delivery.
  p.shell('window.__BRIDGE__._deliver([[3,true,"C"],[1,true,"A"],[4,false,"no"],[2,true,null]])');
  assert.deepEqual(await Promise.all(calls), ['A', null, 'C']);
  await assert.rejects(lone, (e) => e === 'no');
});

test('the reply of an array message answers some calls; the rest come by delivery', async () => {
  const replies = [];
  const p = page({ replies });
  const got = [];
  const listening = p.bridge.listen('tick', (e) => got.push(e.payload));
  const now = p.bridge.invoke('now');
  const failed = p.bridge.invoke('fails');
  const later = p.bridge.invoke('later');
  await flush();
  assert.deepEqual(p.messages.map((m) => m.map((c) => c.cmd)), [['plugin:event|listen', 'now', 'fails', 'later']]);
  replies[0].resolve('[[2,true,1],[3,true,{"v":[1,"\u00e9"]}],[4,false,"Command fails not found"]]');
  assert.equal(await listening, 1);
  assert.deepEqual(plain(await now), { v: [1, '\u00e9'] });
  await assert.rejects(failed, (e) => e === 'Command fails not found');
  let settled = false;
  later.then(() => { settled = true; });
  await flush();
  assert.equal(settled, false, 'a call missing from the reply stays pending');
  // A delivery brings the rest, after the event handed over before it.
  p.shell('window.__BRIDGE__._deliver([[[1],"tick",7],[5,true,"L"]])');
  assert.equal(await later, 'L');
  assert.deepEqual(got, [7]);
});

test('a rejected or unreadable reply rejects the calls of its batch still pending', async () => {
  for (const [settle, expect] of [
    [(r) => r.reject(new Error('the application has ended')), (name) => 'the application has ended'],
    [(r) => r.resolve('{"not":"a list"}'), (name) => `The answer of ${name} cannot be read: not a list of answers`],
  ]) {
    const replies = [];
    const p = page({ replies });
    const other = p.bridge.invoke('other');
    await flush();
    const a = p.bridge.invoke('a');
    const b = p.bridge.invoke('b');
    await flush();
    // The delivered answer of `a` settles it first; only `b` is left for the reply to reject.
    p.shell('window.__BRIDGE__._deliver([[2,true,"A"]])');
    settle(replies[1]);
    assert.equal(await a, 'A');
    await assert.rejects(b, (e) => e === expect('b'));
    replies[0].resolve('"O"');
    assert.equal(await other, 'O');
  }
});

test('an unserialisable call in a task is rejected and the others are posted together', async () => {
  const p = page();
  const cyclic = {};
  cyclic.self = cyclic;
  const a = p.bridge.invoke('a');
  const bad = p.bridge.invoke('save', { value: cyclic });
  const c = p.bridge.invoke('c');
  await assert.rejects(bad, (e) => typeof e === 'string' && e.startsWith('The arguments of save cannot be sent: '));
  assert.deepEqual(p.messages, [[{ id: 1, cmd: 'a', args: {} }, { id: 3, cmd: 'c', args: {} }]]);
  p.shell('window.__BRIDGE__._deliver([[1,true,1],[3,true,3]])');
  assert.deepEqual(await Promise.all([a, c]), [1, 3]);
});

test('a channel that throws rejects every call of the message', async () => {
  const p = page();
  p.window.webkit.messageHandlers.bridge.postMessage = () => { throw new Error('closed'); };
  const batch = Promise.allSettled([p.bridge.invoke('a'), p.bridge.invoke('b')]);
  await flush();
  const lone = Promise.allSettled([p.bridge.invoke('c')]);
  const results = [...await batch, ...await lone];
  assert.deepEqual(results.map((r) => [r.status, r.reason]), Array(3).fill(['rejected', 'closed']));
});
