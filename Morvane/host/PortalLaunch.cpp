/*
 * Turns the build settings and the command-line words into URLs and scripts for the portal page.
 * Both the launch URL and the origin start from PortalBaseUrl with spaces removed. PortalOrigin
 * reduces that URL to scheme and authority, and AutoLoginScript and the page API compare the
 * page's origin against this value. EscapeForScript fits text inside a quoted JavaScript literal,
 * and AutoLoginScript expects its user and password to be escaped this way already.
 * TakeLaunchWords reads the first two blank-separated words and wipes the password's bytes both in
 * argv and in its own joined copy.
 */
#include "host/PortalLaunch.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "util/BuildSettings.h"
#include "util/TextCodec.h"

namespace {

// The cast to unsigned char keeps std::isspace defined for bytes above 127.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A half-open [begin, end) range of byte offsets.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool Empty() const { return begin == end; }
};

// The n-th (0-based) run of non-blank characters.
Span NthWord(const std::string& text, int n) {
    // Example: for "  ab cd" and n = 1, the first word is [2,4) and the second is [5,7). With
    // fewer than n+1 words the result is the empty span {0,0}, which substr turns into an empty
    // string.
    std::size_t position = 0;
    for (int index = 0;; ++index) {
        while (position < text.size() && IsBlank(text[position])) ++position;
        if (position == text.size()) return {};
        const std::size_t begin = position;
        while (position < text.size() && !IsBlank(text[position])) ++position;
        if (index == n) return {begin, position};
    }
}

// The page script of the auto-login; U and P come as its two arguments. The origin is placed in
// as a JSON-style string literal.
constexpr char16_t kAutoLoginBody[] =
    uR"js((function (U, P) {
  try {
    if (window.location.origin !== __ORIGIN__) return;
  } catch (e) { return; }
  if (window.__durozuvAutoLoginDone) return;
  var find = function (selector) { return document.querySelector(selector); };
  var notify = function (element) {
    try {
      element.dispatchEvent(new Event('input', { bubbles: true }));
      element.dispatchEvent(new Event('change', { bubbles: true }));
    } catch (e) {}
  };
  var startLoginPoll = function () {
    var ticks = 0;
    var timer = setInterval(function () {
      ticks++;
      if (window.__durozuvAutoLoginDone) { clearInterval(timer); return; }
      var button = find('#btnOK');
      if (button && typeof window.btnOKOnClick === 'function' && !button.disabled &&
          button.offsetParent !== null) {
        try { button.click(); } catch (e) {}
        window.__durozuvAutoLoginDone = true;
        clearInterval(timer);
        return;
      }
      if (ticks >= 61) clearInterval(timer);
    }, 100);
  };
  var fill = function () {
    var user = find('input[name="userId"], #userId, input[name="userid"], #userid');
    var password = find('input[name="userPwd"][type="password"], #userPwd, ' +
                        'input[name="password"], #password');
    if (!user) return false;
    user.focus();
    user.value = U;
    notify(user);
    if (P !== '' && password) {
      password.focus();
      password.value = P;
      notify(password);
    }
    if (U !== '' && P !== '') startLoginPoll();
    return true;
  };
  if (fill()) return;
  var retries = 0;
  var retry = setInterval(function () {
    retries++;
    if (fill() || retries >= 15) clearInterval(retry);
  }, 100);
})(')js";

// Pushes a duplicate history entry and pushes it again on every back navigation, so Back stays on
// the current page.
constexpr char16_t kHistoryPinning[] =
    uR"js((function () {
  try {
    window.history.pushState(null, null, window.location.href);
    window.onpopstate = function () {
      window.history.pushState(null, null, window.location.href);
    };
  } catch (e) {}
})();)js";

// Cancels F5 and Ctrl+R key presses in the document; reloads started any other way still go
// through.
constexpr char16_t kReloadGuard[] =
    uR"js((function () {
  try {
    document.addEventListener('keydown', function (event) {
      if (event.key === 'F5' || (event.ctrlKey && event.key === 'r')) event.preventDefault();
    });
  } catch (e) {}
})();)js";

}  // namespace

std::u16string RemoveSpaces(std::u16string_view text) {
    std::u16string result;
    result.reserve(text.size());
    for (const char16_t c : text) {
        if (c != u' ' && c != u'\u3000') result.push_back(c);
    }
    return result;
}

// Prefixes both quote kinds and the backslash with a backslash, and writes tab, newline and
// carriage return as escapes, so the text cannot end or split a quoted literal. For example, it's
// becomes it\'s.
std::u16string EscapeForScript(std::u16string_view text) {
    std::u16string result;
    result.reserve(text.size());
    for (const char16_t c : text) {
        switch (c) {
            case u'\t':
                result += u"\\t";
                break;
            case u'\n':
                result += u"\\n";
                break;
            case u'\r':
                result += u"\\r";
                break;
            case u'"':
            case u'\'':
            case u'\\':
                result.push_back(u'\\');
                result.push_back(c);
                break;
            default:
                result.push_back(c);
        }
    }
    return result;
}

std::string PortalOrigin() {
    const std::string base = WideToAnsi(RemoveSpaces(Wide(BuildSettings::PortalBaseUrl)));
    const auto schemeEnd = base.find("://");
    if (schemeEnd == std::string::npos) return {};
    std::string scheme = base.substr(0, schemeEnd);
    std::string authority = base.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const auto lower = [](std::string& text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    };
    lower(scheme);
    lower(authority);
    const std::string defaultPort = scheme == "https" ? ":443" : scheme == "http" ? ":80" : "";
    // The length check keeps an authority that is only ":443" from being cut to nothing.
    if (!defaultPort.empty() && authority.size() > defaultPort.size() &&
        authority.compare(authority.size() - defaultPort.size(), defaultPort.size(), defaultPort) ==
            0) {
        authority.resize(authority.size() - defaultPort.size());
    }
    return scheme + "://" + authority;
}

// Both numbers are appended as given, without URL encoding.
std::u16string BuildLaunchUrl(std::u16string_view verifyNo, std::u16string_view identifyNo) {
    std::u16string url = RemoveSpaces(Wide(BuildSettings::PortalBaseUrl));
    url += u"/Tovix?openerOrigin=&BusinessNo=";
    url += Wide(BuildSettings::BusinessNumber);
    url += u"&ApiVersion=";
    url += Wide(BuildSettings::ApiVersion);
    url += u"&HashKeyNo=2&VerifyNo=";
    url += verifyNo;
    url += u"&ReturnParams=&MemberNo=&RAFunc=";
    url += Wide(BuildSettings::FunctionName);
    url += u"&IdentifyNo=";
    url += identifyNo;
    return url;
}

std::u16string AutoLoginScript(std::u16string_view escapedUser,
                               std::u16string_view escapedPassword) {
    // The body ends in "})('", which opens the first argument's quote. The appends below close it,
    // add the password in its own quotes and end the call.
    std::u16string script = kAutoLoginBody;
    const std::u16string marker = u"__ORIGIN__";
    const std::u16string origin = u"'" + EscapeForScript(Wide(PortalOrigin())) + u"'";
    // The body holds exactly one marker, so a single replace is enough.
    script.replace(script.find(marker), marker.size(), origin);
    script += escapedUser;
    script += u"','";
    script += escapedPassword;
    script += u"');";
    return script;
}

const std::array<std::u16string, 2>& NavigationGuardScripts() {
    // The array is built on the first call and shared by every later one.
    static const std::array<std::u16string, 2> scripts{kHistoryPinning, kReloadGuard};
    return scripts;
}

// Joins argv[1..] with single spaces and records where each argument starts, so offsets in the
// joined text map back into argv. Example: "u1" and "pw1" join to "u1 pw1" with starts 0 and 3,
// and the password word is [3,6).
LaunchWords TakeLaunchWords(int argc, char** argv) {
    std::string joined;
    std::vector<std::size_t> starts;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) joined += ' ';
        starts.push_back(joined.size());
        joined += argv[i];
    }
    LaunchWords words;
    const Span user = NthWord(joined, 0);
    const Span password = NthWord(joined, 1);
    words.user = joined.substr(user.begin, user.end - user.begin);
    words.password = joined.substr(password.begin, password.end - password.begin);
    if (!password.Empty()) {
        for (int i = 1; i < argc; ++i) {
            const std::size_t begin = starts[i - 1];
            const std::size_t end = begin + std::strlen(argv[i]);
            // This is the overlap of the password span with this argument's span. In the example,
            // argv[2] overlaps on [3,6), and all three of its bytes are wiped in place.
            const std::size_t from = std::max(begin, password.begin);
            const std::size_t to = std::min(end, password.end);
            if (from < to) OPENSSL_cleanse(argv[i] + (from - begin), to - from);
        }
    }
    // The joined text held the password too; the returned words keep their own substr copies.
    OPENSSL_cleanse(joined.data(), joined.size());
    return words;
}
