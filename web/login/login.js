// The login page: the sign-in choices and the policy confirmation as "applogin" commands.
'use strict';
var query = new URLSearchParams(location.search);

function showError(text) {
  byId('error').textContent = text;
  byId('error').hidden = false;
}
function loginFailed(error) { showError('Sign-in failed: ' + error); }
function appleATTStatus(status) { byId('att').textContent = status === '1' ? 'allowed' : status; }
function appleDeviceNotificationPermissionStatus(name) { byId('noti').textContent = name; }
function notificationPermissionChangedCallback(name) { byId('noti').textContent = name + ' (answered)'; }

function signIn(type) {
  if (!byId('policy').checked) {
    showError('Please accept the terms of service first.');
    return;
  }
  byId('error').hidden = true;
  Vantrel.send('applogin', 'req_login', { type: type, restart: byId('restart').checked ? '1' : '0' });
}

// A returning player has accepted the terms before. Sign in with Apple needs iOS 13.
byId('policy').checked = query.get('existUser') === '1';
byId('apple').hidden = query.get('ios13') !== '1';
byId('policy').addEventListener('change', function () {
  if (!byId('policy').checked) return;
  byId('error').hidden = true; // the terms reminder no longer applies
  Vantrel.send('applogin', 'policy_confirm', {});
});
['guest', 'facebook', 'apple'].forEach(function (type) {
  byId(type).addEventListener('click', function () {
    if (!byId(type).hidden) signIn(type);
  });
});
byId('setLanguage').addEventListener('click', function () { Vantrel.send('applogin', 'setLanguage', { lang: byId('lang').value }); });
byId('attStatus').addEventListener('click', function () { Vantrel.send('applogin', 'att_status', {}); });
byId('notiStatus').addEventListener('click', function () { Vantrel.send('applogin', 'appleDeviceNotificationPermissionStatus', {}); });
byId('notiPrompt').addEventListener('click', function () { Vantrel.send('applogin', 'PromptForPushNotifications', {}); });
byId('panelClose').addEventListener('click', function () { byId('panel').hidden = true; });
if (query.get('language')) byId('lang').value = query.get('language');
showQuery([]);
StaticData.load().then(function (data) {
  var site = StaticData.site(data, location.href);
  if (site) byId('site').textContent = 'Login page, ' + site + ' site';
}, function () { /* the label stays without the site */ });

watchPageFunctions([
  ['loginFailed'], ['appleATTStatus'], ['appleDeviceNotificationPermissionStatus'], ['notificationPermissionChangedCallback'],
]);
