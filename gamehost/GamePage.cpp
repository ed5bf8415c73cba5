#include "gamehost/PageText.hpp"
#include "gamehost/Pages.hpp"

#include <nlohmann/json.hpp>

namespace gamehost {
namespace {

std::string choicesJson(const PageChoices& choices)
{
    nlohmann::json units = nlohmann::json::array();
    for (const PageChoices::Unit& unit : choices.units)
        units.push_back({{"id", unit.id}, {"name", unit.nameKey}, {"type", unit.type}});
    nlohmann::json value = {{"products", choices.products}, {"units", units}};
    return scriptJson(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

std::string gamePage(Site site, std::string_view rawQuery, const PageChoices& choices)
{
    using namespace pageparts;
    std::string html = head("Vantrel game");
    html += R"HTML(<body>
<h1>Vantrel game page</h1>
<p class="site">Game page, )HTML" + siteName(site) + R"HTML( site</p>
<section>
<h2>Purchases</h2>
<input id="product" list="products" placeholder="product id"><datalist id="products"></datalist>
<input id="ticket" placeholder="ticket">
<button id="purchase">Buy</button><br>
<input id="transaction" placeholder="transaction id">
<button id="purchaseFinish">Finish purchase</button><br>
<button id="purchaseReady">Store ready?</button>
<button id="purchasePending">Unfinished purchases</button>
</section>
<section>
<h2>Adverts</h2>
<select id="knownUnits"><option value="">choose a placement</option></select><br>
<input id="unit" placeholder="unit id">
<select id="unitType"><option value="1">rewarded (1)</option><option value="2">interstitial (2)</option></select><br>
<button id="adLoad">Load</button>
<button id="adIsLoaded">Loaded?</button>
<button id="adShow">Show</button>
<button id="adPreload">Preload state</button>
</section>
<section>
<h2>App</h2>
<input id="popupText" value="Hello from the game page">
<button id="popup">Popup</button>
<button id="close">Close the app</button>
</section>
)HTML";
    // name, picture and launchurl arrive as Base64.
    html += pageTail(rawQuery, {"name", "picture", "launchurl"}, {
        {"ReqArdoToWebMsg", {}},
        {"appleDeviceNotificationPermissionCallback", {}},
        {"setPicture", {}},
        {"loginFailed", {}},
        {"puchaseCallbackResult", {1}},
        {"puchaseCallbackFailed", {}},
        {"purchaseCallbackRestorePurchase", {}},
        {"unfinishedPurchasesCallback", {0}},
        {"finishPurchaseCallback", {}},
        {"purchaseAppReady", {}},
        {"adLoadCallback", {}},
        {"adShowCallback", {2}},
        {"adIsLoadedCallback", {}},
        {"adPreloadStateCallback", {0}},
        {"deeplinkResultCallback", {0}},
        {"deeplinkResultCallbackV2", {0, 1}},
        {"afDeeplinkResultCallback", {0}},
        {"appUpdateFriends", {0}},
        {"appShare", {0}},
        {"appShareForInvite", {0}},
        {"appReviewResult", {0}},
        {"accountLinkageLoginComplete", {}},
        {"appleATTStatus", {}},
        {"appleDeviceNotificationPermissionStatus", {}},
        {"notificationPermissionChangedCallback", {}},
    });
    html += "<script>\nvar choices = " + choicesJson(choices) + ";\n</script>\n";
    html += R"JS(<script>
function newTicket() { byId('ticket').value = String(Date.now() % 1000000000); }

after.ReqArdoToWebMsg = function (key, value) {
  if (key === 'keydown' && value === '27') logLine('back key: this page stays open');
};
// The receipt record carries the store's receipt text, whose TransactionID finishes the purchase.
after.puchaseCallbackResult = function (ticket, receipt) {
  try {
    var record = JSON.parse(fromBase64(receipt));
    var storeReceipt = JSON.parse(record.receipt);
    if (storeReceipt.TransactionID) byId('transaction').value = storeReceipt.TransactionID;
  } catch (e) {
    logLine('receipt not readable: ' + e);
  }
  newTicket();
};
after.finishPurchaseCallback = function (result) {
  logLine(result === '' ? 'purchase finished' : 'purchase not finished: ' + result);
};

choices.products.forEach(function (id) {
  var option = document.createElement('option');
  option.value = id;
  byId('products').appendChild(option);
});
if (choices.products.length) byId('product').value = choices.products[0];
choices.units.forEach(function (unit, index) {
  var option = document.createElement('option');
  option.value = String(index);
  option.textContent = unit.name + ' (' + (unit.type === '1' ? 'rewarded' : 'interstitial') + ', ' + unit.id + ')';
  byId('knownUnits').appendChild(option);
});
function chooseUnit(index) {
  var unit = choices.units[index];
  if (!unit) return;
  byId('unit').value = unit.id;
  byId('unitType').value = unit.type;
}
byId('knownUnits').addEventListener('change', function () { chooseUnit(Number(byId('knownUnits').value)); });
(function () {
  for (var i = 0; i < choices.units.length; ++i) {
    if (choices.units[i].type === '1') { byId('knownUnits').value = String(i); chooseUnit(i); return; }
  }
})();
newTicket();

byId('purchase').addEventListener('click', function () {
  Vantrel.send('vantrel', 'purchase', { productid: byId('product').value, ticket: byId('ticket').value });
});
byId('purchaseFinish').addEventListener('click', function () {
  Vantrel.send('vantrel', 'purchase_finish', { id: byId('transaction').value });
});
byId('purchaseReady').addEventListener('click', function () { Vantrel.send('vantrel', 'purchase_req_ready', {}); });
byId('purchasePending').addEventListener('click', function () { Vantrel.send('vantrel', 'purchase_pending', {}); });
function unitArgs() { return { id: byId('unit').value, type: byId('unitType').value }; }
byId('adLoad').addEventListener('click', function () { Vantrel.send('vantrel', 'ad_load_v2', unitArgs()); });
byId('adIsLoaded').addEventListener('click', function () { Vantrel.send('vantrel', 'ad_isloaded', unitArgs()); });
byId('adShow').addEventListener('click', function () { Vantrel.send('vantrel', 'ad_show_v2', unitArgs()); });
byId('adPreload').addEventListener('click', function () { Vantrel.send('vantrel', 'ad_preload_state', {}); });
byId('popup').addEventListener('click', function () {
  Vantrel.send('vantrel', 'popup_common', { desc: byId('popupText').value, btn_ok: 'OK' });
});
byId('close').addEventListener('click', function () { Vantrel.send('vantrel', 'close', {}); });
</script>
</body>
</html>
)JS";
    return html;
}

} // namespace gamehost
