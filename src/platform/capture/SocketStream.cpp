/*
 * Gives the proxy's connection threads blocking-style I/O over non-blocking sockets. Each call
 * retries on EINTR, and on EAGAIN or a TLS want-read or want-write it waits in waitReady, which
 * polls the stop descriptor next to the socket. SocketStream keeps unread bytes in m_buffer. Once
 * startTls succeeds, fill, send and idleAlive go through the SSL session instead of the raw
 * descriptor, and tlsWait maps OpenSSL's error codes onto the same IoResult values. connectTo
 * resolves a host and tries its addresses in turn, skipping any that would loop back to the
 * proxy's own port.
 */
#include "platform/capture/SocketStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "http/HttpHead.h"

namespace fl {

// Linux gives EWOULDBLOCK the value of EAGAIN, so testing EAGAIN covers both.
static_assert(EAGAIN == EWOULDBLOCK);

namespace {

bool reachesLoopbackPort(const addrinfo& ai, std::uint16_t port) {
    if (port == 0) return false;
    if (ai.ai_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(ai.ai_addr);
        std::uint32_t a = ntohl(in->sin_addr.s_addr);
        return ntohs(in->sin_port) == port && (a == INADDR_LOOPBACK || a == INADDR_ANY);
    }
    if (ai.ai_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(ai.ai_addr);
        if (ntohs(in6->sin6_port) != port || !IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return false;
        std::uint32_t a;
        std::memcpy(&a, in6->sin6_addr.s6_addr + 12, 4);
        a = ntohl(a);
        return a == INADDR_LOOPBACK || a == INADDR_ANY;
    }
    return false;
}

}  // namespace

void setNoDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

IoResult waitReady(int fd, short events, int stopFd, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        // A timeoutMs of -1 waits with no limit.
        int n = poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return IoResult::Failed;
        if (n == 0) return IoResult::TimedOut;
        // A stop signal wins even when fd is ready at the same time.
        if (fds[1].revents) return IoResult::Stopped;
        // Errors and hang-ups are left to the following read or write to tell apart.
        return IoResult::Ok;
    }
}

IoResult sendAll(int fd, std::string_view bytes, int stopFd, int timeoutMs) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), kSendFlags);
        if (n > 0) {
            // A short send just advances the view and tries again.
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            IoResult r = waitReady(fd, POLLOUT, stopFd, timeoutMs);
            if (r != IoResult::Ok) return r;
            continue;
        }
        // A zero-byte send, or any error other than EINTR or EAGAIN (a reset peer, for example),
        // is reported as Closed.
        return IoResult::Closed;
    }
    return IoResult::Ok;
}

UniqueFd connectTo(const std::string& host, std::uint16_t port, int stopFd, int timeoutMs,
                   std::uint16_t refusePort, IoResult& result) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as a decimal string, so no service-name lookup happens.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    // Stays Failed when resolution fails or when every address fails or times out; only Ok,
    // Stopped and Refused overwrite it.
    result = IoResult::Failed;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return {};
    UniqueFd connected;
    bool refused = false;
    for (addrinfo* ai = list; ai && !connected; ai = ai->ai_next) {
        if (reachesLoopbackPort(*ai, refusePort)) {
            refused = true;
            continue;
        }
        UniqueFd fd(::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd) continue;
        int rc = ::connect(fd.get(), ai->ai_addr, ai->ai_addrlen);
        // A non-blocking connect normally returns EINPROGRESS. Writability marks the end of the
        // attempt, and SO_ERROR tells success from failure. A timeout here moves on to the next
        // address with a fresh timeout.
        if (rc < 0 && errno == EINPROGRESS) {
            IoResult r = waitReady(fd.get(), POLLOUT, stopFd, timeoutMs);
            int error = 0;
            socklen_t len = sizeof error;
            if (r == IoResult::Ok &&
                getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0)
                rc = 0;
            // Stopping ends the whole attempt instead of trying the remaining addresses.
            if (r == IoResult::Stopped) {
                result = r;
                break;
            }
        }
        if (rc == 0) connected = std::move(fd);
    }
    freeaddrinfo(list);
    if (connected)
        result = IoResult::Ok;
    else if (refused && result != IoResult::Stopped)
        result = IoResult::Refused;
    return connected;
}

IoResult SocketStream::tlsWait(int callResult, int timeoutMs) {
    // OpenSSL may need to write during a read or read during a write, so the direction to wait for
    // comes from SSL_get_error, not from the caller.
    switch (SSL_get_error(m_ssl.get(), callResult)) {
        case SSL_ERROR_WANT_READ:
            return waitReady(m_fd.get(), POLLIN, m_stopFd, timeoutMs);
        case SSL_ERROR_WANT_WRITE:
            return waitReady(m_fd.get(), POLLOUT, m_stopFd, timeoutMs);
        case SSL_ERROR_ZERO_RETURN:
            return IoResult::Closed;
        case SSL_ERROR_SYSCALL:
            // An interrupted system call returns Ok, which makes the caller retry the TLS call.
            if (errno == EINTR) return IoResult::Ok;
            return IoResult::Closed;
        default:
            return IoResult::Failed;
    }
}

IoResult SocketStream::startTls(SslPtr session, bool asServer, int timeoutMs) {
    // If this fails, the session is freed along with the argument and the stream stays plain.
    if (!session || SSL_set_fd(session.get(), m_fd.get()) != 1) return IoResult::Failed;
    m_ssl = std::move(session);
    if (asServer)
        SSL_set_accept_state(m_ssl.get());
    else
        SSL_set_connect_state(m_ssl.get());
    for (;;) {
        // SSL_get_error consults this thread's error queue, so stale entries are cleared before
        // each SSL call here and below.
        ERR_clear_error();
        int n = SSL_do_handshake(m_ssl.get());
        if (n == 1) return IoResult::Ok;
        IoResult r = tlsWait(n, timeoutMs);
        // A peer that ends in the middle of the handshake counts as a failed handshake.
        if (r == IoResult::Closed) return IoResult::Failed;
        if (r != IoResult::Ok) return r;
    }
}

IoResult SocketStream::fill(int timeoutMs) {
    // Each call appends at most one 16 KiB chunk and returns as soon as anything arrives.
    char chunk[16 * 1024];
    for (;;) {
        if (m_ssl) {
            ERR_clear_error();
            int n = SSL_read(m_ssl.get(), chunk, sizeof chunk);
            if (n > 0) {
                m_buffer.append(chunk, static_cast<std::size_t>(n));
                return IoResult::Ok;
            }
            IoResult r = tlsWait(n, timeoutMs);
            if (r != IoResult::Ok) return r;
            continue;
        }
        ssize_t n = ::recv(m_fd.get(), chunk, sizeof chunk, 0);
        if (n > 0) {
            m_buffer.append(chunk, static_cast<std::size_t>(n));
            return IoResult::Ok;
        }
        if (n == 0) return IoResult::Closed;
        if (errno == EINTR) continue;
        // Errors other than EAGAIN, such as a reset, end the stream just like an orderly close.
        if (errno != EAGAIN) return IoResult::Closed;
        IoResult r = waitReady(m_fd.get(), POLLIN, m_stopFd, timeoutMs);
        if (r != IoResult::Ok) return r;
    }
}

IoResult SocketStream::send(std::string_view bytes, int timeoutMs) {
    if (!m_ssl) return sendAll(m_fd.get(), bytes, m_stopFd, timeoutMs);
    while (!bytes.empty()) {
        ERR_clear_error();
        int n = SSL_write(m_ssl.get(), bytes.data(),
                          static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX)));
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        IoResult r = tlsWait(n, timeoutMs);
        if (r != IoResult::Ok) return r;
    }
    return IoResult::Ok;
}

bool SocketStream::hasPending() const { return m_ssl && SSL_pending(m_ssl.get()) > 0; }

bool SocketStream::idleAlive() {
    // Bytes already buffered or decrypted mean the peer sent something nobody asked for, so the
    // connection does not count as idle.
    if (!m_buffer.empty() || hasPending()) return false;
    pollfd p{m_fd.get(), POLLIN, 0};
    // With a zero timeout, nothing readable means the connection is open and quiet.
    if (poll(&p, 1, 0) == 0) return true;
    // Readable while idle means closed, or bytes nobody asked for; inside TLS it may also be
    // a session ticket, which TLS takes for itself.
    if (!m_ssl) return false;
    char byte;
    ERR_clear_error();
    // A record that is not application data, such as a session ticket, is consumed and leaves
    // WANT_READ, which counts as alive. A real byte is kept in the buffer, and any other result
    // means closed.
    int n = SSL_read(m_ssl.get(), &byte, 1);
    if (n > 0) {
        m_buffer.push_back(byte);
        return false;
    }
    return SSL_get_error(m_ssl.get(), n) == SSL_ERROR_WANT_READ;
}

void SocketStream::shutdownWrite() {
    if (m_ssl) {
        ERR_clear_error();
        // Sends close_notify once without waiting for the peer's reply, then half-closes TCP so
        // the peer sees the end of the stream.
        SSL_shutdown(m_ssl.get());
    }
    ::shutdown(m_fd.get(), SHUT_WR);
}

IoResult SocketStream::readHead(std::size_t maxBytes, int timeoutMs, std::size_t& headSize) {
    for (;;) {
        // Blank lines before a request are tolerated, as robust servers do.
        while (!m_buffer.empty() && (m_buffer.front() == '\r' || m_buffer.front() == '\n'))
            m_buffer.erase(0, 1);
        if (auto end = findHeadEnd(m_buffer)) {
            headSize = *end;
            // A complete head longer than maxBytes fails even though it was read in full.
            return *end > maxBytes ? IoResult::Failed : IoResult::Ok;
        }
        if (m_buffer.size() > maxBytes) return IoResult::Failed;
        // Recorded before filling, so a close is judged by what was already buffered. For example,
        // "GET / HT" then a close gives Failed, while a close with nothing buffered gives Closed,
        // a clean end between requests.
        bool empty = m_buffer.empty();
        IoResult r = fill(timeoutMs);
        if (r == IoResult::Closed && !empty) return IoResult::Failed;
        if (r != IoResult::Ok) return r;
    }
}

}  // namespace fl
