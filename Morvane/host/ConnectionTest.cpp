#include "host/ConnectionTest.h"

#include <chrono>
#include <thread>

#include "update/CurlDeleters.h"
#include "host/PortalLaunch.h"
#include "util/TextCodec.h"

namespace {

constexpr long kConnectTimeoutMs = 20000;
// A server that accepts the connection but never answers must not hold the window for ever.
constexpr long kTransferTimeoutMs = 60000;
constexpr auto kRetryBackOff = std::chrono::milliseconds(1000);
constexpr int kConnectRetries = 1;

// The body is never read: the first byte of it ends the transfer.
size_t DiscardBody(char*, size_t, size_t, void*) { return 0; }

// scheme://host[:port]/path?DurozUVCheckConnection=true, or empty when the URL cannot be split.
std::string CheckRequestUrl(const std::string& testUrl) {
    CurlUrl url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, testUrl.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                    CURLUE_OK) {
        return {};
    }
    curl_url_set(url.get(), CURLUPART_QUERY, "DurozUVCheckConnection=true", 0);
    curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return {};
    const CurlString owned(text);
    return owned.get();
}

// The server could not be reached at all: worth one more try. A server that was reached but
// did not answer in time is not tried again.
bool IsConnectFailure(CURL* curl, CURLcode code) {
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
        code == CURLE_COULDNT_RESOLVE_PROXY) {
        return true;
    }
    curl_off_t connectTime = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    return code == CURLE_OPERATION_TIMEDOUT && connectTime == 0;
}

// One attempt; the status code, or 0 when no answer came. Sets connectFailed when the server
// could not be reached at all (worth one more try).
long SendCheck(const std::string& requestUrl, bool& connectFailed) {
    connectFailed = false;
    CurlEasy curl(curl_easy_init());
    if (!curl) return 0;
    CurlList headers(curl_slist_append(
        nullptr, "Content-Type: application/x-www-form-urlencoded; charset: UTF-8"));
    curl_easy_setopt(curl.get(), CURLOPT_URL, requestUrl.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "morvane");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, kTransferTimeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &DiscardBody);
    const CURLcode result = curl_easy_perform(curl.get());
    if (result != CURLE_OK && result != CURLE_WRITE_ERROR) {
        connectFailed = IsConnectFailure(curl.get(), result);
        return 0;
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace

bool TestPortalConnection(const std::u16string& baseUrl) {
    const std::string testUrl = WideToAnsi(RemoveSpaces(baseUrl)) + "/Tovix";
    const std::string requestUrl = CheckRequestUrl(testUrl);
    if (requestUrl.empty()) return false;
    for (int attempt = 0;; ++attempt) {
        bool connectFailed = false;
        const long status = SendCheck(requestUrl, connectFailed);
        if (!connectFailed || attempt == kConnectRetries) return status == 200;
        std::this_thread::sleep_for(kRetryBackOff);
    }
}
