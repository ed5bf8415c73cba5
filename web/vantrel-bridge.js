// The page side of the Vantrel bridge: commands to the app, answers from it.
//
//   Vantrel.send('vantrel', 'purchase', { productid: 'coin_1', ticket: '77' });
//   Vantrel.request('vantrel', 'purchase_finish', { id: tid }, 'finishPurchaseCallback')
//     .then(function (args) { ... }, function (timedOut) { ... });
//
// A command is the address scheme://path?key=value&..., path, keys and values each
// percent-encoded, since the app decodes each of them ("+" included) and cuts the address at
// every "?", "&", "=" and "://" it finds. It leaves through the app's script message handler
// when the web view offers one, otherwise as a navigation of this frame. Navigations leave one
// at a time: the browser keeps only the last of several location changes in one task. Where
// the web view says when it has answered a navigation (the message handler's whenDecided), the
// next leaves only then: WebKit keeps for good what it made for a navigation that a newer one
// replaced before its answer. Elsewhere a link click starts its navigation at once, so up to
// perTurn leave by link, one after the other, before the outbox waits a few MessageChannel
// turns (tasks, not timers); a location change (no document) waits after each.
(function (root) {
  'use strict';
  if (root.Vantrel) return;

  var settings = { path: 'auto', turns: 1, perTurn: 16, handler: 'vantrel', onSend: null, requestTimeoutMs: 30000 };
  var paths = { auto: true, navigation: true, fast: true };

  // ---- Addresses

  // encodeURIComponent throws on a lone surrogate; it goes as U+FFFD, as the app reads any
  // broken text.
  function wellFormed(text) {
    var out = '';
    for (var i = 0; i < text.length; ++i) {
      var c = text.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
        var d = text.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) {
          out += text.charAt(i) + text.charAt(i + 1);
          ++i;
          continue;
        }
      }
      out += c >= 0xd800 && c <= 0xdfff ? '\ufffd' : text.charAt(i);
    }
    return out;
  }

  function encode(value) {
    var text = String(value);
    try {
      return encodeURIComponent(text);
    } catch (e) {
      return encodeURIComponent(wellFormed(text));
    }
  }

  function address(scheme, path, args) {
    if (typeof scheme !== 'string' || !/^[A-Za-z][A-Za-z0-9+.-]*$/.test(scheme))
      throw new TypeError('Vantrel: not a scheme: ' + scheme);
    var pairs = [];
    if (args) {
      Object.keys(args).forEach(function (key) {
        var value = args[key];
        if (value !== undefined && value !== null) pairs.push(encode(key) + '=' + encode(value));
      });
    }
    return scheme + '://' + encode(path) + (pairs.length ? '?' + pairs.join('&') : '');
  }

  // ---- The outbox

  var outbox = [];      // {text, route} in the order sent
  var busy = false;     // a navigation is out and its turns are running
  var turnsLeft = 0;
  var sinceTurn = 0;    // navigations taken at once since the last turn
  var channel = null;
  var counts = { navigation: 0, fast: 0 };
  var drainWaiters = [];

  var handlerSeen = false; // the handler of that name was there once in this document
  var fallbacks = 0;

  function fastHandler() {
    var webkit = root.webkit;
    var handler = webkit && webkit.messageHandlers && webkit.messageHandlers[settings.handler];
    if (!(handler && typeof handler.postMessage === 'function')) return null;
    handlerSeen = true;
    return handler;
  }

  // A handler that was there and is gone is a fault of the web view, not a web view without
  // one: the page goes on by navigation, much slower, and says so once.
  function fellBack() {
    if (fallbacks++ > 0) return;
    var console = root.console;
    if (console && typeof console.warn === 'function')
      console.warn('Vantrel: the message handler "' + settings.handler +
        '" is gone; commands go by navigation (Vantrel.fallbacks() counts them)');
  }

  // The web view's word that it has answered a navigation, where it gives one.
  function decider() {
    var handler = fastHandler();
    return handler && typeof handler.whenDecided === 'function' ? handler : null;
  }

  function route() {
    if (settings.path === 'navigation') return 'navigation';
    if (fastHandler()) return 'fast';
    if (settings.path === 'fast') throw new Error('Vantrel: the web view offers no message handler');
    if (handlerSeen) fellBack();
    return 'navigation';
  }

  // The pacing, on its own: a turn is settings.turns channel turns; when it has passed, the
  // count of links starts again and the outbox goes on.
  var turnPending = false;
  function startTurn() {
    if (turnPending) return;
    turnPending = true;
    if (!channel) {
      channel = new root.MessageChannel();
      channel.port1.onmessage = function () {
        if (--turnsLeft > 0) {
          channel.port2.postMessage(0);
          return;
        }
        turnPending = false;
        sinceTurn = 0;
        pump();
      };
    }
    turnsLeft = settings.turns;
    channel.port2.postMessage(0);
  }

  // Waiting for the web view's answer to the navigation out. One it never answers (one the
  // engine refused before asking) holds the outbox for decisionWaitMs at most.
  var decisionWaitMs = 1000;
  var awaiting = null; // {timer}, while a navigation waits for its answer

  function awaitDecision(handler, href) {
    var wait = {};
    var answered = function () {
      if (awaiting !== wait) return;
      awaiting = null;
      root.clearTimeout(wait.timer);
      pump();
    };
    handler.whenDecided(href, answered);
    wait.timer = root.setTimeout(answered, decisionWaitMs);
    awaiting = wait;
  }

  // A navigation by a link of this frame's own document starts at once: the web view has
  // been asked about it before click() returns, so the next one cannot replace it. Without a
  // document the location is set, and that navigation starts only in a later task.
  var anchor = null;
  function navigate(text) {
    var doc = root.document;
    var handler = decider();
    if (doc && typeof doc.createElement === 'function') {
      if (!anchor || anchor.ownerDocument !== doc) anchor = doc.createElement('a');
      if (anchor && typeof anchor.click === 'function') {
        anchor.href = text;
        // The address as the engine spells it, which is how the web view names it.
        if (handler) awaitDecision(handler, anchor.href);
        anchor.click();
        return true;
      }
    }
    if (handler) awaitDecision(handler, text);
    root.location.href = text;
    return false;
  }

  // True when the command was taken at once.
  function deliver(item) {
    var atOnce = true;
    if (item.route === 'fast') fastHandler().postMessage(item.text);
    else atOnce = navigate(item.text);
    ++counts[item.route];
    if (settings.onSend) settings.onSend(item.text, item.route);
    return atOnce;
  }

  function pump() {
    busy = false;
    while (outbox.length) {
      var item = outbox.shift();
      if (item.route === 'navigation') {
        // A setter that throws still leaves the outbox waiting for its turn.
        var atOnce = false;
        try {
          atOnce = deliver(item);
        } finally {
          if (awaiting) {
            busy = true;
          } else {
            ++sinceTurn;
            startTurn();
            busy = !atOnce || sinceTurn >= settings.perTurn;
          }
        }
        if (busy) return;
        continue;
      }
      deliver(item);
    }
    if (turnPending) return;
    // Idle: an idle page holds no channel open.
    if (channel) {
      channel.port1.onmessage = null;
      channel.port1.close();
      channel = null;
    }
    var waiters = drainWaiters;
    drainWaiters = [];
    waiters.forEach(function (resolve) { resolve(); });
  }

  function send(scheme, path, args) {
    return sendAddress(address(scheme, path, args));
  }

  // An address built elsewhere (a tool driving the page, a link of the page's own), sent as
  // it is through the same outbox.
  function sendAddress(text) {
    if (typeof text !== 'string' || !/^[A-Za-z][A-Za-z0-9+.-]*:\/\//.test(text))
      throw new TypeError('Vantrel: not a command address: ' + text);
    outbox.push({ text: text, route: route() });
    if (!busy) pump();
    return text;
  }

  // ---- Answers: the app calls global page functions

  var hooks = {};

  // Wraps the global function name; the page's own function keeps being called first. A page
  // that defines the function again later is wrapped again by the next on() or request().
  function hook(name) {
    var entry = hooks[name];
    if (entry && root[name] === entry.wrapper) return entry;
    entry = {
      original: root[name],
      handlers: entry ? entry.handlers : [],
      requests: entry ? entry.requests : [], // resolvers, oldest first; each call answers one
      wrapper: null,
    };
    entry.wrapper = function () {
      var args = Array.prototype.slice.call(arguments);
      try {
        if (typeof entry.original === 'function') return entry.original.apply(this, arguments);
      } finally {
        entry.handlers.slice().forEach(function (handler) { handler.apply(null, args); });
        if (entry.requests.length) entry.requests.shift()(args);
      }
    };
    root[name] = entry.wrapper;
    hooks[name] = entry;
    return entry;
  }

  function on(name, handler) {
    if (typeof handler !== 'function') throw new TypeError('Vantrel.on: handler is not a function');
    var entry = hook(name);
    entry.handlers.push(handler);
    return function () {
      var at = entry.handlers.indexOf(handler);
      if (at >= 0) entry.handlers.splice(at, 1);
    };
  }

  // A bound in milliseconds: a timer takes at most 2^31 - 1, and Infinity means none.
  function timeBound(ms, name) {
    if (!(typeof ms === 'number' && ms > 0 && (ms <= 0x7fffffff || ms === Infinity)))
      throw new RangeError('Vantrel: ' + name + ' is a number of milliseconds above 0, at most 2147483647, or Infinity');
    return ms;
  }

  // Requests waiting on the same page function are answered in the order they were made. One
  // that has waited its bound rejects and leaves the line: the page function carries no
  // request's mark, so a call that comes after answers the next request waiting, or none.
  function request(scheme, path, args, reply, options) {
    return new Promise(function (resolve, reject) {
      var bound = options && options.timeoutMs !== undefined
        ? timeBound(options.timeoutMs, 'timeoutMs') : settings.requestTimeoutMs;
      var requests = hook(reply).requests;
      var timer = null;
      var answer = function (args) {
        if (timer !== null) root.clearTimeout(timer);
        resolve(args);
      };
      requests.push(answer);
      try {
        send(scheme, path, args);
      } catch (e) {
        requests.splice(requests.indexOf(answer), 1);
        throw e;
      }
      if (bound === Infinity) return;
      timer = root.setTimeout(function () {
        var at = requests.indexOf(answer);
        if (at < 0) return;
        requests.splice(at, 1);
        var error = new Error('Vantrel: no ' + reply + ' within ' + bound + ' ms for ' + scheme + '://' + path);
        error.name = 'TimeoutError';
        reject(error);
      }, bound);
    });
  }

  // ---- Settings and counters

  function configure(options) {
    options = options || {};
    if (options.path !== undefined) {
      if (!paths.hasOwnProperty(options.path)) throw new RangeError('Vantrel: path is auto, navigation or fast');
      settings.path = options.path;
    }
    if (options.turns !== undefined) {
      if (!(options.turns >= 1 && Math.floor(options.turns) === options.turns))
        throw new RangeError('Vantrel: turns is a whole number of at least 1');
      settings.turns = options.turns;
    }
    if (options.perTurn !== undefined) {
      if (!(options.perTurn >= 1 && Math.floor(options.perTurn) === options.perTurn))
        throw new RangeError('Vantrel: perTurn is a whole number of at least 1');
      settings.perTurn = options.perTurn;
    }
    if (options.handler !== undefined && String(options.handler) !== settings.handler) {
      settings.handler = String(options.handler);
      handlerSeen = false;
    }
    if (options.onSend !== undefined) settings.onSend = options.onSend;
    if (options.requestTimeoutMs !== undefined)
      settings.requestTimeoutMs = timeBound(options.requestTimeoutMs, 'requestTimeoutMs');
    return {
      path: settings.path, turns: settings.turns, perTurn: settings.perTurn, handler: settings.handler,
      onSend: settings.onSend, requestTimeoutMs: settings.requestTimeoutMs,
    };
  }

  root.Vantrel = Object.freeze({
    address: address,
    send: send,
    sendAddress: sendAddress,
    request: request,
    on: on,
    configure: configure,
    // Commands sent and not yet handed to the web view.
    pending: function () { return outbox.length; },
    // Commands handed to the web view, all or by one route.
    sent: function (by) { return by ? counts[by] || 0 : counts.navigation + counts.fast; },
    // Commands sent by navigation on the auto path because the message handler, there before
    // in this document, was gone.
    fallbacks: function () { return fallbacks; },
    // Resolves once the outbox is empty and the last navigation's turns have run.
    drained: function () {
      return new Promise(function (resolve) {
        if (!busy && !outbox.length) resolve();
        else drainWaiters.push(resolve);
      });
    },
  });
})(typeof globalThis !== 'undefined' ? globalThis : window);
