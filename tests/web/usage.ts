// Typed uses of the page library; tsc --noEmit --strict checks them, and each wrong use
// marked below as an expected error must stay one.
/// <reference path="../../web/vantrel-bridge.d.ts" />

const text: string = Vantrel.send('vantrel', 'purchase', { productid: 'coin_1', ticket: 77 });
Vantrel.send('vantrel', 'close');
Vantrel.send('vantrel', 'logout', { close: undefined });
const again: string = Vantrel.sendAddress(text);
const settings: Vantrel.Settings = Vantrel.configure({ path: 'navigation', turns: 2, perTurn: 4, requestTimeoutMs: 10000 });
Vantrel.configure({ onSend: (address: string, route: Vantrel.Route) => console.log(address, route) });
const off: () => void = Vantrel.on('adShowCallback', (unit: string, result?: string, impression?: string) => console.log(unit, result, impression));
off();
async function finish(id: string): Promise<string> {
  const [result] = await Vantrel.request('vantrel', 'purchase_finish', { id }, 'finishPurchaseCallback', { timeoutMs: 5000 });
  return result;
}
const counts: number = Vantrel.pending() + Vantrel.sent() + Vantrel.sent('fast') + Vantrel.fallbacks();
Vantrel.drained().then(() => console.log(text, again, settings, counts, finish));

// @ts-expect-error an argument value is a text, number or boolean
Vantrel.send('vantrel', 'purchase', { productid: { id: 'coin_1' } });
// @ts-expect-error the path is a text
Vantrel.send('vantrel', 42);
// @ts-expect-error an address is a text
Vantrel.sendAddress({ scheme: 'vantrel' });
// @ts-expect-error there is no such path
Vantrel.configure({ path: 'timer' });
// @ts-expect-error a request names the page function that answers
Vantrel.request('vantrel', 'purchase_finish', { id: '1' });
// @ts-expect-error the counters are numbers
const wrong: string = Vantrel.pending();
