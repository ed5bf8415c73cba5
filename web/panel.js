// The message panel both pages share: every command the page library sends and every page
// function the app calls, as they happen, newest first.
'use strict';
function byId(id) { return document.getElementById(id); }

// The app sends texts as Base64 of UTF-8.
function fromBase64(text) {
  if (!text) return '';
  try {
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch (e) {
    return '(not Base64)';
  }
}
function toBase64(text) {
  var bytes = new TextEncoder().encode(text);
  var binary = '';
  for (var i = 0; i < bytes.length; ++i) binary += String.fromCharCode(bytes[i]);
  return btoa(binary);
}

function logLine(text) {
  var item = document.createElement('li');
  item.textContent = new Date().toISOString().substring(11, 23) + '  ' + text;
  var log = byId('log');
  log.insertBefore(item, log.firstChild);
  if (window.console) console.log(text);
}

// The page's query as the app wrote it: split at "&" and then at the first "=", with values
// as received, since the app does not percent-encode them (Base64 keeps its "+").
function rawQuery() {
  return location.search.replace(/^\?/, '').split('&').filter(function (piece) { return piece !== ''; }).map(function (piece) {
    var eq = piece.indexOf('=');
    return eq < 0 ? [piece, ''] : [piece.substring(0, eq), piece.substring(eq + 1)];
  });
}

// Fills the panel's query table; the values of base64Keys are shown decoded beside them.
function showQuery(base64Keys) {
  var table = byId('query');
  function row(cells, tag) {
    var tr = document.createElement('tr');
    cells.forEach(function (text) {
      var cell = document.createElement(tag);
      cell.textContent = text;
      tr.appendChild(cell);
    });
    table.appendChild(tr);
  }
  row(['key', 'value', 'decoded'], 'th');
  rawQuery().forEach(function (pair) {
    row([pair[0], pair[1], base64Keys.indexOf(pair[0]) >= 0 && pair[1] ? fromBase64(pair[1]) : ''], 'td');
  });
}

Vantrel.configure({ onSend: function (address, route) { logLine('sent ' + address + (route === 'fast' ? ' (handler)' : '')); } });

// functions: [name, [indexes of arguments that are Base64]]. Call it after the page has
// defined its own functions: Vantrel.on calls them first.
function watchPageFunctions(functions) {
  functions.forEach(function (entry) {
    var name = entry[0];
    var base64 = entry[1] || [];
    Vantrel.on(name, function () {
      var args = arguments;
      var shown = Array.prototype.map.call(args, function (a) {
        return typeof a === 'string' ? "'" + a + "'" : String(a);
      }).join(', ');
      var line = 'called ' + name + '(' + shown + ')';
      base64.forEach(function (index) {
        if (index < args.length && args[index] !== '') line += '  [' + index + '] ' + fromBase64(args[index]);
      });
      logLine(line);
    });
  });
}

(function () {
  var toggle = byId('panelToggle');
  if (toggle) toggle.addEventListener('click', function () { byId('panel').hidden = !byId('panel').hidden; });
})();
