/*
 * Runs a loopback TCP or TLS server on its own thread that accepts one connection at a time, reads
 * one request, records it under the mutex and writes back whatever the responder returns. The
 * constructor binds a kernel-chosen port and starts the thread only if that worked. The thread
 * polls in short ticks, so the destructor's stop flag ends it before the socket and TLS context
 * are freed. serveOne frames each request by its blank line and Content-Length, and the free
 * helpers build responses, find an unused port and make certificates with the openssl command.
 */
#include "RecordingServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace fl::test {
namespace {

// Requests that grow past 1 MiB are dropped without being recorded.
constexpr size_t kMaxRequestBytes = 1 << 20;
// Poll period; bounds how long the server thread takes to notice the stop flag.
constexpr int kTickMs = 50;
// Applied as SO_RCVTIMEO, so a receive blocked on a stalled client returns after 10 seconds.
constexpr auto kReadLimit = std::chrono::seconds(10);

// Binds port 0 so the kernel picks a free port, then reads it back with getsockname into port;
// returns the listening descriptor, or -1 with the socket closed on any failure.
int listenOnLoopback(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Waits for input in 50 ms polls so stop is checked between them; false when stopped or when poll
// fails.
bool readable(int fd, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        int n = ::poll(&p, 1, kTickMs);
        if (n > 0) return true;
        if (n < 0) return false;
    }
    return false;
}

// Plain or TLS byte stream over one accepted socket.
class Stream {
  public:
    // With a context, fd is wrapped in a new SSL object; without one every call goes straight to
    // the socket.
    Stream(int fd, SSL_CTX* ctx) : m_fd(fd) {
        if (ctx) {
            m_ssl = SSL_new(ctx);
            SSL_set_fd(m_ssl, fd);
        }
    }
    // Owns fd and closes it after the TLS shutdown, so every early return in serveOne closes the
    // connection.
    ~Stream() {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        ::close(m_fd);
    }
    // Plain streams need no handshake; TLS succeeds only when SSL_accept returns 1.
    bool handshake() { return !m_ssl || SSL_accept(m_ssl) == 1; }
    long receive(char* buf, size_t size) {
        if (m_ssl) return SSL_read(m_ssl, buf, static_cast<int>(size));
        return ::recv(m_fd, buf, size, 0);
    }
    // Loops because send and SSL_write may take fewer bytes than offered; MSG_NOSIGNAL makes a
    // closed peer an error return instead of SIGPIPE.
    bool sendAll(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            long n =
                m_ssl ? SSL_write(m_ssl, bytes.data() + done, static_cast<int>(bytes.size() - done))
                      : ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // TLS can hold decrypted bytes that poll on the socket cannot see, so serveOne reads those
    // before waiting.
    bool pending() const { return m_ssl && SSL_pending(m_ssl) > 0; }

  private:
    int m_fd;
    SSL* m_ssl = nullptr;
};

// Matches the header name case-insensitively on a lowercased copy but parses digits from the
// original at the same offset; 17 is the length of the searched text and strtoul skips the space,
// so "Content-Length: 5" gives 5. No header gives 0.
size_t contentLength(const std::string& head) {
    std::string lower;
    for (char c : head) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    size_t pos = lower.find("\r\ncontent-length:");
    if (pos == std::string::npos) return 0;
    return static_cast<size_t>(std::strtoul(head.c_str() + pos + 17, nullptr, 10));
}

}  // namespace

// A TLS context is made only when a certificate path is given; if listening fails no thread starts
// and port() stays 0.
RecordingServer::RecordingServer(Responder responder, TlsFiles tls)
    : m_responder(std::move(responder)) {
    m_listenFd = listenOnLoopback(m_port);
    if (!tls.certificate.empty()) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(ctx, tls.certificate.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx, tls.privateKey.c_str(), SSL_FILETYPE_PEM);
        m_tlsContext = ctx;
    }
    if (m_listenFd >= 0) m_thread = std::thread([this] { run(); });
}

// Stop is set before joining so the poll loop exits; the listening socket closes only once the
// thread no longer uses it.
RecordingServer::~RecordingServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listenFd >= 0) ::close(m_listenFd);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_tlsContext));
}

// Returns a copy taken under the lock, so callers never see the vector mid-append.
std::vector<RecordedRequest> RecordingServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Connections are served one after another on this thread, so a held connection delays the next
// accept.
void RecordingServer::run() {
    while (readable(m_listenFd, m_stop)) {
        int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd >= 0) serveOne(fd);
    }
}

void RecordingServer::serveOne(int fd) {
    // The time-out covers the handshake and every read, so a client that stalls mid-request frees
    // the thread.
    timeval limit{static_cast<time_t>(kReadLimit.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    Stream stream(fd, static_cast<SSL_CTX*>(m_tlsContext));
    if (!stream.handshake()) return;
    std::string data;
    size_t headEnd = std::string::npos;
    char buf[4096];
    // Example: a head ending at offset 40 with Content-Length: 5 stops once 45 bytes are buffered;
    // without the header it stops as soon as the blank line arrives.
    for (;;) {
        if (headEnd != std::string::npos &&
            data.size() >= headEnd + contentLength(data.substr(0, headEnd)))
            break;
        // Over the cap, at end of stream, on error or on stop the request is dropped unrecorded.
        if (data.size() > kMaxRequestBytes) return;
        if (!stream.pending() && !readable(fd, m_stop)) return;
        long n = stream.receive(buf, sizeof buf);
        if (n <= 0) return;
        data.append(buf, static_cast<size_t>(n));
        if (headEnd == std::string::npos) {
            size_t pos = data.find("\r\n\r\n");
            if (pos != std::string::npos) headEnd = pos + 4;
        }
    }
    RecordedRequest request;
    request.head = data.substr(0, headEnd);
    // Bytes read past the announced body length are discarded.
    request.body = data.substr(headEnd, contentLength(request.head));
    {
        // Recorded before the responder runs, so requests() lists it even while the responder
        // holds the connection.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    std::optional<std::string> answer = m_responder(request);
    if (!answer) {
        // Hold the connection open and silent until the client leaves.
        while (readable(fd, m_stop)) {
            // Client data is read and ignored; end of stream or an error ends the hold.
            if (stream.receive(buf, sizeof buf) <= 0) return;
        }
        return;
    }
    // The send result is ignored; the stream's destructor then closes the connection.
    stream.sendAll(*answer);
}

// Content-Length is always appended, so lines must not carry their own.
std::string httpResponse(const std::string& statusLine, const std::vector<std::string>& lines,
                         const std::string& body) {
    std::string out = statusLine + "\r\n";
    for (const std::string& line : lines) out += line + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return out;
}

// The port was free when bound and is released again, so a connect soon after is expected to be
// refused.
std::uint16_t closedPort() {
    std::uint16_t port = 0;
    int fd = listenOnLoopback(port);
    if (fd >= 0) ::close(fd);
    return port;
}

bool makeSelfSignedCertificate(const std::string& folder, const std::string& hostName,
                               TlsFiles& files) {
    files.certificate = folder + "/cert.pem";
    files.privateKey = folder + "/key.pem";
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
        "-nodes -days 2 -subj /CN=" +
        hostName + " -addext subjectAltName=DNS:" + hostName + ",IP:127.0.0.1 -keyout '" +
        files.privateKey + "' -out '" + files.certificate + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace fl::test
