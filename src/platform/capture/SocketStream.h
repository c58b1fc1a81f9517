#pragma once

// Non-blocking socket I/O for the proxy's connection threads. Every wait also watches the
// proxy's stop descriptor, so stopping the proxy ends every wait at once and no thread can
// hang on a peer that stopped reading or writing.

#include <netdb.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/capture/TlsInterception.h"
#include "profile/UniqueFd.h"

namespace fl {

// Refused: the proxy's own rules forbid the connection (it would reach the proxy itself).
enum class IoResult { Ok, Closed, Stopped, TimedOut, Failed, Refused };

// The flags of every send the proxy makes: a vanished peer must not raise SIGPIPE in the
// program.
inline constexpr int kSendFlags = MSG_NOSIGNAL;

// The proxy passes on each piece as soon as it has it: a relayed head followed by a small body
// must not wait for the peer's delayed acknowledgement.
void setNoDelay(int fd);

// Waits until fd is ready for events (POLLIN or POLLOUT).
IoResult waitReady(int fd, short events, int stopFd, int timeoutMs);

// Sends all bytes, waiting while the socket is full.
IoResult sendAll(int fd, std::string_view bytes, int stopFd, int timeoutMs);

// Connects a non-blocking socket to host:port, trying each address the name resolves to.
// Returns the descriptor, or an empty one. refusePort (nonzero) refuses addresses that would reach
// this host's 127.0.0.1 on that port, so the proxy never connects to itself.
UniqueFd connectTo(const std::string& host, std::uint16_t port, int stopFd, int timeoutMs,
                   std::uint16_t refusePort, IoResult& result);

// A socket with the bytes read from it that have not been used yet, plain or inside TLS.
// It owns the descriptor and its TLS session.
class SocketStream {
  public:
    SocketStream(UniqueFd fd, int stopFd) : m_fd(std::move(fd)), m_stopFd(stopFd) {}

    int fd() const { return m_fd.get(); }
    std::string& buffer() { return m_buffer; }

    // Runs a TLS handshake over the socket with session (server side when asServer); from
    // then on every read and write goes through it. Failed when the handshake fails (a
    // certificate that does not verify, a peer that does not speak TLS).
    IoResult startTls(SslPtr session, bool asServer, int timeoutMs);
    bool secure() const { return m_ssl != nullptr; }

    // Reads whatever arrives next and appends it to the buffer.
    IoResult fill(int timeoutMs);

    // Fills until the buffer holds a whole message head; gives its size in headSize. Closed
    // when the peer ends before any byte of a head, Failed when it ends in the middle or the
    // head grows past maxBytes.
    IoResult readHead(std::size_t maxBytes, int timeoutMs, std::size_t& headSize);

    // Sends all bytes, waiting while the socket is full.
    IoResult send(std::string_view bytes, int timeoutMs);

    // Bytes that TLS has already decrypted: a poll on the socket does not show them.
    bool hasPending() const;
    // An idle connection that can carry another request: not closed, nothing unasked for.
    bool idleAlive();
    // Ends the sending direction (after TLS's close_notify when inside TLS).
    void shutdownWrite();

  private:
    // Waits as the last TLS call asks; Ok means: call it again.
    IoResult tlsWait(int callResult, int timeoutMs);

    UniqueFd m_fd;
    int m_stopFd;
    std::string m_buffer;
    SslPtr m_ssl;
};

}  // namespace fl
