#pragma once

// The capture proxy: an HTTP proxy on 127.0.0.1 at a free port that relays the hidden
// browser's requests and reports each upstream send while reporting is on. Only connections
// of the allowed processes and their descendants are served; every other connection gets a
// 403 answer and nothing is relayed for it.
//
// What is relayed, and what is refused:
// - absolute-form "http://" requests, rewritten to origin form (ProxyRequest), and CONNECT
//   tunnels to any host and port, as the browser would reach them directly; a tunnel that
//   starts with TLS is opened (TlsInterception) and its requests are relayed and reported
//   like plain ones, marked as sent inside TLS;
// - never: requests for the proxy itself (508, no relay loop), other schemes (501), user
//   information in the address, or a body whose length is ambiguous (400), heads over 64 KiB
//   (431). "Proxy-Authorization" is never passed on.
// - Idle client connections and quiet tunnels end after 5 minutes; a server gets 15 s to accept
//   a connection and 2 minutes to begin its answer.
//
// Threads: start() and stop() on the owner's thread; one accepting thread; one thread per
// client connection. The reporter runs on the connection threads, on several at once.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/capture/ProxyConnection.h"
#include "platform/capture/TlsInterception.h"
#include "profile/UniqueFd.h"

namespace fl {

class ProxyServer {
  public:
    using SendReporter =
        std::function<void(int socket, std::string_view data, int flags, bool overTls)>;
    using ResponseReporter = std::function<void(int socket, std::string_view head, bool overTls)>;

    explicit ProxyServer(SendReporter reporter, ResponseReporter responseReporter = {});
    ~ProxyServer();
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    // Makes the TLS key, listens and starts accepting. Returns the port, or -1. A started
    // proxy answers its port again. Without a TLS key (OpenSSL failing) tunnels stay closed.
    int start();
    // Ends every connection and joins every thread. Safe to call more than once.
    void stop();
    int port() const { return m_port; }
    // The hash of the key shown to the browser inside TLS (TlsInterception); empty before
    // start() or without TLS.
    std::string trustedKeyHash() const { return m_tls ? m_tls->trustedKeyHash() : std::string(); }

    void allowProcess(pid_t pid);
    // Reports are made only while on; sends before switching on pass unreported.
    void setReporting(bool on) { m_reporting.store(on); }

  private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void acceptLoop();
    void reapFinished(bool all);

    SendReporter m_reporter;
    ResponseReporter m_responseReporter;
    std::unique_ptr<TlsInterception> m_tls;
    std::atomic<bool> m_reporting{false};
    std::mutex m_allowedMutex;
    std::vector<pid_t> m_allowed;
    ProxyContext m_context;
    UniqueFd m_listenFd;
    UniqueFd m_stopFd;
    int m_port = -1;
    std::thread m_acceptThread;
    std::list<std::unique_ptr<Worker>> m_workers;  // accepting thread only, then stop()
};

}  // namespace fl
