// The game server's API, all of it here. Its address is the static data's "game_api_url"
// (StaticData.gameServer), so a game team can point the page at a server of its own; without
// one, the page's own site. Every call waits for that address.
// Answers are JSON; a status other than 2xx rejects with the server's "error" text.
'use strict';
var GameServer = (function () {
  var base = Promise.resolve(''); // the page's own site until told otherwise

  function call(method, path, body) {
    var init = { method: method, headers: {} };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    return base.then(function (address) { return fetch(address + path, init); }).then(function (res) {
      return res.json().catch(function () { return {}; }).then(function (data) {
        if (!res.ok) throw new Error(data && data.error ? data.error : 'status ' + res.status);
        return data;
      });
    });
  }

  return {
    // address: a base address ("" for the page's own site) or a promise of one; one that
    // rejects leaves the page's own site.
    useAddress: function (address) {
      base = Promise.resolve(address).catch(function () { return ''; });
    },
    // -> {balance, rewards: the advert rewards credited so far}. Given rewardsAfter, the server
    // answers once more than that many are credited, or after a few seconds without.
    balance: function (uid, rewardsAfter) {
      var path = '/api/balance?uid=' + encodeURIComponent(uid);
      if (rewardsAfter !== undefined) path += '&rewards_after=' + rewardsAfter;
      return call('GET', path);
    },
    // -> {ticket}, bound to this player and product
    ticket: function (uid, product) { return call('POST', '/api/ticket', { uid: uid, product: product }); },
    // receipt as the app gave it (Base64) -> {credited: true|false (already credited), balance}
    credit: function (uid, ticket, receipt) {
      return call('POST', '/api/credit', { uid: uid, ticket: ticket, receipt: receipt });
    },
  };
})();
