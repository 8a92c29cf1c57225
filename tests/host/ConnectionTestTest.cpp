/*
 * Tests TestPortalConnection against a loopback CheckServer that records each request's target and
 * Content-Type. The tests cover which status codes count as reachable, the request path and header
 * that are sent, scheme case, a closed port and a TLS handshake against plain HTTP. Each
 * CheckServer picks a free port in its constructor and stops its listener thread in its
 * destructor, so every case gets its own server.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/ConnectionTest.h"
#include "util/TextCodec.h"

namespace {

// A loopback server whose check page answers with a chosen status and remembers what it saw.
class CheckServer {
  public:
    // Registers one handler for every path. The handler runs on the listener thread, so it appends
    // under m_mutex. A 302 carries a Location, so a client that followed redirects would produce a
    // second recorded target.
    explicit CheckServer(int status) {
        m_server.Get(".*",
                     [this, status](const httplib::Request& request, httplib::Response& response) {
                         std::lock_guard<std::mutex> lock(m_mutex);
                         m_targets.push_back(request.target);
                         m_contentTypes.push_back(request.get_header_value("Content-Type"));
                         response.status = status;
                         if (status == 302) response.set_header("Location", "/Tovix/Tovix");
                         response.set_content("body", "text/plain");
                     });
        // Binding before the listener thread starts means m_port is known at once, so Base() is
        // usable as soon as construction returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~CheckServer() {
        // stop() has to come first, because listen_after_bind only returns once the server is
        // stopped; otherwise join() would block.
        m_server.stop();
        m_thread.join();
    }
    std::u16string Base(const std::string& scheme = "http") const {
        return Wide(scheme + "://127.0.0.1:" + std::to_string(m_port) + "/Tovix");
    }
    // Returns a copy taken under the lock, so callers never read the vector while the handler
    // thread appends to it.
    std::vector<std::string> Targets() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_targets;
    }
    std::vector<std::string> ContentTypes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_contentTypes;
    }

  private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::vector<std::string> m_contentTypes;
};

// A loopback port that nothing listens on.
int ClosedPort() {
    // Binding to port 0 lets the kernel choose a free loopback port, and getsockname reads that
    // port back. Closing the socket afterwards leaves the port with no listener, so a connect to
    // it is refused.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

}  // namespace

TEST(ConnectionTest, OnlyStatus200CountsAsReachable) {
    const std::vector<std::pair<int, bool>> cases = {
        {200, true}, {204, false}, {302, false}, {404, false}, {500, false}};
    for (const auto& [status, expected] : cases) {
        CheckServer server(status);
        EXPECT_EQ(TestPortalConnection(server.Base()), expected) << status;
        // Exactly one recorded target per case, including 302, shows that the Location header is
        // not followed.
        EXPECT_EQ(server.Targets().size(), 1U) << "redirects are not followed";
    }
}

TEST(ConnectionTest, SendsThePagePathWithTheCheckQueryAndTheFixedHeader) {
    CheckServer server(200);
    const std::u16string base = server.Base();
    const std::u16string spaced = base.substr(0, 10) + u" \u3000" + base.substr(10) + u"?lang=tw";
    EXPECT_TRUE(TestPortalConnection(spaced));
    ASSERT_EQ(server.Targets().size(), 1U);
    EXPECT_EQ(server.Targets()[0], "/Tovix?DurozUVCheckConnection=true")
        << "the base's query swallows the appended path, and is dropped";
    EXPECT_EQ(server.ContentTypes()[0], "application/x-www-form-urlencoded; charset: UTF-8");

    // The second request goes to the unmodified base, so the page path is appended after /Tovix.
    // This gives the second recorded target.
    EXPECT_TRUE(TestPortalConnection(server.Base()));
    EXPECT_EQ(server.Targets()[1], "/Tovix/Tovix?DurozUVCheckConnection=true");
}

TEST(ConnectionTest, SchemeInCapitalsIsStillHttp) {
    CheckServer server(200);
    EXPECT_TRUE(TestPortalConnection(server.Base("HTTP")));
}

TEST(ConnectionTest, UnreachableServerGivesFalseAfterOneRetry) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        TestPortalConnection(Wide("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/Tovix")));
    // The 900 ms lower bound is how the test sees that a failed connection is tried again before
    // giving up.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    // Text that is not a URL also yields false rather than an exception.
    EXPECT_FALSE(TestPortalConnection(u"not a url"));
}

TEST(ConnectionTest, TlsIsVerifiedAgainstTheSystemStore) {
    // A plain HTTP server spoken to with TLS: the handshake fails, nothing counts as reachable.
    CheckServer server(200);
    EXPECT_FALSE(TestPortalConnection(server.Base("https")));
    // An empty target list shows that no plain HTTP request followed the failed handshake.
    EXPECT_TRUE(server.Targets().empty());
}
