/*
 * Runs a loopback-only HTTP test server: the constructor binds a port the system picks and starts
 * an accept thread, which starts one thread per accepted connection running serveHttpConnection
 * against the shared Impl. The routes, request log, sockets, threads, received bytes and responder
 * are shared by test code and connection threads, so each is read or changed under Impl::mutex,
 * and the Impl helpers here are how connection code reaches them. The destructor wakes the accept
 * loop through a pipe, shuts down open sockets so blocked connection threads return, and joins
 * every thread.
 */
#include "HttpTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "HttpTestServerImpl.h"

namespace fl::test {

// Lookup is exact on the stored key, so callers must pass the lower-case name the headers map is
// filled with; an absent header gives an empty string rather than an exception.
std::string HttpRequestRecord::header(std::string_view lowerCaseName) const {
    auto it = headers.find(std::string(lowerCaseName));
    return it == headers.end() ? std::string() : it->second;
}

HttpTestServer::HttpTestServer(std::string loopbackAddress)
    : HttpTestServer(HttpServerOptions{.address = std::move(loopbackAddress)}) {}

// Every early return leaves listenFd at -1, so listening() reports false and the destructor takes
// its short path that only frees the TLS context.
HttpTestServer::HttpTestServer(HttpServerOptions options) : m_impl(std::make_unique<Impl>()) {
    m_impl->address = std::move(options.address);
    m_impl->echo = options.echo;
    if (!options.tls.certificate.empty()) {
        // The certificate and key must both load into the context before any socket exists; on
        // failure the context is freed here and tls stays null.
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (!context ||
            SSL_CTX_use_certificate_chain_file(context, options.tls.certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, options.tls.privateKey.c_str(),
                                        SSL_FILETYPE_PEM) != 1) {
            SSL_CTX_free(context);
            return;  // not listening: a test that asked for TLS gets no plain server instead
        }
        m_impl->tls = context;
    }
    // A client that hangs up mid-answer must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // Port 0 asks the kernel for a free port; getsockname below reads back the one it chose, so
    // parallel tests never share a fixed port.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    if (::inet_pton(AF_INET, m_impl->address.c_str(), &address.sin_addr) != 1 ||
        (ntohl(address.sin_addr.s_addr) >> 24) != 127) {
        ::close(fd);
        return;  // loopback only: tests never listen where others could reach them
    }
    socklen_t length = sizeof address;
    // The wake pipe is created only after bind and listen succeed, and the accept loop polls it to
    // learn of shutdown.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_impl->wakePipe, O_CLOEXEC) != 0) {
        ::close(fd);
        return;
    }
    m_impl->listenFd = fd;
    m_impl->port = ntohs(address.sin_port);
    // The thread gets the raw Impl pointer, which stays valid because the destructor joins this
    // thread before m_impl is released.
    m_impl->acceptThread = std::thread([impl = m_impl.get()] { impl->acceptLoop(); });
}

HttpTestServer::HttpTestServer(HttpResponder responder, HttpServerOptions options)
    : HttpTestServer(std::move(options)) {
    respondWith(std::move(responder));
}

HttpTestServer::~HttpTestServer() {
    // Without a listening socket no thread or pipe was ever made, so only the context (possibly
    // null, which SSL_CTX_free accepts) needs freeing.
    if (m_impl->listenFd < 0) {
        SSL_CTX_free(m_impl->tls);
        return;
    }
    // stopping is set before the wake byte is written so the accept loop, once woken, sees it and
    // cannot start another connection thread.
    m_impl->stopping = true;
    char byte = 0;
    (void)!::write(m_impl->wakePipe[1], &byte, 1);
    // The accept thread is joined before the connection threads are taken, so connectionThreads
    // can no longer grow while they are swapped out below.
    m_impl->acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_impl->mutex);
        // Wakes connection threads blocked in recv/send; each closes its own descriptor.
        for (int fd : m_impl->openSockets) ::shutdown(fd, SHUT_RDWR);
        // Joining happens outside the lock because connection threads lock the mutex themselves
        // (logging, forgetSocket) while finishing.
        threads.swap(m_impl->connectionThreads);
    }
    for (auto& thread : threads) thread.join();
    ::close(m_impl->listenFd);
    ::close(m_impl->wakePipe[0]);
    ::close(m_impl->wakePipe[1]);
    SSL_CTX_free(m_impl->tls);
}

void HttpTestServer::Impl::acceptLoop() {
    while (!stopping) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        // A poll error such as an interrupted call just retries; the loop condition still ends it
        // when stopping is set.
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0 || stopping) break;
        int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // A throttled answer is sent in chunks; without this its last, shorter chunk waits for
        // the client's delayed acknowledgement of the one before, tens of milliseconds an answer.
        const int noDelay = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        std::lock_guard lock(mutex);
        // stopping is checked again under the lock because the destructor may have set it between
        // poll returning and here; such a client is closed without a thread.
        if (stopping) {
            ::close(client);
            break;
        }
        // Ids start at 1, and each one pushes one entry onto received, so received[id - 1] always
        // exists for recordBytes.
        int id = ++connections;
        received.emplace_back();
        openSockets.push_back(client);
        connectionThreads.emplace_back(
            [this, client, id] { serveHttpConnection(*this, client, id); });
    }
}

// The snapshot copies the route before its counters change, and the route's answer is then built
// from that copy outside the lock. With skipResponses 1 and faultyResponses 2, the first request
// is plain (skipLeft 1 to 0), the next two are faulty (faultsLeft 2, 1, 0), and later ones are
// plain again; faultsLeft -1 is never decremented, so every answer is faulty.
HttpRouteSnapshot HttpTestServer::Impl::takeRoute(const std::string& path) {
    std::lock_guard lock(mutex);
    HttpRouteSnapshot snapshot;
    auto it = routes.find(path);
    if (it == routes.end()) return snapshot;
    snapshot.found = true;
    snapshot.route = it->second;
    HttpRoute& route = it->second;
    if (route.hasFault && route.skipLeft > 0) {
        --route.skipLeft;
    } else if (route.hasFault && route.faultsLeft != 0) {
        snapshot.faulty = true;
        if (route.faultsLeft > 0) --route.faultsLeft;
    }
    return snapshot;
}

// The returned index lets the connection fill in the status once the answer is sent.
size_t HttpTestServer::Impl::logRequest(HttpRequestRecord record) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(record));
    return log.size() - 1;
}

void HttpTestServer::Impl::setLoggedStatus(size_t index, int status) {
    std::lock_guard lock(mutex);
    // The bounds check matters because clearRequests may have emptied the log between logRequest
    // and this call.
    if (index < log.size()) log[index].status = status;
}

// The descriptor leaves openSockets under the same lock as it is closed, so the destructor's
// shutdown loop never touches a number the system has already handed to another socket.
void HttpTestServer::Impl::forgetSocket(int fd) {
    std::lock_guard lock(mutex);
    openSockets.erase(std::remove(openSockets.begin(), openSockets.end(), fd), openSockets.end());
    ::close(fd);
}

void HttpTestServer::Impl::recordBytes(int connectionId, const char* data, size_t length) {
    std::lock_guard lock(mutex);
    received[static_cast<size_t>(connectionId - 1)].append(data, length);
}

// A copy is returned so the responder runs on the connection thread without holding the server
// lock.
HttpResponder HttpTestServer::Impl::currentResponder() const {
    std::lock_guard lock(mutex);
    return responder;
}

bool HttpTestServer::listening() const { return m_impl->listenFd >= 0; }

uint16_t HttpTestServer::port() const { return m_impl->port; }

std::string HttpTestServer::url(std::string_view path) const { return url(m_impl->address, path); }

std::string HttpTestServer::url(std::string_view host, std::string_view path) const {
    // The scheme follows only whether a TLS context was loaded; port is 0 when the server is not
    // listening.
    return (m_impl->tls ? "https://" : "http://") + std::string(host) + ":" +
           std::to_string(m_impl->port) + std::string(path);
}

void HttpTestServer::serve(const std::string& path, std::string body,
                           const std::string& contentType) {
    std::lock_guard lock(m_impl->mutex);
    // operator[] creates the route if needed; clearing filePath and scripted makes these bytes the
    // route's content, while etag, lastModified and any fault are kept.
    HttpRoute& route = m_impl->routes[path];
    route.body = std::make_shared<const std::string>(std::move(body));
    route.filePath.clear();
    route.scripted.reset();
    route.contentType = contentType;
}

void HttpTestServer::serveFile(const std::string& path, const std::string& filePath,
                               const std::string& contentType) {
    std::lock_guard lock(m_impl->mutex);
    HttpRoute& route = m_impl->routes[path];
    route.body.reset();
    route.filePath = filePath;
    route.scripted.reset();
    route.contentType = contentType;
}

void HttpTestServer::setValidators(const std::string& path, const std::string& etag,
                                   const std::string& lastModified) {
    std::lock_guard lock(m_impl->mutex);
    HttpRoute& route = m_impl->routes[path];
    route.etag = etag;
    route.lastModified = lastModified;
}

void HttpTestServer::reply(const std::string& path, HttpReply reply) {
    std::lock_guard lock(m_impl->mutex);
    // Only scripted is set, so the route's body or file stays stored but is not used while the
    // scripted reply is present.
    m_impl->routes[path].scripted = std::move(reply);
}

void HttpTestServer::respondWith(HttpResponder responder) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->responder = std::move(responder);
}

void HttpTestServer::setFault(const std::string& path, const HttpFault& fault) {
    std::lock_guard lock(m_impl->mutex);
    HttpRoute& route = m_impl->routes[path];
    route.fault = fault;
    route.hasFault = true;
    // Each call restarts both counters from the new fault, so a second setFault replaces the
    // earlier one rather than adding to it.
    route.skipLeft = fault.skipResponses;
    route.faultsLeft = fault.faultyResponses;
}

void HttpTestServer::clearFault(const std::string& path) {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->routes.find(path);
    // Only the flag is cleared; a path with no route is not created, and the counters are reset by
    // the next setFault.
    if (it != m_impl->routes.end()) it->second.hasFault = false;
}

void HttpTestServer::setBytesPerSecond(int64_t bytesPerSecond) {
    // Atomic rather than under the mutex, so a change is seen by answers that read it after the
    // store.
    m_impl->bytesPerSecond = bytesPerSecond;
}

std::vector<HttpRequestRecord> HttpTestServer::requests() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->log;
}

std::vector<HttpRequestRecord> HttpTestServer::requestsFor(std::string_view path) const {
    std::lock_guard lock(m_impl->mutex);
    std::vector<HttpRequestRecord> result;
    for (const auto& record : m_impl->log) {
        if (record.path == path) result.push_back(record);
    }
    return result;
}

void HttpTestServer::clearRequests() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->log.clear();
}

int HttpTestServer::connectionCount() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->connections;
}

std::vector<std::string> HttpTestServer::receivedByConnection() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->received;
}

// Bytes of each connection stay contiguous, joined in order of acceptance rather than by time of
// arrival.
std::string HttpTestServer::received() const {
    std::string all;
    for (const std::string& bytes : receivedByConnection()) all += bytes;
    return all;
}

std::string httpResponse(const std::string& statusLine, const std::vector<std::string>& lines,
                         const std::string& body) {
    std::string out = statusLine + "\r\n";
    for (const std::string& line : lines) out += line + "\r\n";
    // Content-Length is always added after the given lines and counts only the body, so callers
    // must not put one in lines.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return out;
}

// The socket is bound to get a port the kernel chose, never listened on, then closed, so a connect
// to it is refused; 0 means no port could be had.
uint16_t closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

bool makeSelfSignedCertificate(const std::string& folder, const std::string& hostName,
                               TlsFiles& files) {
    // The file paths are set before the command runs, so files is filled even when it fails.
    files.certificate = folder + "/cert.pem";
    files.privateKey = folder + "/key.pem";
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
        "-nodes -days 2 -subj /CN=" +
        hostName + " -addext subjectAltName=DNS:" + hostName + ",IP:127.0.0.1 -keyout '" +
        files.privateKey + "' -out '" + files.certificate + "' 2>/dev/null";
    // True only when the command exits with status 0.
    return std::system(command.c_str()) == 0;
}

}  // namespace fl::test
