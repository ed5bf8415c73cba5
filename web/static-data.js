// What the pages take from the static data the app downloaded, fetched again from the page's
// own site ("/static.json"): which game site the page is on, the game server's address, the
// products on sale with their coins, and the advert units. Rows are read as the app reads them,
// so the page offers only what the app keeps.
'use strict';
var StaticData = (function () {
  function rows(data, section) {
    var part = data && typeof data === 'object' ? data[section] : null;
    return part && typeof part === 'object' && Array.isArray(part.data) ? part.data : [];
  }
  function text(row, field) {
    return row && typeof row === 'object' && typeof row[field] === 'string' ? row[field] : '';
  }

  // key -> value of the "systems" rows
  function systems(data) {
    var keys = {};
    rows(data, 'systems').forEach(function (row) {
      if (text(row, 'key')) keys[text(row, 'key')] = text(row, 'value');
    });
    return keys;
  }

  // "live" or "review": the site whose address the page's address starts with (the longer
  // one where both do, since the demo's review site lies under the live one); "" for neither.
  function site(data, href) {
    var keys = systems(data);
    var best = '';
    var length = -1;
    [['live', keys.native_app_url_live], ['review', keys.native_app_url_review]].forEach(function (entry) {
      var base = (entry[1] || '').replace(/\/+$/, '');
      if (!base || href.indexOf(base) !== 0 || base.length <= length) return;
      var next = href.charAt(base.length);
      if (next === '' || next === '/' || next === '?' || next === '#') {
        best = entry[0];
        length = base.length;
      }
    });
    return best;
  }

  // The game server's base address: "game_api_url" of "systems" when it is an http(s) address,
  // else "" (the page's own site).
  function gameServer(data) {
    var url = systems(data).game_api_url || '';
    return /^https?:\/\/[^\s]+$/i.test(url) ? url.replace(/\/+$/, '') : '';
  }

  // {products: ids on sale, offSale: the other ids, coins: id -> coins, units: [{id, name, type}]}
  // Units are the enabled rows the app keeps (a whole id above 100) with an Android unit id;
  // type "1" is rewarded, "2" anything else.
  function choices(data) {
    var result = { products: [], offSale: [], coins: {}, units: [] };
    rows(data, 'payment_market').forEach(function (row) {
      var id = text(row, 'id');
      if (!id) return;
      (text(row, 'live') === 'ON' ? result.products : result.offSale).push(id);
      if (text(row, 'coins')) result.coins[id] = text(row, 'coins');
    });
    rows(data, 'ads').forEach(function (row) {
      var id = text(row, 'id');
      var unit = text(row, 'placement_id_aos');
      if (!/^[0-9]+$/.test(id) || Number(id) <= 100 || Number(id) > 2147483647) return;
      if (text(row, 'enabled') !== '1' || !unit) return;
      result.units.push({ id: unit, name: text(row, 'name_key'), type: text(row, 'type') === '1' ? '1' : '2' });
    });
    return result;
  }

  // -> a promise of the document; rejects when it cannot be fetched or is not a JSON object.
  function load() {
    return fetch('/static.json').then(function (res) {
      if (!res.ok) throw new Error('static data: status ' + res.status);
      return res.json();
    }).then(function (data) {
      if (!data || typeof data !== 'object' || Array.isArray(data)) throw new Error('static data: not an object');
      return data;
    });
  }

  return { load: load, systems: systems, site: site, gameServer: gameServer, choices: choices };
})();
