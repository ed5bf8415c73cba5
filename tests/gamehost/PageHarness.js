// Runs the scripts of a served page against a minimal document and reports what the page
// did: node PageHarness.js PAGE.html ADDRESS ACTIONS.json SCRIPTS.json
// ADDRESS is the page's own (its location). SCRIPTS.json maps each <script src> of the page to
// a file holding what the host served there.
// Actions: {"set": id, "prop": name, "to": value}, {"click": id}, {"change": id},
// {"call": function, "args": [...]}, {"read": id, "prop": name}, {"defined": function},
// {"answer": path, "status": n, "body": json}. An answer queues the server's reply to the next
// fetch of that path (query left out); a fetch with none queued fails as a network error, or,
// with PAGE_NETWORK=1, goes to the server on 127.0.0.1 that the address names.
// Answers before the first other action are queued before the page's scripts run.
// After each action every timer, channel turn and promise that follows from it has run.
'use strict';
const fs = require('fs');
const vm = require('vm');

const html = fs.readFileSync(process.argv[2], 'utf8');
const address = new URL(process.argv[3]);
const actions = JSON.parse(fs.readFileSync(process.argv[4], 'utf8'));
// A one-action list written as {action} in C++ can arrive as the action itself.
if (!Array.isArray(actions)) throw new Error('the actions are not a list: ' + JSON.stringify(actions));
const scriptFiles = JSON.parse(fs.readFileSync(process.argv[5], 'utf8'));

// Only the elements the page declares, or creates and gives an id, exist.
const elements = {};
function element(id, value) {
  const node = {
    value, checked: false, textContent: '', hidden: false, disabled: false, className: '', children: [], listeners: {},
    addEventListener(type, fn) { (this.listeners[type] = this.listeners[type] || []).push(fn); },
    appendChild(child) { this.children.push(child); return child; },
    insertBefore(child) { this.children.unshift(child); return child; },
    get firstChild() { return this.children[0] || null; },
  };
  let ownId = '';
  Object.defineProperty(node, 'id', {
    get() { return ownId; },
    set(to) { ownId = to; if (to) elements[to] = node; },
  });
  node.id = id;
  return node;
}
const tag = /<(input|select|[a-z0-9]+)\b([^>]*)>/gi;
for (let m; (m = tag.exec(html)) !== null;) {
  const id = /\bid="([^"]+)"/.exec(m[2]);
  if (!id) continue;
  let value = '';
  const attr = /\bvalue="([^"]*)"/.exec(m[2]);
  if (attr) value = attr[1];
  if (m[1].toLowerCase() === 'select') {
    const option = /<option value="([^"]*)"/.exec(html.slice(tag.lastIndex));
    if (option) value = option[1];
  }
  const node = element(id[1], value);
  node.hidden = /\bhidden\b/.test(m[2]);
}

// What reached the app and the server, in one order.
const navigations = [];
const fetches = [];
const trace = [];
const answers = {};
// Channel messages wait until the actions' turn is over, so a burst in one task shows
// whether it was paced.
const channelTurns = [];
const timers = [];
class MessageChannel {
  constructor() {
    this.port1 = { onmessage: null, close() {} };
    this.port2 = { postMessage: (data) => channelTurns.push(() => this.port1.onmessage && this.port1.onmessage({ data })) };
  }
}
// Fetches still on their way over the network; the actions' turn lasts until they are answered.
const inflight = new Set();
function networkFetch(url, init) {
  const target = new URL(url, address);
  if (target.hostname !== '127.0.0.1') return Promise.reject(new TypeError('fetch failed: not this machine'));
  const done = fetch(target, init).then((res) => res.text().then((text) => ({
    ok: res.ok,
    status: res.status,
    json: () => Promise.resolve().then(() => JSON.parse(text)),
  })));
  const settled = done.catch(() => {}).then(() => inflight.delete(settled));
  inflight.add(settled);
  return done;
}
function fakeFetch(url, init) {
  const path = String(url).split('?')[0];
  const seen = { method: (init && init.method) || 'GET', url: String(url) };
  if (init && init.body !== undefined) seen.body = JSON.parse(init.body);
  fetches.push(seen);
  trace.push('fetch ' + seen.method + ' ' + seen.url + (seen.body ? ' ' + JSON.stringify(seen.body) : ''));
  const queued = answers[path] || [];
  if (!queued.length && process.env.PAGE_NETWORK === '1') return networkFetch(url, init);
  if (!queued.length) return Promise.reject(new TypeError('fetch failed'));
  const answer = queued.shift();
  const status = answer.status || 200;
  return Promise.resolve({
    ok: status >= 200 && status < 300,
    status,
    json: () => Promise.resolve(JSON.parse(JSON.stringify(answer.body === undefined ? {} : answer.body))),
  });
}
const context = vm.createContext({
  document: {
    getElementById: (id) => elements[id] || null,
    createElement: () => element('', ''),
  },
  location: {
    search: address.search,
    origin: address.origin,
    pathname: address.pathname,
    get href() { return address.href; },
    set href(url) { navigations.push(url); trace.push('nav ' + url); },
  },
  MessageChannel,
  fetch: fakeFetch,
  setTimeout: (fn, ms) => { timers.push({ fn, at: ms || 0 }); return timers.length; },
  clearTimeout() {},
  console: { log() {} },
  atob, btoa, TextDecoder, TextEncoder, Uint8Array, URLSearchParams, Date, JSON, String, Number, Object, Array, Promise,
});
context.window = context;
context.globalThis = context;
if (process.env.PAGE_RANDOM !== undefined) vm.runInContext('Math.random = function () { return ' + Number(process.env.PAGE_RANDOM) + '; };', context);

async function settle() {
  for (;;) {
    await new Promise((resolve) => setImmediate(resolve));
    if (channelTurns.length) channelTurns.shift()();
    else if (timers.length) timers.shift().fn();
    else if (inflight.size) await Promise.race(inflight);
    else return;
  }
}

function queueAnswer(action) {
  (answers[action.answer] = answers[action.answer] || []).push(action);
}

async function main() {
  const reads = [];
  let at = 0;
  while (at < actions.length && actions[at].answer !== undefined) queueAnswer(actions[at++]);
  const script = /<script(?: src="([^"]*)")?>([\s\S]*?)<\/script>/g;
  for (let m; (m = script.exec(html)) !== null;) {
    if (m[1] !== undefined && !(m[1] in scriptFiles)) throw new Error('the page loads an unknown script ' + m[1]);
    const text = m[1] !== undefined ? fs.readFileSync(scriptFiles[m[1]], 'utf8') : m[2];
    vm.runInContext(text, context, { filename: m[1] || 'page' });
  }
  await settle();
  for (; at < actions.length; ++at) {
    const action = actions[at];
    if (action.answer !== undefined) queueAnswer(action);
    else if (action.set !== undefined) elements[action.set][action.prop] = action.to;
    else if (action.click !== undefined) (elements[action.click].listeners.click || []).forEach((fn) => fn());
    else if (action.change !== undefined) (elements[action.change].listeners.change || []).forEach((fn) => fn());
    else if (action.call !== undefined) context[action.call].apply(null, action.args);
    else if (action.read !== undefined) reads.push(elements[action.read] ? elements[action.read][action.prop] : null);
    else if (action.defined !== undefined) reads.push(typeof context[action.defined] === 'function');
    await settle();
  }
  const log = elements.log ? elements.log.children.map((item) => item.textContent.replace(/^\S+\s+/, '')).reverse() : [];
  return { navigations, fetches, trace, reads, log };
}

main().then((result) => process.stdout.write(JSON.stringify(result)), (error) => {
  process.stdout.write(JSON.stringify({ error: String(error && error.stack || error) }));
  process.exit(1);
});
