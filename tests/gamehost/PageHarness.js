// Runs the inline scripts of a served page against a minimal document and reports what the
// page did: node PageHarness.js PAGE.html QUERY ACTIONS.json BRIDGE.js
// BRIDGE.js is what the host served at "/vantrel-bridge.js", run where the page loads it.
// Actions: {"set": id, "prop": name, "to": value}, {"click": id}, {"change": id},
// {"call": function, "args": [...]}, {"read": id, "prop": name}.
'use strict';
const fs = require('fs');
const vm = require('vm');

const html = fs.readFileSync(process.argv[2], 'utf8');
const query = process.argv[3];
const actions = JSON.parse(fs.readFileSync(process.argv[4], 'utf8'));
const scripts = { '/vantrel-bridge.js': fs.readFileSync(process.argv[5], 'utf8') };

function element(id, value) {
  return {
    id, value, checked: false, textContent: '', hidden: false, children: [], listeners: {},
    addEventListener(type, fn) { (this.listeners[type] = this.listeners[type] || []).push(fn); },
    appendChild(child) { this.children.push(child); return child; },
    insertBefore(child) { this.children.unshift(child); return child; },
    get firstChild() { return this.children[0] || null; },
  };
}

// Only the elements the page declares exist, with their initial values.
const elements = {};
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
  elements[id[1]] = element(id[1], value);
}

const navigations = [];
// Channel messages wait until flush(), so a burst in one task shows whether it was paced.
const channelTurns = [];
class MessageChannel {
  constructor() {
    this.port1 = { onmessage: null, close() {} };
    this.port2 = { postMessage: (data) => channelTurns.push(() => this.port1.onmessage && this.port1.onmessage({ data })) };
  }
}
const context = vm.createContext({
  document: {
    getElementById: (id) => elements[id] || null,
    createElement: () => element('', ''),
  },
  location: {
    search: query,
    get href() { return 'http://127.0.0.1/' + query; },
    set href(url) { navigations.push(url); },
  },
  MessageChannel,
  console: { log() {} },
  atob, TextDecoder, Uint8Array, URLSearchParams, Date, JSON, String, Number, Object, Array,
});
context.window = context;

function flush() {
  while (channelTurns.length) channelTurns.shift()();
}

const reads = [];
try {
  const script = /<script(?: src="([^"]*)")?>([\s\S]*?)<\/script>/g;
  for (let m; (m = script.exec(html)) !== null;) {
    if (m[1] !== undefined && !(m[1] in scripts)) throw new Error('the page loads an unknown script ' + m[1]);
    vm.runInContext(m[1] !== undefined ? scripts[m[1]] : m[2], context, { filename: m[1] || 'page' });
  }
  flush();
  for (const action of actions) {
    if (action.set !== undefined) elements[action.set][action.prop] = action.to;
    else if (action.click !== undefined) (elements[action.click].listeners.click || []).forEach((fn) => fn());
    else if (action.change !== undefined) (elements[action.change].listeners.change || []).forEach((fn) => fn());
    else if (action.call !== undefined) context[action.call].apply(null, action.args);
    else if (action.read !== undefined) reads.push(elements[action.read][action.prop]);
    flush();
  }
} catch (error) {
  process.stdout.write(JSON.stringify({ error: String(error && error.stack || error) }));
  process.exit(1);
}
const log = elements.log ? elements.log.children.map((item) => item.textContent.replace(/^\S+\s+/, '')).reverse() : [];
process.stdout.write(JSON.stringify({ navigations, reads, log }));
