// The page side of the shell's bridge: defines window[names.bridge] in pages of the program's own
// origin. Calls travel as JSON texts through the web view's message channel names.channel; the
// calls made in one task go as one message, a JSON array of the call objects (a lone call as its
// object alone). Where the channel's postMessage returns a promise, that promise brings the answer:
// for a lone call the result's JSON text, or a rejection with the error text (a rejection whose
// text starts with the mark U+0001 brings, after the mark, the text an answer resolves with: the
// shell's web view answers every reply so); for an array the JSON
// text of an array of [id, ok, value] answers, the others coming later; an empty text when every
// answer of the message comes later (such a reply counts for nothing). Otherwise, and for events,
// the shell runs window.<bridge>._deliver(items) with one JSON array, in order: [id, ok, value]
// answers a call, [[handler ids], event, payload] is an event, [null, event, payload] an event to
// every listener of that name in the page (the shell's own notices, such as "missed-events").
// Items are always arrays; after them the same array may end with a count n and then a page mark:
// _deliver([item, ..., n]) or _deliver([item, ..., n, page]) (with no items: [n] or [n, page]).
// The script must stay a call with ONE JSON argument: the engine evaluates a script of the form
// a.b.c(<one JSON value>) through its fast JSON path, while a second argument sends the whole array
// literal through the ordinary script parser (events reached a page about 2.5 times slower so).
// The older form _deliver(items, n, page) with separate arguments is still accepted.
// A count n: the shell had given this page n message replies when it handed the items over; the
// engine may run the script before the last of those replies reaches the page, so the items wait
// (in order, with every delivery after them) until the page has had n replies, and run as soon as
// it has, after what those replies settled. A reply in its turn settles its calls only after the
// deliveries handed over before it have run. (A bound of kParkBound ms runs waiting deliveries all
// the same should a reply never come.)
// A page mark: the items are for the page that sends `page` with its calls (its mark, made when the
// page starts); a page with another mark, the one that replaced it on a reload or navigation, runs
// none of them. _deliver gives back the milliseconds it spent running items when it ran all it had
// (none when some wait): the shell sizes the scripts of a page that is behind by them.
(function (windowLabel, names) {
  'use strict';
  if (window[names.bridge]) return;
  if (window.location.protocol !== 'app:' || window.location.host !== 'localhost') return;

  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[names.channel];
  var nextId = 1;
  var pending = new Map(); // call id -> {resolve, reject, bytes}
  // The bytes of this page's calls awaiting their answers stay within a bound, and one call's
  // message within its own: a call past either is refused at once and never posted. A call larger
  // than the first bound goes alone, when nothing else is awaited. (The program holds what a page
  // posts a few times over: the engine's copies, kept until its collector runs, the text the shell
  // is handed and the call read from it. The shell keeps every window's calls together within a
  // bound of its own.)
  var maxCallBytes = 64 * 1024 * 1024;
  var maxBytesInFlight = 8 * 1024 * 1024;
  var bytesInFlight = 0;
  function utf8Bytes(text) {
    var bytes = text.length;
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c >= 0x80) bytes += c >= 0x800 && (c < 0xd800 || c > 0xdfff) ? 2 : 1;
    }
    return bytes;
  }
  // The pending call of that id, no longer pending.
  function takePending(id) {
    var call = pending.get(id);
    if (!call) return undefined;
    pending.delete(id);
    bytesInFlight -= call.bytes;
    return call;
  }
  var repliesHad = 0; // message replies this page has had (settled postMessage promises)
  // In their order: deliveries waiting for replies ({items, replies, since}) and the replies that
  // came behind them ({settle}: settles the reply's calls).
  var waiting = [];
  var pumpSoon = false; // a task that goes on with `waiting` is on its way
  var boundTimer = null; // runs waiting deliveries all the same at the bound
  var kParkBound = 2000;
  var clock = typeof performance === 'object' && performance && typeof performance.now === 'function'
    ? function () { return performance.now(); } : function () { return Date.now(); };
  // This page's mark, sent with every call: deliveries name the page they are for.
  var pageMark = (function () {
    var letters = 'abcdefghijklmnopqrstuvwxyz0123456789';
    var bytes = null;
    try {
      if (window.crypto && window.crypto.getRandomValues) bytes = window.crypto.getRandomValues(new Uint8Array(16));
    } catch (e) { bytes = null; }
    var mark = '';
    for (var i = 0; i < 16; i++) mark += letters[(bytes ? bytes[i] : Math.floor(Math.random() * 256)) % 36];
    return mark;
  })();
  // A task of its own (no timer): the page's other tasks, and what a settled reply set off, first.
  // A message the window posts to itself stays in the page's own process (a MessageChannel's
  // message goes through the engine's other processes and back, which doubled the time of an
  // event that answers a call); its listener, the first of the window's, keeps it from the page's
  // own listeners. Without it, a MessageChannel.
  var taskPost = null;
  var taskToken = 'bridge-task:' + pageMark;
  if (typeof window.postMessage === 'function' && typeof window.addEventListener === 'function') {
    try {
      window.addEventListener('message', function (e) {
        if (e.source !== window || e.data !== taskToken) return;
        if (e.stopImmediatePropagation) e.stopImmediatePropagation();
        pumpSoon = false;
        pump(true);
      }, true);
      taskPost = function () { window.postMessage(taskToken, '*'); };
    } catch (e) { taskPost = null; }
  }
  if (!taskPost && typeof MessageChannel === 'function') {
    try {
      var tasks = new MessageChannel();
      tasks.port1.onmessage = function () { pumpSoon = false; pump(true); };
      taskPost = function () { tasks.port2.postMessage(0); };
    } catch (e) { taskPost = null; }
  }
  var handlers = new Map(); // handler id -> {event, handler}

  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  // A reply may bring its answer as a rejection whose message is ANSWER_MARK and the answer's text
  // (the shell's web view answers so); the text of such an answer, else null (an error).
  var ANSWER_MARK = '\u0001';
  function answerOf(e) {
    var m = typeof e === 'string' ? e : e && typeof e.message === 'string' ? e.message : null;
    return m !== null && m.charAt(0) === ANSWER_MARK ? m.slice(1) : null;
  }

  // Calls made in one task travel together: the first call of a queue schedules its flush as a
  // microtask, and every call made before the flush runs joins it.
  var queue = null; // [{id, name, text, bytes}]
  var later = typeof queueMicrotask === 'function' ? queueMicrotask : function (fn) { Promise.resolve().then(fn); };

  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var text;
      try {
        text = JSON.stringify({ id: id, cmd: String(name), args: args === undefined ? {} : args, page: pageMark });
      } catch (e) {
        // A cycle, a BigInt or nesting too deep for the engine: the call is never posted.
        reject('The arguments of ' + String(name) + ' cannot be sent: ' + errorText(e));
        return;
      }
      if (!channel) {
        reject('The shell is not reachable from this page');
        return;
      }
      var bytes = utf8Bytes(text);
      if (bytes > maxCallBytes) {
        reject('Command ' + String(name) + ' refused: its message is ' + bytes + ' bytes, more than the ' +
               (maxCallBytes / 1048576) + ' MiB one call may carry');
        return;
      }
      if (bytesInFlight > 0 && bytesInFlight + bytes > maxBytesInFlight) {
        reject('Command ' + String(name) + " refused: this window's calls in flight already hold close to " +
               (maxBytesInFlight / 1048576) + ' MiB, the most they may hold at once; try again once they are answered');
        return;
      }
      bytesInFlight += bytes;
      pending.set(id, { resolve: resolve, reject: reject, bytes: bytes });
      if (!queue) {
        queue = [];
        later(flush);
      }
      queue.push({ id: id, name: String(name), text: text, bytes: bytes });
    });
  }

  function settleAll(calls, text) {
    for (var i = 0; i < calls.length; i++) {
      var call = takePending(calls[i].id);
      if (!call) continue;
      call.reject(typeof text === 'function' ? text(calls[i]) : text);
    }
  }

  // The calls of one task go in messages of at most this many bytes (a larger call alone), so the
  // shell never holds more than one such message beside the calls it works on.
  var maxMessageBytes = 4 * 1024 * 1024;

  function flush() {
    var calls = queue;
    queue = null;
    var group = [];
    var groupBytes = 0;
    for (var i = 0; i < calls.length; i++) {
      if (group.length > 0 && groupBytes + calls[i].bytes > maxMessageBytes) {
        postGroup(group);
        group = [];
        groupBytes = 0;
      }
      group.push(calls[i]);
      groupBytes += calls[i].bytes;
    }
    postGroup(group);
  }

  function postGroup(calls) {
    if (calls.length === 1) return postOne(calls[0]);
    var texts = new Array(calls.length);
    for (var i = 0; i < calls.length; i++) texts[i] = calls[i].text;
    var replied;
    try {
      replied = channel.postMessage('[' + texts.join(',') + ']');
    } catch (e) {
      settleAll(calls, errorText(e));
      return;
    }
    if (!replied || typeof replied.then !== 'function') return;
    // The reply answers the calls the shell could answer at once, as [id, ok, value] items; the
    // others are answered later through _deliver. An empty reply answers none and counts for
    // nothing: every answer comes by _deliver.
    var onAnswer = function (result) {
      if (result === '') return;
      replyCame(function () {
        var items;
        try {
          items = JSON.parse(result);
          if (!Array.isArray(items)) throw new Error('not a list of answers');
        } catch (e) {
          settleAll(calls, function (c) { return 'The answer of ' + c.name + ' cannot be read: ' + errorText(e); });
          return;
        }
        for (var i = 0; i < items.length; i++) {
          if (Array.isArray(items[i])) answer(items[i][0], items[i][1], items[i][2]);
        }
      });
    };
    replied.then(onAnswer, function (e) {
      var text = answerOf(e);
      if (text !== null) return onAnswer(text);
      replyCame(function () { settleAll(calls, errorText(e)); });
    });
  }

  function postOne(c) {
    var replied;
    try {
      replied = channel.postMessage(c.text);
    } catch (e) {
      settleAll([c], errorText(e));
      return;
    }
    if (!replied || typeof replied.then !== 'function') return;
    // The reply brings the answer, or (an empty reply, which counts for nothing) says that it
    // comes by _deliver; the call waits for it meanwhile.
    var onAnswer = function (result) {
      if (result === '') return;
      replyCame(function () {
        var call = takePending(c.id);
        if (!call) return;
        var value;
        try {
          value = JSON.parse(result);
        } catch (e) {
          call.reject('The answer of ' + c.name + ' cannot be read: ' + errorText(e));
          return;
        }
        call.resolve(value);
      });
    };
    replied.then(onAnswer, function (e) {
      var text = answerOf(e);
      if (text !== null) return onAnswer(text);
      replyCame(function () { settleAll([c], errorText(e)); });
    });
  }

  function answer(id, ok, value) {
    var call = takePending(id);
    if (!call) return false;
    if (ok) call.resolve(value);
    else call.reject(typeof value === 'string' ? value : JSON.stringify(value));
    return true;
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
    var id = nextId++;
    // Registered before the shell knows it, so no event sent after the shell's registration is lost.
    handlers.set(id, { event: String(event), handler: handler });
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(
      function () { return id; },
      function (e) { handlers.delete(id); throw e; }
    );
  }

  function unlisten(event, id) {
    if (!handlers.delete(id)) return;
    invoke('plugin:event|unlisten', { event: String(event), id: id }).catch(function () {});
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload })
      .then(function () {});
  }

  function emitTo(label, event, payload) {
    return invoke('plugin:event|emit_to', {
      target: String(label), event: String(event), payload: payload === undefined ? null : payload
    }).then(function () {});
  }

  function deliver(ids, event, payload) {
    for (var i = 0; i < ids.length; i++) {
      var h = handlers.get(ids[i]);
      if (!h || h.event !== event) continue;
      try {
        h.handler({ event: event, payload: payload });
      } catch (e) {
        console.error('listener of ' + event + ' failed:', e);
      }
    }
  }

  function listenersOf(event) {
    var ids = [];
    handlers.forEach(function (h, id) { if (h.event === event) ids.push(id); });
    return ids;
  }

  // A message reply came: its calls settle once the deliveries handed over before it (those that
  // needed fewer replies than the page has now) have run, before those handed over after it.
  function replyCame(settle) {
    repliesHad++;
    var at = 0;
    while (at < waiting.length && (waiting[at].settle || waiting[at].replies < repliesHad)) at++;
    waiting.splice(at, 0, { settle: settle });
    pump(false);
  }

  // Runs what waits, in order, as far as it may. After a settled reply (or a delivery that
  // answered calls) the rest goes on in a task of its own, so the calls' awaiting code runs first;
  // `inTask`: called at the start of a task, when what settled before has run. True when it ran
  // a delivery's items.
  // `yielded` tells whether the last pump stopped to go on in a task of its own: nothing more may
  // run in the task it stopped in.
  var yielded = false;
  function pump(inTask) {
    yielded = false;
    if (pumpSoon && !inTask) return false;
    var ran = false;
    while (waiting.length) {
      var next = waiting[0];
      if (next.settle) {
        waiting.shift();
        next.settle();
        if (waiting.length) {
          goOnSoon();
          yielded = true;
          return ran;
        }
        continue;
      }
      if (next.replies > repliesHad && clock() - next.since < kParkBound) break;
      waiting.shift();
      // At the bound: the count goes on from the shell's, so later deliveries do not wait too.
      if (next.replies > repliesHad) repliesHad = next.replies;
      ran = true;
      if (runItems(next.items, next.since) && waiting.length) {
        goOnSoon();
        yielded = true;
        return ran;
      }
    }
    if (!waiting.length && boundTimer) {
      clearTimeout(boundTimer);
      boundTimer = null;
    }
    if (waiting.length && !boundTimer) {
      boundTimer = setTimeout(function () { boundTimer = null; pump(true); },
                              Math.max(0, kParkBound - (clock() - waiting[0].since)) + 1);
    }
    return ran;
  }

  function goOnSoon() {
    if (pumpSoon) return;
    pumpSoon = true;
    if (taskPost) {
      taskPost();
    } else {
      setTimeout(function () { pumpSoon = false; pump(true); }, 0);
    }
  }

  // Gives back the milliseconds it spent running items (the shell sizes the page's next scripts by
  // them) when it ran all it had; nothing when some wait (for a reply, or behind an answer).
  function deliverAll(items, replies, page) {
    if (typeof page === 'string' && page !== pageMark) return undefined; // for the page this one replaced
    var needs = typeof replies === 'number' ? replies : 0;
    var began = clock();
    var ran = false;
    yielded = false;
    if (waiting.length) ran = pump(true);
    // What waited settled a call and stopped for a task of its own: these items go behind the
    // rest, after that call's awaiting code, never in this task.
    if (yielded) {
      waiting.push({ items: items, replies: needs, since: began });
      return undefined;
    }
    if (!waiting.length && repliesHad >= needs) {
      if (runItems(items, began) && waiting.length) {
        goOnSoon();
        return undefined;
      }
      return clock() - began;
    }
    waiting.push({ items: items, replies: needs, since: began });
    ran = pump(true) || ran;
    return ran && !waiting.length ? clock() - began : undefined;
  }

  // The shell's delivery: one array of items that may end with the count and then the page's mark
  // (see the top of this file); separate arguments are read as they come.
  function deliverScript(items, replies, page) {
    if (arguments.length < 2 && Array.isArray(items) && items.length) {
      if (typeof items[items.length - 1] === 'string') page = items.pop();
      if (items.length && typeof items[items.length - 1] === 'number') replies = items.pop();
    }
    return deliverAll(items, replies, page);
  }

  // Runs the items of a delivery; true when one of them answered a call. After an answer that
  // events follow it stops: the rest waits at the front of `waiting`, for a task of its own, so
  // that the call's awaiting code runs before the page has the events that came after its answer.
  function runItems(items, since) {
    var answered = false;
    for (var i = 0; i < items.length; i++) {
      var item = items[i];
      if (typeof item[0] === 'number') {
        answered = answer(item[0], item[1], item[2]) || answered;
        if (answered && i + 1 < items.length && typeof items[i + 1][0] !== 'number') {
          waiting.unshift({ items: items.slice(i + 1), replies: 0, since: since });
          return true;
        }
      } else if (item[0] === null) deliver(listenersOf(item[1]), item[1], item[2]);
      else deliver(item[0], item[1], item[2]);
    }
    return answered;
  }

  // Links to the web, mail and telephone open in the system's handler: a "_blank" link through
  // the shell plugin, a Ctrl- or Shift-click on any other such link through the opener plugin.
  var externalSchemes = { 'http:': true, 'https:': true, 'mailto:': true, 'tel:': true };
  function onLinkClick(e) {
    if (e.defaultPrevented || (e.button !== undefined && e.button !== 0 && e.button !== 1)) return;
    var node = e.target;
    while (node && !(node.tagName && node.tagName.toUpperCase() === 'A' && node.href)) node = node.parentNode;
    if (!node) return;
    var url;
    try { url = new URL(node.href, window.location.href); } catch (err) { return; }
    if (!externalSchemes[url.protocol]) return;
    var blank = (node.target || '').toLowerCase() === '_blank';
    if (blank) {
      e.preventDefault();
      invoke('plugin:shell|open', { path: url.href }).catch(function (err) { console.warn(err); });
    } else if (e.ctrlKey || e.shiftKey) {
      e.preventDefault();
      invoke('plugin:opener|open_url', { url: url.href }).catch(function (err) { console.warn(err); });
    }
  }
  if (window.document && window.document.addEventListener) {
    window.document.addEventListener('click', onLinkClick, true);
    window.document.addEventListener('auxclick', onLinkClick, true);
  }

  Object.defineProperty(window, names.bridge, {
    value: Object.freeze({
      windowLabel: windowLabel,
      invoke: invoke,
      listen: listen,
      unlisten: unlisten,
      emit: emit,
      emitTo: emitTo,
      _deliver: deliverScript,
      _answer: answer,
      _event: deliver
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})
