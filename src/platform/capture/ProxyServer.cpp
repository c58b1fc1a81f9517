/*
 * Runs the capture proxy's listener. start() creates the TLS object, a stop eventfd and a loopback
 * listening socket, then starts an accepting thread that gives each client connection its own
 * worker thread running a ProxyConnection over the shared m_context. The context's callbacks call
 * back into this object for the reporters and the allowed process list, so the object must outlive
 * every worker. stop() signals the eventfd, joins the accepting thread and then every worker, and
 * only after that frees the TLS state.
 */
#include "platform/capture/ProxyServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/capture/SocketStream.h"

namespace fl {

ProxyServer::ProxyServer(SendReporter reporter, ResponseReporter responseReporter)
    : m_reporter(std::move(reporter)), m_responseReporter(std::move(responseReporter)) {
    // The reporting flag is read on every send, so setReporting takes effect in the middle of a
    // connection. An empty reporter makes each report do nothing.
    m_context.reportSend = [this](int socket, std::string_view data, int flags, bool overTls) {
        if (m_reporting.load() && m_reporter) m_reporter(socket, data, flags, overTls);
    };
    m_context.reportResponse = [this](int socket, std::string_view head, bool overTls) {
        if (m_reporting.load() && m_responseReporter) m_responseReporter(socket, head, overTls);
    };
    // Returns a copy taken under the lock, so connection threads read a snapshot while
    // allowProcess may append at the same time.
    m_context.allowedRoots = [this] {
        std::lock_guard lock(m_allowedMutex);
        return m_allowed;
    };
}

// Stopping first means no worker still uses m_context or the reporters when the members are
// destroyed.
ProxyServer::~ProxyServer() { stop(); }

void ProxyServer::allowProcess(pid_t pid) {
    std::lock_guard lock(m_allowedMutex);
    m_allowed.push_back(pid);
}

int ProxyServer::start() {
    if (m_port > 0) return m_port;
    // A fresh key for every start: it lives in memory only and dies with the proxy.
    m_tls = TlsInterception::create();
    // Null when create() failed; connections then get no TLS object.
    m_context.tls = m_tls.get();
    // Every descriptor is close-on-exec: the browser is started from this process and must
    // not inherit the listening socket or a client's connection.
    m_stopFd.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    m_listenFd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still 0 from the zeroed address, so bind lets the kernel pick a free port, and
    // getsockname reads that port back into address.
    if (!m_stopFd || !m_listenFd ||
        ::bind(m_listenFd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd.get(), 64) != 0 ||
        ::getsockname(m_listenFd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Releases whatever descriptors were made so far and leaves m_port at -1, so a later
        // start() tries again from scratch.
        stop();
        return -1;
    }
    std::memcpy(&m_context.listenAddress, &address, sizeof address);
    m_context.stopFd = m_stopFd.get();
    m_port = ntohs(address.sin_port);
    m_context.listenPort = static_cast<std::uint16_t>(m_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return m_port;
}

void ProxyServer::stop() {
    if (m_stopFd) {
        // An eventfd stays readable while its counter is nonzero, and nothing here reads it back,
        // so the accepting loop and every wait that polls m_context.stopFd wake up and return.
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_stopFd.get(), &one, sizeof one);
    }
    if (m_acceptThread.joinable()) m_acceptThread.join();
    // Joins all workers, finished or not; they end because their waits also poll the stop
    // descriptor.
    reapFinished(true);
    m_listenFd.reset();
    m_stopFd.reset();
    m_port = -1;
    m_context.tls = nullptr;
    m_tls.reset();
}

void ProxyServer::reapFinished(bool all) {
    // Only the accepting thread touches m_workers, and stop() touches it only after that thread is
    // joined, so the list needs no lock.
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (all || (*it)->finished.load()) {
            (*it)->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void ProxyServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd.get(), POLLIN, 0}, {m_stopFd.get(), POLLIN, 0}};
        int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // The stop descriptor is checked before the listener, so a pending connection is dropped
        // once stop has been signalled.
        if (n < 0 || fds[1].revents) return;
        // Workers that ended since the last wake are joined here, so finished threads do not pile
        // up while the proxy runs.
        reapFinished(false);
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        UniqueFd fd(::accept4(m_listenFd.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                              SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
            // Out of descriptors and the like: wait a moment instead of spinning.
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                pollfd stop{m_stopFd.get(), POLLIN, 0};
                poll(&stop, 1, 100);
            }
            continue;
        }
        setNoDelay(fd.get());
        auto worker = std::make_unique<Worker>();
        Worker* raw = worker.get();
        // raw stays valid for the thread's whole life, because a Worker is erased only after its
        // thread is joined.
        raw->thread = std::thread([this, fd = std::move(fd), peer, raw]() mutable {
            {
                ProxyConnection connection(std::move(fd), peer, m_context);
                connection.run();
            }
            raw->finished.store(true);
        });
        m_workers.push_back(std::move(worker));
    }
}

}  // namespace fl
