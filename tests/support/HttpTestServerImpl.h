#pragma once

// Inside of HttpTestServer, shared by the listener (HttpTestServer.cpp) and the code that
// answers one connection (HttpTestConnection.cpp).

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "HttpTestServer.h"

struct ssl_ctx_st;

namespace fl::test {

struct HttpRoute {
    std::shared_ptr<const std::string> body;  // null when filePath is used
    std::string filePath;
    std::string contentType;
    std::optional<HttpReply> scripted;  // set by reply(): answers instead of the content
    std::string etag;
    std::string lastModified;
    HttpFault fault;
    bool hasFault = false;
    int skipLeft = 0;     // plain answers before the fault applies
    int faultsLeft = -1;  // answers that still get the fault; -1 all
};

// What one request is answered with, decided under the server's lock.
struct HttpRouteSnapshot {
    bool found = false;
    HttpRoute route;
    bool faulty = false;  // the fault applies to this answer
};

struct HttpTestServer::Impl {
    int listenFd = -1;
    int wakePipe[2] = {-1, -1};
    std::string address;  // the loopback address listened on
    uint16_t port = 0;
    ssl_ctx_st* tls = nullptr;  // set before the accept thread starts, then only read
    bool echo = false;
    std::thread acceptThread;
    std::atomic<bool> stopping{false};
    std::atomic<int64_t> bytesPerSecond{0};

    mutable std::mutex mutex;  // guards everything below
    std::map<std::string, HttpRoute> routes;
    std::vector<HttpRequestRecord> log;
    std::vector<std::thread> connectionThreads;
    std::vector<int> openSockets;
    int connections = 0;
    HttpResponder responder;
    std::vector<std::string> received;  // raw bytes per connection, index connectionId - 1

    void acceptLoop();
    HttpRouteSnapshot takeRoute(const std::string& path);
    size_t logRequest(HttpRequestRecord record);
    void setLoggedStatus(size_t index, int status);
    void forgetSocket(int fd);
    void recordBytes(int connectionId, const char* data, size_t length);
    HttpResponder currentResponder() const;
};

// Answers requests on one accepted connection until it closes; runs on its own thread.
void serveHttpConnection(HttpTestServer::Impl& server, int fd, int connectionId);

}  // namespace fl::test
