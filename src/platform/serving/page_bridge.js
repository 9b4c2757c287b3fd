// The page side of the shell's bridge: defines window[names.bridge] in pages of the program's own
// origin. Calls travel as JSON texts through the web view's message channel names.channel; the
// calls made in one task go as one message, a JSON array of the call objects (a lone call as its
// object alone). Where the channel's postMessage returns a promise, that promise brings the answer:
// for a lone call the result's JSON text, or a rejection with the error text; for an array the JSON
// text of an array of [id, ok, value] answers, the others coming later. Otherwise, and for events,
// the shell runs window.<bridge>._deliver(items) with one JSON array, in order: [id, ok, value]
// answers a call, [[handler ids], event, payload] is an event, [null, event, payload] an event to
// every listener of that name in the page (the shell's own notices, such as "missed-events").
// Items are always arrays, so the same array may end with a number, a count n: _deliver([item,
// ..., n]) (with no items, [n]). The shell had given this page n message replies when it handed
// the items over; the engine may run the script before the last of those replies reaches the page,
// so the items wait (in order, with every delivery after them) until the page has had n replies,
// and then run in a task of their own, after what the replies settled. (A bound of kParkBound ms
// runs them all the same should a reply never come.) The count travels inside the one array: the
// engine evaluates a script that is a call with one JSON value through its fast JSON path, and a
// second argument sends the whole array through the ordinary script parser. The count given as a
// second argument, _deliver(items, n), is read all the same.
// _answer(id, ok, value) and _event(handlerIds, event, payload) take one item each.
(function (windowLabel, names) {
  'use strict';
  if (window[names.bridge]) return;
  if (window.location.protocol !== 'app:' || window.location.host !== 'localhost') return;

  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[names.channel];
  var nextId = 1;
  var pending = new Map(); // call id -> {resolve, reject}
  var repliesHad = 0; // message replies this page has had (settled postMessage promises)
  var parked = []; // deliveries waiting for replies: [items, replies]
  var parkedRun = null; // the task that runs them
  var parkBound = null; // the timer that runs them all the same
  var kParkBound = 2000;
  var handlers = new Map(); // handler id -> {event, handler}

  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  // Calls made in one task travel together: the first call of a queue schedules its flush as a
  // microtask, and every call made before the flush runs joins it.
  var queue = null; // [{id, name, text}]
  var later = typeof queueMicrotask === 'function' ? queueMicrotask : function (fn) { Promise.resolve().then(fn); };

  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var text;
      try {
        text = JSON.stringify({ id: id, cmd: String(name), args: args === undefined ? {} : args });
      } catch (e) {
        // A cycle, a BigInt or nesting too deep for the engine: the call is never posted.
        reject('The arguments of ' + String(name) + ' cannot be sent: ' + errorText(e));
        return;
      }
      if (!channel) {
        reject('The shell is not reachable from this page');
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      if (!queue) {
        queue = [];
        later(flush);
      }
      queue.push({ id: id, name: String(name), text: text });
    });
  }

  function settleAll(calls, text) {
    for (var i = 0; i < calls.length; i++) {
      var call = pending.get(calls[i].id);
      if (!call) continue;
      pending.delete(calls[i].id);
      call.reject(typeof text === 'function' ? text(calls[i]) : text);
    }
  }

  function flush() {
    var calls = queue;
    queue = null;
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
    // others are answered later through _deliver.
    replied.then(function (result) {
      replyHad();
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
    }, function (e) {
      replyHad();
      settleAll(calls, errorText(e));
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
    var call = pending.get(c.id);
    pending.delete(c.id);
    if (!call) {
      replied.then(replyHad, replyHad);
      return;
    }
    replied.then(function (result) {
      replyHad();
      var value;
      try {
        value = JSON.parse(result);
      } catch (e) {
        call.reject('The answer of ' + c.name + ' cannot be read: ' + errorText(e));
        return;
      }
      call.resolve(value);
    }, function (e) {
      replyHad();
      call.reject(errorText(e));
    });
  }

  function answer(id, ok, value) {
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(typeof value === 'string' ? value : JSON.stringify(value));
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

  function replyHad() {
    repliesHad++;
    if (parked.length && !parkedRun) parkedRun = setTimeout(runParked, 0);
  }

  function runParked(all) {
    parkedRun = null;
    while (parked.length && (all === true || repliesHad >= parked[0][1])) {
      var next = parked.shift();
      // Run at the bound: the count goes on from the shell's, so later deliveries do not wait too.
      if (next[1] > repliesHad) repliesHad = next[1];
      runItems(next[0]);
    }
    if (!parked.length && parkBound) {
      clearTimeout(parkBound);
      parkBound = null;
    }
  }

  function deliverAll(items, replies) {
    if (parked.length || (typeof replies === 'number' && repliesHad < replies)) {
      parked.push([items, typeof replies === 'number' ? replies : 0]);
      if (!parkBound) parkBound = setTimeout(function () { parkBound = null; runParked(true); }, kParkBound);
      return;
    }
    runItems(items);
  }

  // The shell's delivery: a trailing number of the one array is the count (see the top of this
  // file); a count given as a second argument is taken as it comes.
  function deliverScript(items, replies) {
    if (arguments.length < 2 && Array.isArray(items) && items.length && typeof items[items.length - 1] === 'number') {
      replies = items.pop();
    }
    deliverAll(items, replies);
  }

  function runItems(items) {
    for (var i = 0; i < items.length; i++) {
      var item = items[i];
      if (typeof item[0] === 'number') answer(item[0], item[1], item[2]);
      else if (item[0] === null) deliver(listenersOf(item[1]), item[1], item[2]);
      else deliver(item[0], item[1], item[2]);
    }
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
