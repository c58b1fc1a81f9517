/*
 * Client-side socket helpers for the capture tests. connectTo opens a loopback TCP connection
 * whose 5 s send and receive timeouts bound every later blocking call on it. sendText and
 * readBytes loop over partial transfers until done, closed, failed or timed out. okReply and
 * alwaysOk build the fixed 200 answer an upstream test server gives.
 */
#include "SocketClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

namespace fl::test {

namespace {

void setTimeouts(int fd) {
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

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
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. Any error or
        // zero-length send ends the loop without reporting it.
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

// size_t(-1) is the largest size, so only a close, an error or the timeout ends the read.
std::string readUntilClose(int fd) { return readBytes(fd, static_cast<std::size_t>(-1)); }

std::string okReply(std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
}

HttpResponder alwaysOk(std::string body) {
    // The reply text is built once when the responder is made, and every request gets that same
    // string.
    return [reply = okReply(body)](const HttpRequestRecord&) { return HttpReply::bytes(reply); };
}

}  // namespace fl::test
