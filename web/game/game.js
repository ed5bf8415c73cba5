// The demo slot game. Spins are the page's own and are not stored; coins bought or earned
// with adverts are credited by the game server, whose balance replaces the shown one at each
// answer. An advert's reward is the ad network's to give: it tells the server, and the page
// only waits for the server's balance. A purchase is finished with the store only after the server has credited it.
'use strict';
var query = new URLSearchParams(location.search);
var uid = query.get('uid') || '';
var balance = null;
var bet = 10;
var spinning = false;
var crediting = {}; // transaction ids whose credit is on its way
var advertUnit = ''; // the rewarded unit being loaded or shown
var rewardsSeen = 0; // the advert rewards the server had credited at its last answer
var REWARD_WAITS = 4; // balance requests after an advert, each answered at a reward or a few seconds
// What the static data offers; empty until it has come.
var choices = { products: [], offSale: [], coins: {}, units: [] };

var SYMBOLS = ['\u{1F352}', '\u{1F34B}', '\u{1F514}', '\u2B50', '7\uFE0F\u20E3', '\u{1F48E}'];
var THREE = [3, 5, 8, 10, 25, 50]; // three of a kind, times the bet, by symbol
var TWO_CHERRIES = 2;
var BETS = [10, 20, 50, 100, 500];

function setBalance(value) {
  balance = typeof value === 'number' ? value : Number(value);
  byId('balance').textContent = isFinite(balance) ? String(balance) : '?';
}
function note(id, text, isError) {
  byId(id).textContent = text;
  byId(id).className = 'note' + (isError ? ' error' : '');
}

// ---- The slot machine

function payout(reels) {
  if (reels[0] === reels[1] && reels[1] === reels[2]) return bet * THREE[reels[0]];
  var cherries = reels.filter(function (r) { return r === 0; }).length;
  return cherries === 2 ? bet * TWO_CHERRIES : 0;
}

function spin() {
  if (spinning) return;
  if (balance === null || !(balance >= bet)) {
    byId('result').textContent = 'Not enough coins: buy some or watch an advert';
    byId('result').className = 'result';
    return;
  }
  spinning = true;
  byId('spin').disabled = true;
  setBalance(balance - bet);
  var stops = [0, 1, 2].map(function () { return Math.floor(Math.random() * SYMBOLS.length); });
  byId('result').textContent = '';
  byId('result').className = 'result';
  [0, 1, 2].forEach(function (i) { byId('reel' + i).className = 'reel spinning'; });
  var ticks = 0;
  function tick() {
    ticks += 1;
    [0, 1, 2].forEach(function (i) {
      var reel = byId('reel' + i);
      // Each reel stops a little after the one before it.
      if (ticks >= 8 + i * 5) {
        reel.className = 'reel';
        reel.textContent = SYMBOLS[stops[i]];
      } else {
        reel.textContent = SYMBOLS[(stops[i] + ticks) % SYMBOLS.length];
      }
    });
    if (ticks < 18) {
      setTimeout(tick, 70);
      return;
    }
    var won = payout(stops);
    setBalance(balance + won);
    byId('result').textContent = won ? 'You win ' + won + '!' : 'No win, try again';
    byId('result').className = won ? 'result win' : 'result';
    spinning = false;
    byId('spin').disabled = false;
  }
  setTimeout(tick, 70);
}

function changeBet(step) {
  var at = BETS.indexOf(bet) + step;
  if (at < 0 || at >= BETS.length || spinning) return;
  bet = BETS[at];
  byId('bet').textContent = String(bet);
}

// ---- Purchases: ticket, store, credit on the server, and only then finish

function buy(product) {
  note('shopNote', 'Buying ' + product + '...');
  GameServer.ticket(uid, product).then(function (answer) {
    Vantrel.send('vantrel', 'purchase', { productid: product, ticket: answer.ticket });
  }).catch(function (error) {
    note('shopNote', 'No ticket for ' + product + ': ' + error.message, true);
  });
}

// receipt: the Base64 record as the app sends it with a purchase. A credit that fails leaves
// the purchase unfinished, so the app offers it again at the next start.
function credit(ticket, receipt, transactionId) {
  if (!transactionId) {
    note('shopNote', 'A purchase without a transaction id cannot be credited', true);
    return;
  }
  if (crediting[transactionId]) return;
  crediting[transactionId] = true;
  GameServer.credit(uid, ticket, receipt).then(function (answer) {
    if (answer.balance !== undefined) setBalance(answer.balance);
    note('shopNote', answer.credited ? 'Coins credited' : 'Already credited');
    Vantrel.send('vantrel', 'purchase_finish', { id: transactionId });
  }, function (error) {
    note('shopNote', 'Not credited, kept for later: ' + error.message, true);
  }).then(function () {
    delete crediting[transactionId];
  });
}

function storeReceipt(text) {
  try {
    var parsed = JSON.parse(text);
    return parsed && typeof parsed === 'object' ? parsed : {};
  } catch (e) {
    return {};
  }
}

function puchaseCallbackResult(ticket, receipt) {
  var record = storeReceipt(fromBase64(receipt));
  credit(ticket, receipt, storeReceipt(record.receipt).TransactionID);
}

function puchaseCallbackFailed(productId, reason) {
  note('shopNote', 'Purchase of ' + productId + ' failed: ' + reason, true);
}

function purchaseAppReady(ready) {
  var isReady = ready === 'true';
  note('store', isReady ? 'Store: ready' : 'Store: not available', !isReady);
  if (isReady) Vantrel.send('vantrel', 'purchase_pending', {});
}

// list: Base64 of [{"ticket", "productID", "receipt": the store's receipt text}]. Each is
// credited with the same record a fresh purchase brings.
function unfinishedPurchasesCallback(list) {
  if (!list) return;
  var items = storeReceipt('{"items":' + fromBase64(list) + '}').items;
  if (!Array.isArray(items)) return;
  items.forEach(function (item) {
    var inner = storeReceipt(item.receipt);
    var record = JSON.stringify({ store: inner.Store || 'GooglePlay', productID: item.productID, receipt: item.receipt });
    credit(item.ticket || '', toBase64(record), inner.TransactionID);
  });
}

function finishPurchaseCallback(result) {
  logLine(result === '' ? 'purchase finished' : 'purchase not finished: ' + result);
}

// ---- Adverts: load the rewarded one, show it, and wait for the server to be told of the reward

function rewardedUnit() {
  for (var i = 0; i < choices.units.length; ++i)
    if (choices.units[i].type === '1') return choices.units[i].id;
  return '';
}

function watchAdvert() {
  var unit = rewardedUnit();
  if (!unit) {
    note('moreNote', 'No rewarded advert in the static data', true);
    return;
  }
  advertUnit = unit;
  note('moreNote', 'Loading an advert...');
  Vantrel.send('vantrel', 'ad_load_v2', { id: unit, type: '1' });
}

function adLoadCallback(unit, code, message) {
  if (unit !== advertUnit) return;
  if (code === '0') {
    Vantrel.send('vantrel', 'ad_show_v2', { id: unit, type: '1' });
  } else {
    advertUnit = '';
    note('moreNote', 'No advert now: ' + message, true);
  }
}

function adShowCallback(unit, code, impression) {
  if (unit !== advertUnit) return;
  advertUnit = '';
  if (code !== '0' || !impression) {
    note('moreNote', 'The advert did not finish (' + code + ')', true);
    return;
  }
  note('moreNote', 'Watch the advert to the end for the reward');
  waitForReward(REWARD_WAITS);
}

// The ad network credits an advert watched to the end; one closed early earns nothing.
function waitForReward(waits) {
  var before = rewardsSeen;
  GameServer.balance(uid, before).then(function (answer) {
    setBalance(answer.balance);
    if (typeof answer.rewards === 'number') rewardsSeen = answer.rewards;
    if (rewardsSeen > before) note('moreNote', 'Reward credited');
    else if (waits > 1) waitForReward(waits - 1);
    else note('moreNote', 'No reward for that advert');
  }, function (error) {
    note('moreNote', 'No balance from the server: ' + error.message, true);
  });
}

// ---- The rest

function appShare(outcome) { note('moreNote', 'Share: ' + fromBase64(outcome)); }
// The review flow never says whether the player rated or chose "Not now", so no thanks.
function appReviewResult(error) { note('moreNote', error ? 'Review: ' + fromBase64(error) : 'Review closed'); }
function ReqArdoToWebMsg(key, value) {
  if (key === 'keydown' && value === '27') {
    if (!byId('panel').hidden) byId('panel').hidden = true;
    else logLine('back key: this page stays open');
  }
}

var deleteArmed = false;
function deleteAccount() {
  if (!deleteArmed) {
    deleteArmed = true;
    byId('deleteAccount').textContent = 'Tap again to delete for good';
    return;
  }
  Vantrel.send('vantrel', 'delete_account', {});
}

function buildShop() {
  var shop = byId('shop');
  if (!choices.products.length && !choices.offSale.length) note('shopNote', 'Nothing on sale in the static data');
  function row(id, onSale) {
    var item = document.createElement('li');
    var name = document.createElement('span');
    var coins = choices.coins && choices.coins[id];
    name.textContent = (coins ? coins + ' coins' : id) + (onSale ? '' : ' (not on sale)');
    name.className = onSale ? '' : 'off';
    item.appendChild(name);
    if (onSale) {
      var button = document.createElement('button');
      button.id = 'buy-' + id;
      button.className = 'primary';
      button.textContent = 'Buy';
      button.addEventListener('click', function () { buy(id); });
      item.appendChild(button);
    }
    shop.appendChild(item);
  }
  choices.products.forEach(function (id) { row(id, true); });
  choices.offSale.forEach(function (id) { row(id, false); });
}

function buildWins() {
  var table = byId('wins');
  function row(symbols, times) {
    var tr = document.createElement('tr');
    var a = document.createElement('td');
    var b = document.createElement('td');
    a.textContent = symbols;
    b.textContent = 'x' + times;
    tr.appendChild(a);
    tr.appendChild(b);
    table.appendChild(tr);
  }
  for (var i = SYMBOLS.length - 1; i >= 0; --i) row(SYMBOLS[i] + SYMBOLS[i] + SYMBOLS[i], THREE[i]);
  row(SYMBOLS[0] + SYMBOLS[0] + ' any', TWO_CHERRIES);
}

buildWins();
showQuery(['name', 'picture', 'launchurl']);
byId('watchAd').disabled = true; // until the static data names a rewarded unit
byId('spin').addEventListener('click', spin);
byId('betUp').addEventListener('click', function () { changeBet(1); });
byId('betDown').addEventListener('click', function () { changeBet(-1); });
byId('watchAd').addEventListener('click', watchAdvert);
byId('reminder').addEventListener('click', function () {
  Vantrel.send('vantrel', 'localnoti', {
    title: 'Your reels are waiting', msg: 'Come back for a spin!', time_sec: '3600', tag: 'reminder', reset: '1',
  });
  note('moreNote', 'Reminder set for an hour from now (if notifications are allowed)');
});
byId('share').addEventListener('click', function () {
  Vantrel.send('vantrel', 'share', {
    url: location.origin + '/', title: 'Vantrel Slots', description: 'Spin the reels with me!',
    image: location.origin + '/share.png',
  });
});
byId('review').addEventListener('click', function () { Vantrel.send('vantrel', 'app_review', {}); });
byId('logout').addEventListener('click', function () { Vantrel.send('vantrel', 'logout', {}); });
byId('deleteAccount').addEventListener('click', deleteAccount);
byId('panelClose').addEventListener('click', function () { byId('panel').hidden = true; });

watchPageFunctions([
  ['ReqArdoToWebMsg'], ['appleDeviceNotificationPermissionCallback'], ['setPicture'], ['loginFailed'],
  ['puchaseCallbackResult', [1]], ['puchaseCallbackFailed'], ['purchaseCallbackRestorePurchase'],
  ['unfinishedPurchasesCallback', [0]], ['finishPurchaseCallback'], ['purchaseAppReady'],
  ['adLoadCallback'], ['adShowCallback', [2]], ['adIsLoadedCallback'], ['adPreloadStateCallback', [0]],
  ['deeplinkResultCallback', [0]], ['deeplinkResultCallbackV2', [0, 1]], ['afDeeplinkResultCallback', [0]],
  ['appUpdateFriends', [0]], ['appShare', [0]], ['appShareForInvite', [0]], ['appReviewResult', [0]],
  ['accountLinkageLoginComplete'], ['appleATTStatus'], ['appleDeviceNotificationPermissionStatus'],
  ['notificationPermissionChangedCallback'],
]);

// At start: who signed in (so that the next launch signs them in silently), the store and,
// once it is ready, unfinished purchases; the static data, which gives the shop, the adverts
// and the game server's address; then the server's balance.
var staticData = StaticData.load();
GameServer.useAddress(staticData.then(StaticData.gameServer));
staticData.then(function (data) {
  var site = StaticData.site(data, location.href);
  byId('site').textContent = 'Game page' + (site ? ', ' + site + ' site' : '');
  choices = StaticData.choices(data);
  buildShop();
  byId('watchAd').disabled = !rewardedUnit();
}, function (error) {
  note('shopNote', 'No shop: ' + error.message, true);
});
if (uid) Vantrel.send('vantrel', 'user_info', { id: uid });
Vantrel.send('vantrel', 'purchase_req_ready', {});
if (uid) {
  GameServer.balance(uid).then(function (answer) {
    setBalance(answer.balance);
    if (typeof answer.rewards === 'number') rewardsSeen = answer.rewards;
  }, function (error) {
    byId('result').textContent = 'No balance from the server: ' + error.message;
  });
} else {
  byId('result').textContent = 'No player id in the address';
}
