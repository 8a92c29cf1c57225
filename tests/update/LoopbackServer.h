#pragma once
// A cpp-httplib server on 127.0.0.1 and a free port, listening on its own thread for the life of
// the object.

#include <httplib.h>

#include <stdexcept>
#include <string>
#include <thread>

class LoopbackServer {
  public:
    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() { Stop(); }

    httplib::Server& Routes() { return m_server; }

    // Starts listening; routes must be registered before.
    void Start() {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0) throw std::runtime_error("cannot bind a loopback port");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::yield();
    }

    void Stop() {
        if (!m_thread.joinable()) return;
        m_server.stop();
        m_thread.join();
    }

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

  private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};
