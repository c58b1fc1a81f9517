/*
 * Listens on a free loopback port and relays each accepted connection to a loopback target port,
 * applying a fault to the bytes the target sends back. The constructor binds and starts the accept
 * thread. acceptLoop takes a copy of the current fault for each connection under the mutex and
 * starts a relay thread. Each relay registers its sockets in the shared set so the destructor can
 * shut them down. The destructor stops and joins the acceptor first, then shuts down open relay
 * sockets and joins the relays.
 */
#include "support/FaultProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace fl::test {
namespace {

using Clock = std::chrono::steady_clock;

// send may write fewer bytes than asked, so it loops. MSG_NOSIGNAL makes a write to a closed peer
// return an error instead of raising SIGPIPE.
bool sendAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// sockets holds every fd a relay has open and is guarded by mutex. relays only grows while the
// proxy lives; the destructor joins the threads.
struct FaultProxy::Impl {
    uint16_t target = 0;
    int listener = -1;
    uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    mutable std::mutex mutex;
    ProxyFault fault;
    int faultStart = 0;  // connection count when the fault was set
    int accepted = 0;
    std::set<int> sockets;
    std::vector<std::thread> relays;

    void acceptLoop();
    void relay(int client, ProxyFault applied);
    void forget(int fd) {
        std::lock_guard lock(mutex);
        sockets.erase(fd);
    }
};

FaultProxy::FaultProxy(uint16_t targetPort) : m_impl(std::make_unique<Impl>()) {
    m_impl->target = targetPort;
    // sin_port is left zero so bind picks a free port, which getsockname reads back. On any
    // failure listener stays -1, listening() is false and no thread starts.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd, 64) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_impl->listener = fd;
        m_impl->port = ntohs(address.sin_port);
        // The raw Impl pointer outlives the thread because the destructor joins it before m_impl
        // is freed.
        m_impl->acceptor = std::thread([impl = m_impl.get()] { impl->acceptLoop(); });
    } else if (fd >= 0) {
        ::close(fd);
    }
}

FaultProxy::~FaultProxy() {
    m_impl->stopping = true;
    // Shutting down the listener wakes the blocked accept4 with an error, and with stopping set
    // acceptLoop returns. The close waits until after the join, so the fd number cannot be reused
    // under a running accept.
    if (m_impl->listener >= 0) ::shutdown(m_impl->listener, SHUT_RDWR);
    if (m_impl->acceptor.joinable()) m_impl->acceptor.join();
    if (m_impl->listener >= 0) ::close(m_impl->listener);
    // The relays are swapped out under the lock and joined without it, because each relay takes
    // the mutex in forget and joining while holding it would deadlock.
    std::vector<std::thread> relays;
    {
        std::lock_guard lock(m_impl->mutex);
        // shutdown, not close, wakes each relay's poll or recv; each relay closes its own fds.
        for (int fd : m_impl->sockets) ::shutdown(fd, SHUT_RDWR);
        relays.swap(m_impl->relays);
    }
    for (auto& thread : relays) thread.join();
}

bool FaultProxy::listening() const { return m_impl->listener >= 0; }
uint16_t FaultProxy::port() const { return m_impl->port; }

void FaultProxy::setFault(const ProxyFault& fault) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->fault = fault;
    // Numbering restarts here. With 5 connections accepted and connections = 1, the 6th gets
    // number 0 and the fault, and the 7th gets number 1 and relays plainly.
    m_impl->faultStart = m_impl->accepted;
}

int FaultProxy::connectionCount() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->accepted;
}

void FaultProxy::Impl::acceptLoop() {
    while (!stopping) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (stopping) return;
            continue;
        }
        std::lock_guard lock(mutex);
        // Each relay gets its own copy of the fault, so a later setFault leaves running
        // connections unchanged.
        const int number = accepted++ - faultStart;  // 0 for the first after setFault
        ProxyFault applied = fault;
        if (fault.connections >= 0 && number >= fault.connections) applied = ProxyFault{};
        sockets.insert(client);
        relays.emplace_back([this, client, applied] { relay(client, applied); });
    }
}

// Relay thread: client <-> target until either side ends, the fault applied to what the
// target sends.
void FaultProxy::Impl::relay(int client, ProxyFault applied) {
    // If connecting to the target fails, open is false, the loop is skipped and the client is
    // closed at once.
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(target);
    bool open = server >= 0 &&
                ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (open) {
        std::lock_guard lock(mutex);
        sockets.insert(server);
    }
    using Kind = ProxyFault::Kind;
    int64_t relayed = 0;  // bytes of the target sent on
    Clock::time_point trickleStart{};
    int64_t trickled = 0;
    bool reset = false;
    char buffer[16384];
    while (open && !stopping) {
        // A stalled relay stops polling the target, so its data stays unread. Client-to-target
        // bytes still flow until either side ends.
        const bool stalled = applied.kind == Kind::Stall && relayed >= applied.afterBytes;
        pollfd fds[2] = {{client, POLLIN, 0},
                         {server, static_cast<short>(stalled ? 0 : POLLIN), 0}};
        // The 100 ms timeout lets the loop recheck stopping.
        if (::poll(fds, 2, 100) < 0) break;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0 || !sendAll(server, buffer, static_cast<size_t>(n))) break;
        }
        if (stalled || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        size_t room = sizeof buffer;
        const bool faulting = applied.kind != Kind::None && applied.kind != Kind::Stall;
        // Before the threshold, reads are capped so relayed lands exactly on afterBytes. With
        // afterBytes 100000 and 98304 relayed, room is 1696. Once past it, Trickle reads
        // bytesPerSecond/20 clamped to [1, 4096], for example 1000 bytes at 20000 B/s.
        if (faulting && relayed < applied.afterBytes) {
            room = static_cast<size_t>(std::min<int64_t>(room, applied.afterBytes - relayed));
        } else if (applied.kind == Kind::Trickle) {
            room = static_cast<size_t>(std::clamp<int64_t>(applied.bytesPerSecond / 20, 1, 4096));
        }
        if (applied.kind == Kind::Stall && relayed < applied.afterBytes) {
            room = static_cast<size_t>(std::min<int64_t>(room, applied.afterBytes - relayed));
        }
        const ssize_t n = ::recv(server, buffer, room, 0);
        if (n <= 0 || !sendAll(client, buffer, static_cast<size_t>(n))) break;
        relayed += n;
        if (relayed >= applied.afterBytes) {
            if (applied.kind == Kind::Cut) break;
            if (applied.kind == Kind::Reset) {
                reset = true;
                break;
            }
            if (applied.kind == Kind::Trickle) {
                // Pacing is measured from the first trickled chunk: each chunk is due
                // trickled/bytesPerSecond seconds after it. At 1000-byte chunks and 20000 B/s,
                // that is one chunk per 50 ms.
                if (trickled == 0) trickleStart = Clock::now();
                trickled += n;
                std::this_thread::sleep_until(
                    trickleStart +
                    std::chrono::microseconds(trickled * 1000000 /
                                              std::max<int64_t>(1, applied.bytesPerSecond)));
            }
        }
    }
    // Only the client gets the reset; the target side is closed normally.
    if (reset) {
        // A zero linger time makes the close send RST.
        linger hard{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    // forget comes before close, so the destructor never shuts down an fd number that was already
    // closed and reused.
    if (server >= 0) {
        forget(server);
        ::close(server);
    }
    forget(client);
    ::close(client);
}

}  // namespace fl::test
