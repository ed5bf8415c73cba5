#include "gamehost/PageText.hpp"
#include "gamehost/Pages.hpp"

namespace gamehost {

std::string loginPage(Site site, std::string_view rawQuery)
{
    using namespace pageparts;
    std::string html = head("Vantrel login");
    html += R"HTML(<body>
<h1>Vantrel</h1>
<p class="site">Login page, )HTML" + siteName(site) + R"HTML( site</p>
<p id="error" class="error" hidden></p>
<section>
<h2>Sign in</h2>
<label><input type="checkbox" id="policy"> I accept the terms of service</label><br>
<button id="guest">Play as guest</button>
<button id="facebook">Continue with Facebook</button>
<button id="apple">Sign in with Apple</button><br>
<label><input type="checkbox" id="restart"> start over after signing in</label>
</section>
<section>
<h2>Language</h2>
<select id="lang">
<option value="en">English</option>
<option value="ko">한국어</option>
<option value="ja">日本語</option>
<option value="zh-TW">繁體中文</option>
</select>
<button id="setLanguage">Set language</button>
</section>
<section>
<h2>Permissions</h2>
<p>Tracking: <span id="att">unknown</span>. Notifications: <span id="noti">unknown</span>.</p>
<button id="attStatus">Tracking status</button>
<button id="notiStatus">Notification status</button>
<button id="notiPrompt">Ask for notifications</button>
</section>
)HTML";
    html += pageTail(rawQuery, {}, {
        {"loginFailed", {}},
        {"appleATTStatus", {}},
        {"appleDeviceNotificationPermissionStatus", {}},
        {"notificationPermissionChangedCallback", {}},
    });
    html += R"JS(<script>
after.loginFailed = function (error) {
  var banner = byId('error');
  banner.textContent = 'Sign-in failed: ' + error;
  banner.hidden = false;
};
after.appleATTStatus = function (status) { byId('att').textContent = status === '1' ? 'allowed' : status; };
after.appleDeviceNotificationPermissionStatus = function (name) { byId('noti').textContent = name; };
after.notificationPermissionChangedCallback = function (name) { byId('noti').textContent = name + ' (answered)'; };

function signIn(type) {
  byId('error').hidden = true;
  Vantrel.send('applogin', 'req_login', { type: type, restart: byId('restart').checked ? '1' : '0' });
}
byId('policy').checked = new URLSearchParams(window.location.search).get('existUser') === '1';
byId('policy').addEventListener('change', function () {
  if (byId('policy').checked) Vantrel.send('applogin', 'policy_confirm', {});
});
['guest', 'facebook', 'apple'].forEach(function (type) {
  byId(type).addEventListener('click', function () {
    if (!byId('policy').checked) {
      byId('error').textContent = 'Please accept the terms of service first.';
      byId('error').hidden = false;
      return;
    }
    signIn(type);
  });
});
byId('setLanguage').addEventListener('click', function () { Vantrel.send('applogin', 'setLanguage', { lang: byId('lang').value }); });
byId('attStatus').addEventListener('click', function () { Vantrel.send('applogin', 'att_status', {}); });
byId('notiStatus').addEventListener('click', function () { Vantrel.send('applogin', 'appleDeviceNotificationPermissionStatus', {}); });
byId('notiPrompt').addEventListener('click', function () { Vantrel.send('applogin', 'PromptForPushNotifications', {}); });
(function () {
  var language = new URLSearchParams(window.location.search).get('language');
  if (language) byId('lang').value = language;
})();
</script>
</body>
</html>
)JS";
    return html;
}

} // namespace gamehost
