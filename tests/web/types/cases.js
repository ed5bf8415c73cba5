// Lines a page may write against web/vantrel-bridge.d.ts, and lines it must not: each one is
// compiled on its own with tsc --strict. A line that must not compile names a text its error
// contains, so it fails for the reason given and not for another.
'use strict';

module.exports = [
  // Commands: known scheme, path and argument keys.
  { ok: "Vantrel.send('vantrel', 'purchase', { productid: 'coin_1', ticket: '77' });" },
  { ok: "const text: string = Vantrel.send('vantrel', 'purchase', { productid: 'coin_1', ticket: 77 });" },
  { ok: "Vantrel.send('vantrel', 'purchase_pending', {});" },
  { ok: "Vantrel.send('vantrel', 'purchase_pending');" },
  { ok: "Vantrel.send('applogin', 'req_login', { type: 'guest', restart: 1 });" },
  { ok: "Vantrel.send('vantrel', 'ad_load_v2', { id: 'unit-1', type: '1' });" },
  { ok: "declare const unit: string; Vantrel.send('vantrel', 'ad_isloaded', { id: unit, type: 2 });" },
  { ok: "Vantrel.send('logevent', 'log_firebase', { key: 'level_up', params: '' });" },
  { ok: "Vantrel.send('vantrel', 'logout');" },
  { ok: "Vantrel.send('vantrel', 'appsflyer', { event: 'buy', item: 'coin', price: 5 });", why: 'a command that takes any other key' },
  { ok: "declare const quit: boolean; Vantrel.send('vantrel', 'logout', { close: quit ? 1 : undefined });" },
  { fail: "Vantrel.send('vantrel', 'logout', { close: 'yes' });", error: '"yes"', why: 'a 0/1 key takes 0 or 1' },
  { fail: "Vantrel.send('vantrel', 'purchse', { productid: 'coin_1', ticket: '77' });", error: '"purchse"', why: 'a misspelt path' },
  { fail: "Vantrel.send('vantrl', 'purchase', { productid: 'coin_1', ticket: '77' });", error: '"vantrl"', why: 'a misspelt scheme' },
  { fail: "Vantrel.send('vantrel', 'purchase', { product: 'coin_1', ticket: '77' });", error: "'product' does not exist", why: 'product for productid' },
  { fail: "Vantrel.send('vantrel', 'purchase', { productid: 'coin_1', ticket: '77', gift: true });", error: "'gift' does not exist", why: 'a key the command does not take' },
  { fail: "Vantrel.send('vantrel', 'purchase', { ticket: '77' });", error: "'productid' is missing", why: 'a key that must be there is missing' },
  { fail: "Vantrel.send('vantrel', 'purchase');", error: 'Expected 3 arguments', why: 'a command whose keys must be there, sent without arguments' },
  { fail: "Vantrel.send('vantrel', 'purchase', { productid: null, ticket: '77' });", error: "'null'", why: 'null leaves out a key that must be there' },
  { fail: "Vantrel.send('vantrel', 'purchase', { productid: { id: 'coin_1' }, ticket: '77' });", error: 'not assignable', why: 'a value is a text, number or boolean' },
  { fail: "Vantrel.send('vantrel', 'purchase_pending', { id: '1' });", error: "not assignable to type 'never'", why: 'a command without arguments takes no key' },
  { fail: "Vantrel.send('vantrel', 'ad_load_v2', { id: 'unit-1', type: 'rewarded' });", error: '"rewarded"', why: 'a value outside the enum' },
  { fail: "Vantrel.send('applogin', 'purchase', { productid: 'coin_1', ticket: '77' });", error: '"purchase"', why: 'a path of another scheme' },
  { fail: "Vantrel.send('vantrel', 42);", error: '42', why: 'the path is a text' },

  // Requests: a reply among the command's, resolving with its arguments.
  { ok: "async function f(): Promise<string> { const [result] = await Vantrel.request('vantrel', 'purchase_finish', { id: 'GPA.1' }, 'finishPurchaseCallback'); return result; }" },
  { ok: "async function f(): Promise<'true' | 'false'> { const [ready] = await Vantrel.request('vantrel', 'purchase_req_ready', undefined, 'purchaseAppReady'); return ready; }" },
  { ok: "Vantrel.request('vantrel', 'purchase', { productid: 'coin_1', ticket: '77' }, 'puchaseCallbackFailed', { timeoutMs: 5000 });" },
  { ok: "async function f(): Promise<number | string> { const [loaded] = await Vantrel.request('vantrel', 'ad_isloaded', { id: 'unit-1', type: 1 }, 'adIsLoadedCallback'); return loaded; }" },
  { fail: "Vantrel.request('vantrel', 'purchase_finish', { id: 'GPA.1' }, 'finishPurchaseCalback');", error: '"finishPurchaseCalback"', why: 'a misspelt reply function' },
  { fail: "Vantrel.request('vantrel', 'purchase_finish', { id: 'GPA.1' }, 'purchaseAppReady');", error: '"purchaseAppReady"', why: 'a function that does not answer the command' },
  { fail: "Vantrel.request('vantrel', 'purchase_finish', undefined, 'finishPurchaseCallback');", error: 'undefined', why: 'a request leaves out keys that must be there' },
  { fail: "Vantrel.request('vantrel', 'close', undefined, 'finishPurchaseCallback');", error: "type 'never'", why: 'a command without replies has none to wait for' },
  { fail: "Vantrel.request('vantrel', 'purchase_finish', { id: '1' });", error: 'Expected', why: 'a request names the page function that answers' },
  { fail: "async function f() { const [a, b] = await Vantrel.request('vantrel', 'purchase_finish', { id: '1' }, 'finishPurchaseCallback'); return [a, b]; }", error: 'length', why: 'the reply has one argument' },
  { fail: "Vantrel.request('vantrel', 'purchase_pending', undefined, 'unfinishedPurchasesCallback', { timeoutMs: '5' });", error: 'not assignable', why: 'the bound is a number' },

  // Page functions: a function of the contract, its handler's arguments typed.
  { ok: "Vantrel.on('puchaseCallbackResult', (ticket: string, record: string) => console.log(ticket, atob(record)));" },
  { ok: "Vantrel.on('adIsLoadedCallback', (loaded) => console.log(loaded === 1));" },
  { ok: "Vantrel.on('adIsLoadedCallback', (loaded: string | number) => console.log(loaded));" },
  { ok: "Vantrel.on('purchaseAppReady', (ready: string) => console.log(ready));" },
  { ok: "const off: () => void = Vantrel.on('loginFailed', () => {}); off();" },
  { fail: "Vantrel.on('finishPurchaseCalback', () => {});", error: '"finishPurchaseCalback"', why: 'a misspelt page function' },
  { fail: "Vantrel.on('adIsLoadedCallback', (loaded: string) => console.log(loaded));", error: "'number' is not assignable to type 'string'", why: 'the app answers adIsLoadedCallback(1), a number' },
  { fail: "Vantrel.on('adIsLoadedCallback', (unit: string, loaded: string) => console.log(unit, loaded));", error: 'not assignable', why: 'adIsLoadedCallback has one argument' },
  { fail: "Vantrel.on('puchaseCallbackResult', (ticket: number) => console.log(ticket));", error: 'not assignable', why: 'page function arguments are texts' },
  { fail: "Vantrel.on('purchaseAppReady', (ready) => ready === 'True');", error: 'no overlap', why: 'readiness is lower case' },

  // What stays untyped: an address built elsewhere, and the address of any command.
  { ok: "Vantrel.sendAddress('vantrel://purchse?product=coin_1');" },
  { ok: "Vantrel.sendAddress(Vantrel.address('vantrel', 'any_path', { any: 1, gone: undefined }));" },
  { fail: "Vantrel.sendAddress({ scheme: 'vantrel' });", error: 'not assignable', why: 'an address is a text' },

  // Settings.
  { ok: "const s: Vantrel.Settings = Vantrel.configure({ requestTimeoutMs: 10000 }); console.log(s.requestTimeoutMs + 1);" },
  { fail: "Vantrel.configure({ requestTimeoutMs: '10s' });", error: 'not assignable', why: 'the bound is a number' },
];
