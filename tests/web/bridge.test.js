// The page library in a context of its own per test, with a recording location and, where a
// test counts channel turns, a message channel whose turns the test runs one by one.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const file = path.join(__dirname, '..', '..', 'web', 'vantrel-bridge.js');
const source = fs.readFileSync(file, 'utf8');

function load(extra = {}) {
  const navigations = [];
  const context = vm.createContext({
    location: { get href() { return 'http://127.0.0.1/'; }, set href(url) { navigations.push(url); } },
    // The outbox paces itself with channel turns, never a timer.
    setTimeout() { throw new Error('a timer was used'); },
    setInterval() { throw new Error('a timer was used'); },
    MessageChannel,
    ...extra,
  });
  vm.runInContext(source, context, { filename: file });
  return { Vantrel: context.Vantrel, navigations, context };
}

// A channel whose messages wait until the test runs a turn.
function steppedChannel() {
  const queue = [];
  class Channel {
    constructor() {
      this.port1 = { onmessage: null, close() {} };
      this.port2 = { postMessage: (data) => queue.push(() => this.port1.onmessage && this.port1.onmessage({ data })) };
    }
  }
  return { MessageChannel: Channel, turn() { const next = queue.shift(); if (next) next(); return !!next; } };
}

// Timers the test fires itself: the outbox's wait for an answer and a request's bound.
function manualTimers() {
  const timers = [];
  return {
    timers,
    setTimeout(fn, ms) { timers.push({ fn, ms, cleared: false }); return timers.length; },
    clearTimeout(id) { if (id) timers[id - 1].cleared = true; },
  };
}

const burst = Array.from({ length: 1000 }, (_, i) => `vantrel://ad_show_v2?id=${i}&type=1`);

test('a burst in one task leaves as one navigation per channel turn, in order', () => {
  for (const turns of [1, 3]) {
    const channel = steppedChannel();
    const { Vantrel, navigations } = load({ MessageChannel: channel.MessageChannel });
    Vantrel.configure({ turns });
    for (let i = 0; i < 1000; ++i) Vantrel.send('vantrel', 'ad_show_v2', { id: i, type: 1 });
    assert.equal(navigations.length, 1);
    assert.equal(Vantrel.pending(), 999);
    let ran = 0;
    while (channel.turn()) {
      ++ran;
      assert.equal(navigations.length, Math.min(1000, 1 + Math.floor(ran / turns)), `after turn ${ran}`);
    }
    assert.equal(ran, 1000 * turns);
    assert.deepEqual(navigations, burst);
    assert.equal(Vantrel.pending(), 0);
    assert.equal(Vantrel.sent('navigation'), 1000);
  }
});

// Bounded: an outbox that stalls would leave drained() waiting forever.
test('with a document, links leave perTurn at a time between channel turns, in order', () => {
  const clicks = [];
  let turnOf = 0;
  const document = {
    createElement(tag) {
      assert.equal(tag, 'a');
      const a = { href: '', ownerDocument: document, click() { clicks.push([turnOf, this.href]); } };
      return a;
    },
  };
  const channel = steppedChannel();
  const { Vantrel, navigations } = load({ document, MessageChannel: channel.MessageChannel });
  Vantrel.configure({ perTurn: 16 });
  for (let i = 0; i < 1000; ++i) Vantrel.send('vantrel', 'ad_show_v2', { id: i, type: 1 });
  do ++turnOf; while (channel.turn());
  assert.deepEqual(navigations, [], 'no location change where a link can go');
  assert.deepEqual(clicks.map((c) => c[1]), burst);
  // 16 in each task, then a turn: never more in one task.
  const perTask = new Map();
  for (const [turn] of clicks) perTask.set(turn, (perTask.get(turn) || 0) + 1);
  assert.equal(Math.max(...perTask.values()), 16);
  assert.equal(perTask.size, Math.ceil(1000 / 16));
});

test('with a real message channel no two navigations share a task', { timeout: 20000 }, async () => {
  const { Vantrel, navigations, context } = load();
  let inTask = false;
  let shared = 0;
  Object.defineProperty(context.location, 'href', {
    set(url) {
      if (inTask) ++shared;
      inTask = true;
      queueMicrotask(() => { inTask = false; });
      navigations.push(url);
    },
  });
  for (let i = 0; i < 1000; ++i) Vantrel.send('vantrel', 'ad_show_v2', { id: i, type: 1 });
  await Vantrel.drained();
  assert.equal(shared, 0);
  assert.deepEqual(navigations, burst);
});

test('the message handler takes every command at once and in order, unless navigation is forced', () => {
  const posted = [];
  const handler = { postMessage(text) { assert.equal(this, handler); posted.push(text); } };
  const channel = steppedChannel();
  const { Vantrel, navigations } = load({ webkit: { messageHandlers: { vantrel: handler } }, MessageChannel: channel.MessageChannel });
  for (let i = 0; i < 1000; ++i) Vantrel.send('vantrel', 'ad_show_v2', { id: i, type: 1 });
  assert.deepEqual(posted, burst);
  assert.deepEqual(navigations, []);
  assert.equal(Vantrel.sent('fast'), 1000);

  // Forced navigation, then back to the handler: the later command waits behind the others.
  posted.length = 0;
  Vantrel.configure({ path: 'navigation' });
  Vantrel.send('vantrel', 'a');
  Vantrel.send('vantrel', 'b');
  Vantrel.configure({ path: 'auto' });
  Vantrel.send('vantrel', 'c');
  assert.deepEqual([navigations, posted], [['vantrel://a'], []]);
  while (channel.turn());
  assert.deepEqual([navigations, posted], [['vantrel://a', 'vantrel://b'], ['vantrel://c']]);

  // An address built elsewhere keeps its place in the same outbox, untouched.
  posted.length = 0;
  Vantrel.send('vantrel', 'd');
  Vantrel.sendAddress('applogin://req_login?type=guest&restart=0');
  Vantrel.send('vantrel', 'e');
  assert.deepEqual(posted, ['vantrel://d', 'applogin://req_login?type=guest&restart=0', 'vantrel://e']);
  assert.throws(() => Vantrel.sendAddress('javascript:alert(1)'), /not a command address/);
});

test('where the web view answers navigations, the next leaves only after the answer', () => {
  const clicks = [];
  const document = { createElement: () => ({ href: '', ownerDocument: document, click() { clicks.push(this.href); } }) };
  const asked = [];
  const handler = { postMessage() { throw new Error('the fast path was used'); }, whenDecided(href, done) { asked.push([href, done]); } };
  const { timers, ...clock } = manualTimers();
  const { Vantrel } = load({ document, webkit: { messageHandlers: { vantrel: handler } }, ...clock });
  Vantrel.configure({ path: 'navigation' });
  for (let i = 0; i < 4; ++i) Vantrel.send('vantrel', 'm', { i });
  assert.deepEqual(clicks, ['vantrel://m?i=0'], 'one out until it is answered');
  assert.deepEqual(asked.map((a) => a[0]), ['vantrel://m?i=0']);
  asked[0][1]();
  assert.deepEqual(clicks, ['vantrel://m?i=0', 'vantrel://m?i=1']);
  assert.equal(timers[0].cleared, true);

  // One the web view never answers holds the outbox no longer than its wait, and an answer
  // that comes after it changes nothing.
  assert.equal(timers[1].ms, 1000);
  timers[1].fn();
  assert.deepEqual(clicks.length, 3);
  asked[1][1]();
  assert.deepEqual(clicks.length, 3);
  asked[2][1]();
  assert.deepEqual(clicks, [0, 1, 2, 3].map((i) => `vantrel://m?i=${i}`));
  assert.equal(Vantrel.pending(), 0);
});

test('the fast path alone fails where the web view offers no handler', () => {
  for (const webkit of [undefined, { messageHandlers: {} }, { messageHandlers: { vantrel: {} } }]) {
    const { Vantrel, navigations } = load({ webkit });
    Vantrel.send('vantrel', 'close');
    assert.deepEqual(navigations, ['vantrel://close']);
    Vantrel.configure({ path: 'fast' });
    assert.throws(() => Vantrel.send('vantrel', 'close'), /no message handler/);
  }
});

test('a handler that goes away is a fallback, counted and said once; one never there is none', () => {
  const rows = [
    // [what, the handler at first, forced navigation before it went, fallbacks expected]
    ['handler gone', true, false, 3],
    ['never a handler', false, false, 0],
    ['gone while navigation is forced', true, true, 0],
  ];
  for (const [what, first, forced, expected] of rows) {
    const posted = [];
    const warned = [];
    const handlers = first ? { vantrel: { postMessage(text) { posted.push(text); } } } : {};
    const console = { warn(...args) { warned.push(args.join(' ')); }, log() { throw new Error('not a warning'); } };
    const channel = steppedChannel();
    const { Vantrel, navigations } = load({ webkit: { messageHandlers: handlers }, console, MessageChannel: channel.MessageChannel });
    Vantrel.send('vantrel', 'a');
    delete handlers.vantrel;
    if (forced) Vantrel.configure({ path: 'navigation' });
    for (const p of ['b', 'c', 'd']) Vantrel.send('vantrel', p);
    while (channel.turn());
    assert.deepEqual(posted, first ? ['vantrel://a'] : [], what);
    assert.deepEqual(navigations, (first ? [] : ['vantrel://a']).concat(['vantrel://b', 'vantrel://c', 'vantrel://d']), what);
    assert.equal(Vantrel.fallbacks(), expected, what);
    assert.equal(warned.length, expected ? 1 : 0, what);
    if (expected) assert.match(warned[0], /message handler "vantrel" is gone/, what);
  }
});

test('a request resolves with the answer and the page function still runs', async () => {
  const { timers, ...clock } = manualTimers();
  const { Vantrel, context } = load(clock);
  const seen = [];
  vm.runInContext("function finishPurchaseCallback(r) { seenByPage.push(r); return 'kept'; }", Object.assign(context, { seenByPage: seen }));
  const first = Vantrel.request('vantrel', 'purchase_finish', { id: 'GPA.1' }, 'finishPurchaseCallback');
  const second = Vantrel.request('vantrel', 'purchase_finish', { id: 'GPA.2' }, 'finishPurchaseCallback');
  const both = [];
  const off = Vantrel.on('finishPurchaseCallback', (...args) => both.push(args));
  // The app calls the global function, as its script does.
  assert.equal(vm.runInContext("finishPurchaseCallback('', 'x')", context), 'kept');
  assert.equal(vm.runInContext("finishPurchaseCallback('no transactionID')", context), 'kept');
  off();
  vm.runInContext("finishPurchaseCallback('late')", context);
  // Arrays of the page's own realm, copied to compare.
  assert.deepEqual(Array.from(await first), ['', 'x']);
  assert.deepEqual(Array.from(await second), ['no transactionID']);
  assert.deepEqual(both, [['', 'x'], ['no transactionID']]);
  assert.deepEqual(seen, ['', 'no transactionID', 'late']);
  // An answered request holds no timer.
  assert.deepEqual(timers.map((t) => [t.ms, t.cleared]), [[30000, true], [30000, true]]);
});

test('a request rejects after its bound, and the requests behind it are answered in order', async () => {
  const { timers, ...clock } = manualTimers();
  const posted = [];
  const { Vantrel, context } = load({ webkit: { messageHandlers: { vantrel: { postMessage: (text) => posted.push(text) } } }, ...clock });
  const call = (arg) => vm.runInContext(`finishPurchaseCallback(${JSON.stringify(arg)})`, context);
  const ask = (id, options) => Vantrel.request('vantrel', 'purchase_finish', { id }, 'finishPurchaseCallback', options);
  const settled = (promise) => promise.then((args) => Array.from(args), (error) => error.name + ': ' + error.message);

  const a = settled(ask('A'));
  const b = settled(ask('B', { timeoutMs: 50 }));
  const c = settled(ask('C'));
  assert.deepEqual(timers.map((t) => t.ms), [30000, 50, 30000]);
  // B waits no longer: the next answer is A's, the one after C's.
  timers[1].fn();
  call('for A');
  call('for C');
  assert.deepEqual(await Promise.all([a, b, c]), [
    ['for A'], 'TimeoutError: Vantrel: no finishPurchaseCallback within 50 ms for vantrel://purchase_finish', ['for C']]);
  // A bound that has passed once answered changes nothing.
  timers[0].fn();

  // The oldest timed out: its late answer goes to the next request, or to none.
  Vantrel.configure({ requestTimeoutMs: 5 });
  const d = settled(ask('D'));
  const e = settled(ask('E'));
  assert.deepEqual(timers.slice(3).map((t) => t.ms), [5, 5]);
  timers[3].fn();
  call('late for D');
  assert.deepEqual(await Promise.all([d, e]), [
    'TimeoutError: Vantrel: no finishPurchaseCallback within 5 ms for vantrel://purchase_finish', ['late for D']]);
  call('for nobody');
  const f = settled(ask('F', { timeoutMs: Infinity }));
  assert.equal(timers.length, 5, 'no bound, no timer');
  call('for F');
  assert.deepEqual(await f, ['for F']);
  assert.deepEqual(posted, ['A', 'B', 'C', 'D', 'E', 'F'].map((id) => `vantrel://purchase_finish?id=${id}`));
});

test('a bound is a number of milliseconds a timer can hold', async () => {
  const { timers, ...clock } = manualTimers();
  const { Vantrel, context } = load(clock);
  const PageRangeError = vm.runInContext('RangeError', context);
  for (const ms of [0, -1, NaN, '10', 2 ** 31, null]) {
    assert.throws(() => Vantrel.configure({ requestTimeoutMs: ms }), PageRangeError, String(ms));
    await assert.rejects(Vantrel.request('vantrel', 'purchase_pending', undefined, 'unfinishedPurchasesCallback', { timeoutMs: ms }),
      PageRangeError, String(ms));
  }
  assert.equal(Vantrel.configure().requestTimeoutMs, 30000);
  assert.equal(Vantrel.configure({ requestTimeoutMs: 2 ** 31 - 1 }).requestTimeoutMs, 2 ** 31 - 1);
  assert.equal(Vantrel.sent() + timers.length, 0, 'nothing sent, no timer');
});

test('texts the URI functions refuse and values that are absent', () => {
  const { Vantrel, context } = load();
  assert.equal(Vantrel.address('vantrel', 'popup_common', { desc: 'a\ud800b\udc00', n: 5, ok: true, none: null, gone: undefined }),
    'vantrel://popup_common?desc=a%EF%BF%BDb%EF%BF%BD&n=5&ok=true');
  for (const scheme of ['', '1abc', 'van trel', 'vantrel://x'])
    assert.throws(() => Vantrel.address(scheme, 'close'), context.TypeError);
  assert.throws(() => Vantrel.configure({ turns: 0 }), context.RangeError);
  assert.throws(() => Vantrel.configure({ path: 'timer' }), context.RangeError);
});
