#pragma once

// The client side of the capture tests' sockets, and the upstream server's usual answer. The
// upstream server itself is the tests' HTTP server (support/HttpTestServer.h), which records
// every byte it receives per connection.

#include <string>
#include <string_view>

#include "support/HttpTestServer.h"

namespace fl::test {

// Client side helpers; every socket gets a 5 s receive and send timeout.
int connectTo(int port);
void sendText(int fd, std::string_view text);
// Reads until n bytes arrived, the peer closed, or the timeout struck.
std::string readBytes(int fd, std::size_t n);
std::string readUntilClose(int fd);

// A reply with a body and its Content-Length.
std::string okReply(std::string_view body);

// An upstream server's responder: okReply(body) to every request, the connection kept open.
HttpResponder alwaysOk(std::string body = {});

}  // namespace fl::test
