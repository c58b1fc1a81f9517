#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace fl::test {

namespace {

void setTimeouts(int fd) {
    // Five-second send and receive timeouts make a blocking call on a stalled peer fail instead of
    // hanging.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Length of the first complete request in buffer, or 0 while incomplete.
std::size_t completeRequest(const std::string& buffer) {
    std::size_t headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string::npos) return 0;
    std::string head = buffer.substr(0, headEnd + 4);
    // Header names are lowercased so they match in any case.
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (std::size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
        // 17 is the length of "\r\ncontent-length:"; with a length of 5 the request is complete
        // once headEnd + 9 bytes are buffered.
        std::size_t n = std::strtoul(head.c_str() + at + 17, nullptr, 10);
        return buffer.size() >= headEnd + 4 + n ? headEnd + 4 + n : 0;
    }
    if (head.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
        // A chunked body ends at the zero-size chunk without trailers, whose 7 bytes are counted.
        std::size_t end = buffer.find("\r\n0\r\n\r\n", headEnd);
        return end == std::string::npos ? 0 : end + 7;
    }
    // No body header: the request ends with its head.
    return headEnd + 4;
}

}  // namespace

LoopbackServer::LoopbackServer(Mode mode, Responder responder)
    : m_mode(mode), m_responder(std::move(responder)) {
    if (pipe(m_stopPipe) != 0) std::abort();
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 16) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

LoopbackServer::LoopbackServer(Mode mode, Responder responder, const std::string& certificateFile,
                               const std::string& keyFile)
    : LoopbackServer(mode, std::move(responder)) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context || SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        std::abort();
    // Before any connection can be served: the accepting thread reads it only per connection.
    std::lock_guard lock(m_mutex);
    m_tls = context;
}

LoopbackServer::~LoopbackServer() {
    // The byte is never read, so the pipe stays readable and wakes the accept loop and every serve
    // loop; the accept thread is joined first because only it appends to m_threads.
    [[maybe_unused]] ssize_t n = ::write(m_stopPipe[1], "x", 1);
    m_acceptThread.join();
    for (auto& t : m_threads) t.join();
    ::close(m_listenFd);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
    SSL_CTX_free(m_tls);
}

std::vector<std::string> LoopbackServer::connections() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

std::string LoopbackServer::received() const {
    std::string all;
    for (const auto& c : connections()) all += c;
    return all;
}

void LoopbackServer::record(std::size_t index, const std::string& bytes) {
    std::lock_guard lock(m_mutex);
    m_received[index] += bytes;
}

void LoopbackServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        setTimeouts(fd);
        std::size_t index;
        {
            std::lock_guard lock(m_mutex);
            // Each connection gets its own slot, so connections() returns bytes per connection in
            // accept order.
            index = m_received.size();
            m_received.emplace_back();
        }
        m_threads.emplace_back([this, index, fd] { serve(index, fd); });
    }
}

void LoopbackServer::serve(std::size_t index, int fd) {
    SSL_CTX* tlsContext;
    {
        std::lock_guard lock(m_mutex);
        tlsContext = m_tls;
    }
    SSL* ssl = nullptr;
    if (tlsContext) {
        ssl = SSL_new(tlsContext);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ::close(fd);
            return;
        }
    }
    auto write = [&](const std::string& bytes) {
        if (ssl)
            SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
        else
            sendText(fd, bytes);
    };
    std::string buffer;
    char chunk[8192];
    for (;;) {
        // Decrypted bytes held by OpenSSL do not show on the socket, so poll is skipped while
        // SSL_pending reports some; 10 s without data, or a stop, ends the connection.
        if (!ssl || SSL_pending(ssl) == 0) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
            if (poll(fds, 2, 10'000) <= 0 || fds[1].revents) break;
        }
        ssize_t n = ssl ? SSL_read(ssl, chunk, sizeof chunk) : ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        std::string bytes(chunk, static_cast<std::size_t>(n));
        record(index, bytes);
        if (m_mode == Mode::Echo) {
            write(bytes);
            continue;
        }
        buffer += bytes;
        bool close = false;
        // Pipelined requests in one read are answered in turn; without a responder each gets an
        // empty 200, and a reply marked close ends the connection after it is written.
        while (std::size_t size = completeRequest(buffer)) {
            Reply reply = m_responder ? m_responder(buffer.substr(0, size)) : Reply{okReply("")};
            buffer.erase(0, size);
            write(reply.bytes);
            if ((close = reply.close)) break;
        }
        if (close) break;
    }
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    setTimeouts(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendText(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        // A send error or a closed peer stops the loop, leaving the rest unsent.
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string readBytes(int fd, std::size_t n) {
    std::string out;
    char chunk[8192];
    while (out.size() < n) {
        ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, n - out.size()), 0);
        if (got <= 0) break;
        out.append(chunk, static_cast<std::size_t>(got));
    }
    return out;
}

// The largest size_t as the target, so only close, error or a receive timeout ends the read.
std::string readUntilClose(int fd) { return readBytes(fd, static_cast<std::size_t>(-1)); }

std::string okReply(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
}

}  // namespace fl::test
