/*
 * Tests HttpClient against a loopback server with three routes: a 404 page, an empty body and a
 * body cut short. The fixture starts the server in SetUp and gives every test a temporary HOME for
 * download targets, and FailureOf turns an HttpClientException into its message so tests can
 * compare exact texts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "LoopbackServer.h"
#include "support/TempHome.h"
#include "update/HttpClient.h"

namespace {

const std::string kErrorPage = "<html><body><h1>404 Not Found</h1></body></html>";

// Declares a longer body than it sends, then drops the connection.
void SendCutBody(httplib::Response& response) {
    // The declared length is 1048576 bytes, but the provider returns false once 100000 bytes (ten
    // 10000-byte chunks) have gone out, ending the response early.
    response.set_content_provider(1 << 20, "application/octet-stream",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset >= 100000) return false;
                                      const std::string chunk(10000, 'x');
                                      return sink.write(chunk.data(), chunk.size());
                                  });
}

class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& routes = m_server.Routes();
        routes.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content(kErrorPage, "text/html");
        });
        routes.Get("/empty", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("", "text/plain");
        });
        routes.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
            SendCutBody(response);
        });
        m_server.Start();
    }

    std::string Url(const std::string& path) const { return m_server.BaseUrl() + path; }

    // The exception text of an operation, or nothing when it succeeded.
    static std::optional<std::string> FailureOf(const std::function<void()>& operation) {
        // Only HttpClientException is caught; any other exception escapes and fails the test.
        try {
            operation();
        } catch (const HttpClientException& error) {
            return std::string(error.what());
        }
        return std::nullopt;
    }

    TempHome m_home;
    LoopbackServer m_server;
};

}  // namespace

TEST_F(HttpClientTest, ErrorPagesAreBodiesLikeAnyOther) {
    // A 404 status is not treated as a failure: the error page is returned and written like any
    // other body.
    EXPECT_EQ(HttpClient().GetString(Url("/missing")), kErrorPage);
    EXPECT_EQ(HttpClient().GetString(Url("/empty")), "");
    HttpClient().DownloadFile(Url("/missing"), m_home / "page.html");
    EXPECT_EQ(ReadFileBytes(m_home / "page.html"), kErrorPage);
}

TEST_F(HttpClientTest, FailuresCarryTheirExactTexts) {
    // Starting and then stopping a server yields a port with nobody listening, so connecting there
    // fails.
    LoopbackServer closed;
    closed.Start();
    const std::string closedUrl = closed.BaseUrl() + "/version";
    closed.Stop();
    const std::string noFolder = m_home / "no/such/folder/file";
    struct Case {
        const char* name;
        std::function<void()> operation;
        std::string expected;
    };
    const Case cases[] = {
        {"nobody listens", [&] { HttpClient().GetString(closedUrl); },
         "Failed to open URL: " + closedUrl},
        {"download, nobody listens", [&] { HttpClient().DownloadFile(closedUrl, m_home / "x"); },
         "Failed to open URL: " + closedUrl},
        {"not an HTTP URL", [] { HttpClient().GetString("file:///etc/hostname"); },
         "Failed to open URL: file:///etc/hostname"},
        {"folder missing", [&] { HttpClient().DownloadFile(Url("/missing"), noFolder); },
         "Failed to open file: " + noFolder},
        {"empty body", [&] { HttpClient().DownloadFile(Url("/empty"), m_home / "empty"); },
         "The downloaded file is empty(0KB)"},
    };
    // SCOPED_TRACE labels any mismatch with the case's name.
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(FailureOf(each.operation), each.expected);
    }
    // Failed opens leave no file behind, while the empty-body case creates an empty file and still
    // throws.
    EXPECT_FALSE(std::filesystem::exists(m_home / "x"));
    EXPECT_FALSE(std::filesystem::exists(noFolder));
    EXPECT_EQ(ReadFileBytes(m_home / "empty"), "");
}

TEST_F(HttpClientTest, ConnectionCutMidwayIsNeverAComplete) {
    const auto download = FailureOf([&] { HttpClient().DownloadFile(Url("/cut"), m_home / "f"); });
    ASSERT_TRUE(download.has_value());
    // rfind with position 0 returns 0 only when the message starts with the prefix.
    EXPECT_EQ(download->rfind("Download interrupted: ", 0), 0u) << *download;
    const auto text = FailureOf([&] { HttpClient().GetString(Url("/cut")); });
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->rfind("Download interrupted: ", 0), 0u) << *text;
}

// Both proxy variables point at a local port other than the server's; receiving the page body
// shows the client connected directly.
TEST_F(HttpClientTest, ProxySettingsOfTheEnvironmentAreIgnored) {
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    const std::string body = HttpClient().GetString(Url("/missing"));
    ::unsetenv("http_proxy");
    ::unsetenv("ALL_PROXY");
    EXPECT_EQ(body, kErrorPage);
}
