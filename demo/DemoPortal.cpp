/*
 * Plays the portal server for the demo and the tests. The constructor settles the options and
 * socket settings and registers every route. Start serves on a thread of its own, while Run serves
 * on the caller's thread. The handlers record launches, logins, page loads and connection checks
 * under m_mutex, and the getters return copies of those records. A launch is accepted when
 * DemoIdentifyNo, run over the query values, reproduces the IdentifyNo that DemoLaunchUrl put in
 * the URL. The update routes are registered only when UpdateRoutes.h is available at build time.
 */
#include "DemoPortal.h"

#include <openssl/evp.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "util/BuildSettings.h"
#include "util/Encoding.h"
#include "util/TextCodec.h"

#if __has_include("UpdateRoutes.h")
#include "UpdateRoutes.h"
// Defined only when the header exists; AddRoutes checks it before registering the update
// endpoints.
#define MORVANE_DEMO_HAS_UPDATE_ROUTES 1
#endif

namespace {

constexpr char kPagePath[] = "/Tovix/Tovix";

// Replaces the five characters that are special in HTML text and attribute values. Every other
// byte, UTF-8 sequences included, is copied unchanged, so "a<b" becomes "a&lt;b".
std::string HtmlEscape(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped.push_back(c);
        }
    }
    return escaped;
}

// The reason is escaped before it goes into the paragraph; the heading carries the id launchError.
std::string RefusalPage(const std::string& reason) {
    return "<!DOCTYPE html><html lang=\"zh-Hant\"><head><meta charset=\"utf-8\">"
           "<title>Tovix 驗證失敗</title></head><body style=\"font-family:sans-serif\">"
           "<h1 id=\"launchError\" style=\"color:#b00020\">IdentifyNo 驗證失敗</h1><p>" +
           HtmlEscape(reason) + "</p></body></html>";
}

}  // namespace

std::string DemoIdentifyNo(const std::string& businessNo, const std::string& apiVersion,
                           const std::string& hashKeyNo, const std::string& verifyNo,
                           const std::string& memberNo, const std::string& raFunc) {
    // An unknown key number gives an empty key and so an empty code, which the launch route always
    // rejects.
    const std::string& hashKey = BuildSettings::HashKey(hashKeyNo);
    if (hashKey.empty()) return {};
    // The fields are joined with no separators before the UTF-16 conversion.
    const std::u16string text =
        Utf8ToUtf16Le(businessNo + apiVersion + hashKeyNo + verifyNo + memberNo + raFunc + hashKey);
    std::string bytes;
    // Each unit is written low byte first, so 'A' (0x0041) becomes the bytes 0x41, 0x00.
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    std::uint8_t digest[32] = {};
    unsigned int length = 0;
    // EVP_Digest returns 1 on success; any other result gives an empty code.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    return HexUpper(digest);
}

std::string DemoLaunchUrl(const std::string& verifyNo) {
    // The URL below carries these same fixed values (ApiVersion 1.0, HashKeyNo 2, empty MemberNo,
    // RAFunc TovixPFX), so the launch route recomputes exactly this code.
    const std::string identifyNo =
        DemoIdentifyNo(BuildSettings::BusinessNumber, "1.0", "2", verifyNo, "", "TovixPFX");
    return BuildSettings::PortalBaseUrl +
           "/Tovix?openerOrigin=&BusinessNo=" + BuildSettings::BusinessNumber +
           "&ApiVersion=1.0&HashKeyNo=2&VerifyNo=" + verifyNo +
           "&ReturnParams=&MemberNo=&RAFunc=TovixPFX&IdentifyNo=" + identifyNo;
}

DemoPortal::DemoPortal(DemoPortalOptions options) : m_options(std::move(options)) {
    // An empty folder falls back to the pages folder fixed at build time.
    if (m_options.pagesFolder.empty()) m_options.pagesFolder = MORVANE_DEMO_PAGES_DIR;
    // No SO_REUSEPORT: a second portal on the same port must fail to bind rather than take
    // half of the connections.
    m_server.set_socket_options([](socket_t sock) {
        int yes = 1;
        // SO_REUSEADDR lets a restarted portal bind while connections from the previous run still
        // linger in TIME_WAIT.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    AddRoutes();
}

// Stop joins a thread that Start left running; destroying a joinable std::thread would call
// std::terminate.
DemoPortal::~DemoPortal() { Stop(); }

std::string DemoPortal::Page(const std::string& name) const {
    // A missing page yields an empty string, which is then served as an empty body.
    std::ifstream file(m_options.pagesFolder + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void DemoPortal::AddRoutes() {
    m_server.Get(kPagePath, [this](const httplib::Request& request, httplib::Response& response) {
        // no-store keeps the browser from answering a repeated launch out of its cache without
        // asking the server.
        response.set_header("Cache-Control", "no-store");
        // A connection check is counted and answered before any launch validation takes place.
        if (request.get_param_value("DurozUVCheckConnection") == "true") {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_connectionChecks;
            response.set_content("OK", "text/plain");
            return;
        }
        const auto param = [&request](const char* key) { return request.get_param_value(key); };
        Launch launch{param("VerifyNo"), param("IdentifyNo"), false};
        const std::string expected =
            DemoIdentifyNo(param("BusinessNo"), param("ApiVersion"), param("HashKeyNo"),
                           launch.verifyNo, param("MemberNo"), param("RAFunc"));
        // All four conditions must hold. With a matching code, a VerifyNo of "123456789" is
        // accepted but "12345678" is refused.
        launch.accepted = !expected.empty() && expected == launch.identifyNo &&
                          param("BusinessNo") == BuildSettings::BusinessNumber &&
                          launch.verifyNo.size() == 9;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Every launch is recorded in arrival order, refused ones included.
            m_launches.push_back(launch);
        }
        if (!launch.accepted) {
            response.status = 403;
            response.set_content(RefusalPage("啟動參數的識別碼與伺服器計算結果不符，拒絕登入。"),
                                 "text/html; charset=utf-8");
            return;
        }
        response.set_content(Page("login.html"), "text/html; charset=utf-8");
    });
    m_server.Post(
        "/Tovix/Login", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // The credentials are recorded as sent and never checked; every login is
                // redirected.
                m_logins.push_back(
                    {request.get_param_value("userId"), request.get_param_value("userPwd")});
            }
            // Status 303 makes the browser follow up with a GET on the console.
            response.set_redirect("/Tovix/Console", 303);
        });
    m_server.Post("/Tovix/Loaded", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pageLoads.push_back(std::chrono::steady_clock::now());
        // Status 204 acknowledges the beacon with no body.
        response.status = 204;
    });
    m_server.Get("/Tovix/Console", [this](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(Page("console.html"), "text/html; charset=utf-8");
    });
#ifdef MORVANE_DEMO_HAS_UPDATE_ROUTES
    RegisterUpdateRoutes(m_server, m_options.updateFolder);
#endif
}

bool DemoPortal::Start() {
    // Binding apart from listening lets a bind failure come back to the caller as false.
    if (!m_server.bind_to_port(m_options.host.c_str(), m_options.port)) return false;
    // Set before the thread starts, so the wait below cannot end too early; the thread clears it
    // when listening returns, which also ends the wait if listening fails before the server runs.
    m_listening = true;
    m_thread = std::thread([this] {
        m_server.listen_after_bind();
        m_listening = false;
    });
    // Stop only takes effect once the server runs; wait for it so that an early Stop is not lost.
    while (m_listening && !m_server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Blocks until Stop is called. False means the host and port could not be bound. No thread is
// created here, so Stop only stops the server.
bool DemoPortal::Run() { return m_server.listen(m_options.host.c_str(), m_options.port); }

void DemoPortal::Stop() {
    m_server.stop();
    // The thread exists only after Start. joinable is false after the join, so the join happens at
    // most once.
    if (m_thread.joinable()) m_thread.join();
}

// Copies under the lock, so callers get a snapshot while the handlers keep appending.
std::vector<DemoPortal::Launch> DemoPortal::Launches() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_launches;
}

std::vector<DemoPortal::Login> DemoPortal::Logins() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logins;
}

std::vector<std::chrono::steady_clock::time_point> DemoPortal::PageLoads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pageLoads;
}

int DemoPortal::ConnectionChecks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connectionChecks;
}
