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
                names = { bridge: '__BRIDGE__', channel: 'bridge' }, timers = { setTimeout, clearTimeout },
                extra = {}, selfPost = false } = {}) {
  const posted = [];
  const messages = [];
  const marks = new Set();  // the page's mark, which every call carries (left out of `posted`)
  const listeners = {};
  const unmark = (call) => {
    if (call && typeof call === 'object' && 'page' in call) {
      marks.add(call.page);
      delete call.page;
    }
    return call;
  };
  const postMessage = (text) => {
    const value = JSON.parse(text);
    if (Array.isArray(value)) value.forEach(unmark); else unmark(value);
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
  if (selfPost) {
    // The window's own messages: a task each, to the window's listeners in their order.
    const own = [];
    window.addEventListener = (type, fn) => { if (type === 'message') own.push(fn); };
    window.postMessage = (data) => setImmediate(() => {
      let stopped = false;
      const e = { data, source: window, stopImmediatePropagation() { stopped = true; } };
      for (const fn of own) {
        fn(e);
        if (stopped) break;
      }
    });
  }
  const context = vm.createContext({ window, URL, Promise, Map, JSON, String, Object, console, queueMicrotask,
                                     setTimeout: timers.setTimeout, clearTimeout: timers.clearTimeout, ...extra });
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
  return { window, posted, messages, marks, shell, click, bridge: window[names.bridge] };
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

// An answer that events follow in the same delivery lets its call's code go on first: the events
// run in a task after it.
test('one delivery carries answers and events in their order; a failing listener stops nothing', async () => {
  const p = page();
  const got = [];
  const seen = [];  // what the listeners had when each call's code went on
  const listening = p.bridge.listen('tick', (e) => { got.push(['a', e.payload]); if (e.payload === 2) throw new Error('x'); });
  const second = p.bridge.listen('tick', (e) => got.push(['b', e.payload]));
  const call = p.bridge.invoke('get_status');
  listening.then(() => seen.push(got.length));
  second.then(() => seen.push(got.length));
  call.catch(() => seen.push(got.length));
  const errors = [];
  p.window.console = console;
  const original = console.error;
  console.error = (...a) => errors.push(a);
  try {
    p.shell('window.__BRIDGE__._deliver([[2,true,1],[[1,3],"tick",1],[4,true,3],[[1,3],"tick",2],' +
            '[5,false,"Command get_status not found"],[[1,3],"tick",3],[[3],"other",9]])');
    assert.deepEqual(got, [], 'the first answer\'s call goes on before the events after it');
    assert.equal(await listening, 1);
    assert.equal(await second, 3);
    await assert.rejects(call, (e) => e === 'Command get_status not found');
    for (let k = 0; k < 2000 && got.length < 6; k++) await new Promise((r) => setTimeout(r, 1));
  } finally {
    console.error = original;
  }
  assert.deepEqual(got, [['a', 1], ['b', 1], ['a', 2], ['b', 2], ['a', 3], ['b', 3]]);
  assert.deepEqual(seen, [0, 2, 4]);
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

// The shell's web view gives every answer as a rejection whose message is the mark U+0001 and the
// answer's text: the same answer as a resolution, for a lone call and for the calls of one task;
// a rejection without the mark is an error, its text as it is.
test('a rejection whose text starts with the answer mark brings the answer', async () => {
  const cases = [
    // [what, the reply's settlement, the outcome of each call]
    ['a lone answer', (r) => r.reject(new Error('\u0001{"n":1}')), [{ ok: { n: 1 } }]],
    ['a lone answer of a plain text rejection', (r) => r.reject('\u0001[1,2]'), [{ ok: [1, 2] }]],
    ['a lone answer that comes later', (r) => r.reject(new Error('\u0001')), [{ waiting: true }]],
    ['a lone error', (r) => r.reject(new Error('Command nope not found')), [{ error: 'Command nope not found' }]],
    ['an error whose text has the mark inside', (r) => r.reject(new Error(' \u0001x')), [{ error: ' \u0001x' }]],
    ['a lone unreadable answer', (r) => r.reject(new Error('\u0001{')), [{ unreadable: true }]],
    ['the answers of a group', (r) => r.reject(new Error('\u0001[[1,true,"a"],[2,false,"no"]]')), [{ ok: 'a' }, { error: 'no' }], 2],
    ['a group answered later', (r) => r.reject(new Error('\u0001')), [{ waiting: true }, { waiting: true }], 2],
    ['a group refused', (r) => r.reject(new Error('too large')), [{ error: 'too large' }, { error: 'too large' }], 2],
  ];
  for (const [what, settle, expected, calls = 1] of cases) {
    const replies = [];
    const p = page({ replies });
    const outcomes = [];
    for (let i = 0; i < calls; i++) {
      outcomes.push({ waiting: true });
      p.bridge.invoke(`c${i}`).then(
        (v) => { outcomes[i] = { ok: plain(v) }; },
        (e) => { outcomes[i] = typeof e === 'string' && e.includes('cannot be read') ? { unreadable: true } : { error: e }; });
    }
    await flush();
    assert.equal(replies.length, 1, what);
    settle(replies[0]);
    await flush();
    await flush();
    assert.deepEqual(outcomes, expected, what);
  }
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
// runs after what that reply settled.
test('a delivery made after a reply waits for the reply and runs after what it settled', async () => {
  const cases = [
    { name: 'the reply comes after the delivery', replyFirst: false },
    { name: 'the reply comes first', replyFirst: true },
  ];
  for (const c of cases) {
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
    p.shell('window.__BRIDGE__._deliver([[[1],"tick","after"],2])');
    p.shell('window.__BRIDGE__._deliver([[[1],"tick","later"]])');
    p.shell('window.__BRIDGE__._deliver([[[1],"tick","last"],1])');
    if (!c.replyFirst) {
      assert.deepEqual(order, [], `${c.name}: nothing runs before its reply`);
      replies[1].resolve('"A"');
    }
    await call;
    await new Promise((r) => setTimeout(r, 5));
    assert.deepEqual(order, ['answer A', 'after', 'later', 'last'], c.name);
  }
});

// What _deliver gives back sizes the page's next scripts in the shell: the time spent running
// the items, not the page's own work before or after the script (its drawing), and nothing while
// some of them wait (for a reply, or behind an answer whose call goes on first); the delivery that
// runs them gives back their time too.
test('a delivery gives back the time its items took to run, nothing when they wait', async () => {
  let now = 100;
  const replies = [];
  const p = page({ replies, extra: { performance: { now: () => now } } });
  const listening = p.bridge.listen('tick', (e) => { now += e.payload; });
  await flush();
  replies[0].resolve('null');
  await listening;
  assert.equal(p.shell('window.__BRIDGE__._deliver([[[1],"tick",3],[[1],"tick",4]])'), 7);
  now += 500;  // the page busy between scripts
  assert.equal(p.shell('window.__BRIDGE__._deliver([[[1],"tick",2]])'), 2);
  const call = p.bridge.invoke('a');
  await flush();
  assert.equal(p.shell('window.__BRIDGE__._deliver([[[1],"tick",5]],2)'), undefined, 'held for its reply');
  replies[1].resolve('"A"');
  assert.equal(await call, 'A');
  // The held items run first, in this script (before the task that would have run them).
  assert.equal(p.shell('window.__BRIDGE__._deliver([[[1],"tick",1]],2)'), 6);
  assert.equal(p.shell('window.__BRIDGE__._deliver([[[1],"tick",1]],2,"another-page")'), undefined);
  const next = p.bridge.invoke('b');
  await flush();
  replies[2].resolve('');  // its answer comes by delivery
  await flush();
  assert.equal(p.shell('window.__BRIDGE__._deliver([[4,true,"B"],[[1],"tick",3]])'), undefined, 'an event waits behind the answer');
  assert.equal(await next, 'B');
  assert.equal(p.shell('window.__BRIDGE__._deliver([[[1],"tick",2]])'), 5);
});

// Two replies the page bridge never saw (the page posted to the channel itself): the deliveries
// after them wait at most the bound, whether its timer fires (a) or not (a page whose timers the
// engine holds back), when the next delivery comes (b); and the count goes on from the shell's.
test('a delivery whose reply never comes runs at the bound, timer or not, and the count goes on from it', async () => {
  for (const timerFires of [true, false]) {
    let now = 1000;
    const waiting = [];
    const timers = {
      setTimeout: (fn, ms) => { waiting.push({ fn, at: now + ms }); return waiting.length; },
      clearTimeout: (t) => { if (waiting[t - 1]) waiting[t - 1].fn = null; },
    };
    const replies = [];
    const p = page({ replies, timers, extra: { performance: { now: () => now } } });
    const got = [];
    const listening = p.bridge.listen('tick', (e) => got.push(e.payload));
    await flush();
    replies[0].resolve('null');
    await listening;
    p.shell('window.__BRIDGE__._deliver([[[1],"tick",1],3])');
    p.shell('window.__BRIDGE__._deliver([[[1],"tick",2],3])');
    now += 1999;
    p.shell('window.__BRIDGE__._deliver([[[1],"tick",3],3])');
    assert.deepEqual(got, [], 'nothing before the bound');
    const timer = waiting.find((t) => t.fn);
    assert.ok(timer && timer.at <= 1000 + 2001, 'a timer is set for the bound');
    now += 2;
    if (timerFires) {
      timer.fn();
      assert.deepEqual(got, [1, 2, 3]);
    }
    p.shell('window.__BRIDGE__._deliver([[[1],"tick",4],3])');
    assert.deepEqual(got, [1, 2, 3, 4], timerFires ? 'a delivery of the count it ran at waits for nothing' : 'run on the next arrival');
  }
});

// A reply settles its calls only after the deliveries handed over before it, though it comes
// with the reply before it in one task: the deliveries that the first released run between the
// two, and none of it waits for a timer (these never fire; the page's own tasks carry it on).
// Its tasks go as messages the window posts to itself, kept from the page's own listeners, or
// where the window cannot, through a MessageChannel.
test('a reply settles after the deliveries handed over before it, and nothing waits for a timer', async () => {
  for (const selfPost of [true, false]) {
    const never = { setTimeout: () => 0, clearTimeout: () => {} };
    const replies = [];
    // Node's channel, closed at the end so that it does not keep the test's process alive.
    const channels = [];
    class Tasks extends MessageChannel {
      constructor() {
        super();
        channels.push(this);
      }
    }
    const p = page({ replies, timers: never, extra: { MessageChannel: Tasks }, selfPost });
    const pageHeard = [];
    if (selfPost) p.window.addEventListener('message', (e) => pageHeard.push(e.data));
    const order = [];
    const listening = p.bridge.listen('tick', (e) => order.push(e.payload));
    await flush();
    replies[0].resolve('null');
    await listening;
    const x = p.bridge.invoke('x').then((v) => order.push('answer ' + v));
    await flush();
    const a = p.bridge.invoke('a').then((v) => order.push('answer ' + v));
    await flush();
    // Made after x's reply (the page's second), before a's: a's events, which the engine ran first.
    p.shell('window.__BRIDGE__._deliver([[[1],"tick","a1"],[[1],"tick","a2"],2])');
    assert.deepEqual(order, []);
    replies[1].resolve('"X"');
    replies[2].resolve('"A"');
    await Promise.all([x, a]);
    assert.deepEqual(order, ['answer X', 'a1', 'a2', 'answer A']);
    // And one that comes before what it waits for runs once that has come, at once.
    p.shell('window.__BRIDGE__._deliver([[[1],"tick","b"],4])');
    const b = p.bridge.invoke('b').then((v) => order.push('answer ' + v));
    await flush();
    replies[3].resolve('"B"');
    await b;
    await flush();
    assert.deepEqual(order.slice(4), ['answer B', 'b']);
    assert.equal(channels.length, selfPost ? 0 : 1);
    if (selfPost) {
      p.window.postMessage('the page\'s own');
      await flush();
      assert.deepEqual(pageHeard, ['the page\'s own'], 'the bridge\'s tasks stay its own');
    }
    for (const c of channels) c.port1.close();
  }
});

// An empty reply says the answers come by delivery (the shell's way for a page that is behind):
// the calls wait for them, and the reply counts for nothing, so no delivery waits for it.
test('an empty reply leaves the calls to their deliveries and counts for nothing', async () => {
  const replies = [];
  const p = page({ replies });
  const got = [];
  const lone = p.bridge.invoke('lone').then((v) => got.push('lone ' + v));
  await flush();
  const pair = [p.bridge.invoke('a').then((v) => got.push('a ' + v)), p.bridge.invoke('b').then((v) => got.push('b ' + v))];
  await flush();
  replies[0].resolve('');
  replies[1].resolve('');
  await flush();
  assert.deepEqual(got, []);
  p.shell('window.__BRIDGE__._deliver([[1,true,"L"],[2,true,"A"],0])');
  p.shell('window.__BRIDGE__._deliver([[3,true,"B"]])');
  await Promise.all([lone, ...pair]);
  assert.deepEqual(got, ['lone L', 'a A', 'b B']);
});

// A page listening to "tick" (listener 1), whose payloads `got` collects, that has made one more
// call after the listen was answered, so that its mark is in `p.marks`.
async function markedTickPage() {
  const p = page();
  const got = [];
  const listening = p.bridge.listen('tick', (e) => got.push(e.payload));
  await flush();
  p.shell('window.__BRIDGE__._answer(2, true, 1)');
  await listening;
  p.bridge.invoke('again');
  await flush();
  return { p, got };
}

// A page runs only the deliveries for it: those named for the page it replaced (a script the engine
// ran after the reload) run nothing, those without a mark or with its own run.
test('a delivery named for another page runs nothing in this one', async () => {
  const { p, got } = await markedTickPage();
  assert.equal(p.marks.size, 1, 'every call carries the same mark');
  const [mark] = [...p.marks];
  assert.match(mark, /^[a-z0-9]{16}$/);
  const next = page();
  next.bridge.invoke('first');
  await flush();
  assert.notEqual([...next.marks][0], mark, 'the next page has a mark of its own');
  p.shell('window.__BRIDGE__._deliver([[[1],"tick","old"],[null,"missed-events",{"count":3}],0,"0ldpagemark00000"])');
  p.shell(`window.__BRIDGE__._deliver([[[1],"tick","mine"],0,${JSON.stringify(mark)}])`);
  p.shell('window.__BRIDGE__._deliver([[[1],"tick","unnamed"]])');
  assert.deepEqual(got, ['mine', 'unnamed']);
});

// The count and the mark end the delivery's one array (with no items, the array holds only them);
// given as separate arguments, as an older shell wrote them, they are read all the same.
test('the count and the mark are read at the array\'s end and as separate arguments', async () => {
  const { p, got } = await markedTickPage();
  const [mark] = [...p.marks];
  p.shell(`window.__BRIDGE__._deliver([0,${JSON.stringify(mark)}])`);
  p.shell('window.__BRIDGE__._deliver([0,"0ldpagemark00000"])');
  p.shell('window.__BRIDGE__._deliver([0])');
  p.shell('window.__BRIDGE__._deliver([])');
  p.shell('window.__BRIDGE__._deliver([[[1],"tick","old"]],0,"0ldpagemark00000")');
  p.shell(`window.__BRIDGE__._deliver([[[1],"tick","mine"]],0,${JSON.stringify(mark)})`);
  p.shell('window.__BRIDGE__._deliver([[[1],"tick","counted"]],0)');
  p.shell(`window.__BRIDGE__._deliver([[[1],"tick","tail"],0,${JSON.stringify(mark)}])`);
  assert.deepEqual(got, ['mine', 'counted', 'tail']);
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

test('the calls awaiting answers stay within their bytes and one call within its own: the rest are refused at once', async () => {
  const p = page();
  const key = 'k'.repeat(1 << 20);
  const calls = [];
  for (let i = 0; i < 1000; i++) calls.push(p.bridge.invoke('remove_storage_value', { key }));
  const outcomes = calls.map((c) => c.then(() => 'answered', (e) => e));
  await flush();
  const sent = p.posted.length;
  // In messages of at most 4 MiB: three calls of 1 MiB and a bit each (a last one alone).
  assert.deepEqual(p.messages.map((m) => (Array.isArray(m) ? m.length : 1)), [...Array(Math.floor(sent / 3)).keys()].map(() => 3).concat(sent % 3 ? [sent % 3] : []));
  const oneCall = JSON.stringify({ id: 1000, cmd: 'remove_storage_value', args: { key }, page: [...p.marks][0] }).length;
  assert.equal(sent, Math.floor((8 << 20) / oneCall));
  const full = "Command remove_storage_value refused: this window's calls in flight already hold close to 8 MiB, " +
               'the most they may hold at once; try again once they are answered';
  // Answered, the calls sent give their room back: the next is sent.
  p.shell(`window.__BRIDGE__._deliver([${p.posted.map((c) => `[${c.id},true,null]`).join(',')}])`);
  const results = await Promise.all(outcomes);
  assert.equal(results.filter((r) => r === 'answered').length, sent);
  assert.deepEqual([...new Set(results.filter((r) => r !== 'answered'))], [full]);
  const next = p.bridge.invoke('remove_storage_value', { key });
  await flush();
  assert.equal(p.posted.length, sent + 1);
  p.shell(`window.__BRIDGE__._answer(${p.posted[sent].id}, true, null)`);
  await next;
  // A call above the bound of the calls in flight goes alone, once nothing else is awaited.
  const big = 'b'.repeat(40 << 20);
  const alone = p.bridge.invoke('write', { big });
  await flush();
  assert.equal(p.posted.length, sent + 2);
  await assert.rejects(p.bridge.invoke('greet', { name: 'Ada' }), (e) => e.startsWith('Command greet refused: this window'));
  p.shell(`window.__BRIDGE__._answer(${p.posted[sent + 1].id}, true, 1)`);
  assert.equal(await alone, 1);
  // One call past its own bound, whatever the room: refused, never posted; its size is its UTF-8 bytes.
  const wide = '\u00e9'.repeat(32 << 20);
  const text = JSON.stringify({ id: 1004, cmd: 'greet', args: { name: wide }, page: [...p.marks][0] });
  await assert.rejects(p.bridge.invoke('greet', { name: wide }), (e) => e ===
    `Command greet refused: its message is ${text.length + (32 << 20)} bytes, more than the 64 MiB one call may carry`);
  await flush();
  assert.equal(p.posted.length, sent + 2);
});

// Each answer's awaiting code runs before any event the shell sent after that answer, however the
// deliveries fall: an answer followed by events in one script, the rest of a script held back for a
// task of its own when the next script comes (the engine runs each script as a task, with the
// microtasks of the last one done), two answers in a row, and one at a script's end.
test('an answered call goes on before the events that came after its answer, in every delivery', async () => {
  const microtasks = async () => { for (let i = 0; i < 20; i++) await null; };
  const cases = [
    { name: 'answer then event, then the next script', scripts: [['a1', 'e1', 'a2', 'e2'], ['e3']] },
    { name: 'two scripts each with answers inside', scripts: [['a1', 'e1', 'a2', 'e2'], ['a3', 'e3', 'e4']] },
    { name: 'answers in a row, then events', scripts: [['a1', 'a2', 'e1'], ['e2', 'a3'], ['e3']] },
    { name: 'an answer at the end, events next', scripts: [['e0', 'a1'], ['e1', 'a2', 'e2'], ['e3']] },
    { name: 'three scripts before the page takes a task', scripts: [['a1', 'e1'], ['a2', 'e2'], ['a3', 'e3']] },
  ];
  for (const c of cases) {
    for (const selfPost of [true, false]) {
      const p = page({ selfPost });
      const order = [];
      const listening = p.bridge.listen('e', (e) => order.push(e.payload));
      await flush();
      p.shell('window.__BRIDGE__._answer(2, true, 1)');
      await listening;
      const ids = {};
      for (const script of c.scripts) {
        for (const item of script) {
          if (item[0] !== 'a') continue;
          // The call's code after its await, and what that code awaits in turn.
          const call = p.bridge.invoke(item).then(async () => { order.push(item); await null; order.push(item + '+'); });
          ids[item] = call;
        }
      }
      await flush();
      const idOf = Object.fromEntries(p.posted.filter((m) => m.cmd.startsWith('a')).map((m) => [m.cmd, m.id]));
      for (const script of c.scripts) {
        const items = script.map((item) => (item[0] === 'a' ? [idOf[item], true, null] : [[1], 'e', item]));
        p.shell(`window.__BRIDGE__._deliver(${JSON.stringify(items)})`);
        await microtasks(); // the script's task ends: its microtasks run, the bridge's own task not yet
      }
      const sent = c.scripts.flat();
      const want = sent.flatMap((item) => (item[0] === 'a' ? [item, item + '+'] : [item]));
      // The bridge's own tasks (a timer where the page has no task posts of its own) run out.
      for (let i = 0; i < 200 && order.length < want.length; i++) await new Promise((r) => setTimeout(r, 5));
      const name = `${c.name}${selfPost ? ' (own task posts)' : ''}`;
      assert.deepEqual([...order].sort(), [...want].sort(), `${name}: everything once`);
      assert.deepEqual(order.filter((x) => x[0] === 'e'), sent.filter((x) => x[0] === 'e'), `${name}: events in order`);
      // Every event after the answers sent before it and their awaiting code (answers in a row
      // settle in one task, so their code may interleave).
      sent.forEach((item, k) => {
        if (item[0] !== 'e') return;
        for (const before of sent.slice(0, k).filter((x) => x[0] === 'a')) {
          assert.ok(order.indexOf(before + '+') < order.indexOf(item), `${name}: ${before}'s code before ${item}: ${order}`);
        }
      });
    }
  }
});
