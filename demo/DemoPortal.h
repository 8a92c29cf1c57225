#pragma once
// The demo portal: plays the Tovix portal server on loopback for the demo command and the tests.
//   <base>/Tovix?DurozUVCheckConnection=true   the connection check (200)
//   <base>/Tovix?<launch query>                the launch: the identity code is recomputed with
//                                              the hash key of HashKeyNo; a match gives the login
//                                              page, a mismatch a visible refusal (403)
//   <base>/Login (POST userId, userPwd)        the login; goes on to the console
//   <base>/Console                             every bridge method with editable arguments
//   <base>/Loaded (POST)                       the login page's load beacon
// plus the update endpoints when the update routes are built in. <base> is "/Tovix".

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DemoPortalOptions {
    std::string host = "127.0.0.1";
    int port = 18443;
    std::string pagesFolder;   // the HTML pages; empty: the demo/pages folder of the sources
    std::string updateFolder;  // "version", "client", "client.sig" for the update endpoints
};

class DemoPortal {
  public:
    struct Launch {
        std::string verifyNo;
        std::string identifyNo;
        bool accepted = false;
    };
    struct Login {
        std::string userId;
        std::string userPwd;
    };

    explicit DemoPortal(DemoPortalOptions options);
    ~DemoPortal();
    DemoPortal(const DemoPortal&) = delete;
    DemoPortal& operator=(const DemoPortal&) = delete;

    // The server, for routes added before Start.
    httplib::Server& Server() { return m_server; }

    // Binds and serves on a thread of its own; false when the address cannot be bound.
    bool Start();
    // Serves on the calling thread until Stop (from a signal handler or another thread).
    bool Run();
    void Stop();

    std::vector<Launch> Launches() const;
    std::vector<Login> Logins() const;
    int ConnectionChecks() const;
    // When the login page reported that it had loaded, in order.
    std::vector<std::chrono::steady_clock::time_point> PageLoads() const;

  private:
    void AddRoutes();
    std::string Page(const std::string& name) const;

    DemoPortalOptions m_options;
    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_listening{false};
    mutable std::mutex m_mutex;
    std::vector<Launch> m_launches;
    std::vector<Login> m_logins;
    int m_connectionChecks = 0;
    std::vector<std::chrono::steady_clock::time_point> m_pageLoads;
};

// The identity code the portal expects: SHA-256 over the UTF-16LE bytes of businessNo +
// apiVersion + hashKeyNo + verifyNo + memberNo + raFunc + hashKey, 64 upper-case hex digits.
std::string DemoIdentifyNo(const std::string& businessNo, const std::string& apiVersion,
                           const std::string& hashKeyNo, const std::string& verifyNo,
                           const std::string& memberNo, const std::string& raFunc);

// The launch URL a client built with the demo settings opens for the verifyNo.
std::string DemoLaunchUrl(const std::string& verifyNo);
