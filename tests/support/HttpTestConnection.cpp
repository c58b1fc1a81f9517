// Answers the requests of one connection of HttpTestServer.

#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "HttpTestServerImpl.h"

namespace fl::test {
namespace {

using Clock = std::chrono::steady_clock;

// The cast to unsigned char keeps tolower defined for bytes above 127. Header names are stored
// lowercase so lookups match whatever case the client sent.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Strips spaces and tabs at the start, and spaces, tabs and CR at the end. A blank input gives an
// empty string.
std::string trim(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// One accepted connection as a byte stream, plain or TLS; every byte received is recorded.
class Link {
  public:
    // When the server has a TLS context, the fd is wrapped in an SSL object, and handshake must
    // succeed before receive or send. The Link never closes fd.
    Link(HttpTestServer::Impl& server, int fd, int connectionId)
        : m_server(server), m_fd(fd), m_connectionId(connectionId) {
        if (server.tls) {
            m_ssl = SSL_new(server.tls);
            SSL_set_fd(m_ssl, fd);
        }
    }
    ~Link() {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // A plain connection needs no handshake, so it returns true.
    bool handshake() { return !m_ssl || SSL_accept(m_ssl) == 1; }

    // Bytes received, 0 or less when the connection ended.
    ssize_t receive(char* buffer, size_t size) {
        ssize_t got =
            m_ssl ? SSL_read(m_ssl, buffer, static_cast<int>(size)) : ::recv(m_fd, buffer, size, 0);
        if (got > 0) m_server.recordBytes(m_connectionId, buffer, static_cast<size_t>(got));
        return got;
    }

    bool sendAll(const char* data, size_t length) {
        while (length > 0) {
            ssize_t sent = m_ssl ? SSL_write(m_ssl, data, static_cast<int>(length))
                                 : ::send(m_fd, data, length, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent;
            length -= static_cast<size_t>(sent);
        }
        return true;
    }
    bool sendAll(const std::string& bytes) { return sendAll(bytes.data(), bytes.size()); }

    // Sends up to length bytes of the file from offset; the count sent, 0 or less on failure.
    ssize_t sendFile(int fileFd, off_t offset, size_t length) {
        // On the TLS path each call sends at most 16 KiB read with pread, so callers loop on the
        // returned count.
        if (!m_ssl) return ::sendfile(m_fd, fileFd, &offset, length);
        char chunk[16384];
        ssize_t got = ::pread(fileFd, chunk, std::min(length, sizeof chunk), offset);
        if (got <= 0 || !sendAll(chunk, static_cast<size_t>(got))) return -1;
        return got;
    }

  private:
    HttpTestServer::Impl& m_server;
    int m_fd;
    int m_connectionId;
    SSL* m_ssl = nullptr;
};

// Parses "bytes=a-b" / "bytes=a-" / "bytes=-n" against size. Returns 0 no usable range
// (serve whole), 1 a range in [first, last], 2 unsatisfiable.
int parseRange(const std::string& value, int64_t size, int64_t& first, int64_t& last) {
    // With size 1000: "bytes=-100" gives 900-999, "bytes=500-" gives 500-999, "bytes=0-5000"
    // clamps last to 999, and "bytes=1000-" or "bytes=-0" gives 2. Lists, "bytes=9-3" and
    // malformed values give 0. The limit of fewer than 19 digits keeps stoll within int64.
    std::string ranges = lower(trim(value));
    if (ranges.rfind("bytes=", 0) != 0) return 0;
    ranges = ranges.substr(6);
    if (ranges.find(',') != std::string::npos) return 0;
    size_t dash = ranges.find('-');
    if (dash == std::string::npos) return 0;
    std::string a = trim(ranges.substr(0, dash));
    std::string b = trim(ranges.substr(dash + 1));
    auto digits = [](const std::string& s) {
        return !s.empty() && s.size() < 19 &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (a.empty()) {
        if (!digits(b)) return 0;
        int64_t n = std::stoll(b);
        if (n == 0 || size == 0) return 2;
        first = std::max<int64_t>(0, size - n);
        last = size - 1;
        return 1;
    }
    if (!digits(a) || (!b.empty() && !digits(b))) return 0;
    first = std::stoll(a);
    last = b.empty() ? size - 1 : std::min<int64_t>(std::stoll(b), size - 1);
    if (!b.empty() && std::stoll(b) < first) return 0;
    if (first >= size) return 2;
    return 1;
}

struct Request {
    HttpRequestRecord record;
    bool keepAlive = true;
};

// Reads more bytes into buffer; false when the connection ended.
bool fill(Link& link, std::string& buffer) {
    char chunk[4096];
    ssize_t got = link.receive(chunk, sizeof chunk);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
    return true;
}

// Reads the request body that head announces (Content-Length or chunked) from buffer.
bool readBody(Link& link, std::string& buffer, HttpRequestRecord& record) {
    // A length over 64 MiB drops the connection. Bytes past n stay in buffer for the next
    // pipelined request.
    if (std::string length = record.header("content-length"); !length.empty()) {
        const size_t n = std::strtoull(length.c_str(), nullptr, 10);
        if (n > (64u << 20)) return false;
        while (buffer.size() < n) {
            if (!fill(link, buffer)) return false;
        }
        record.body = buffer.substr(0, n);
        buffer.erase(0, n);
        return true;
    }
    if (lower(record.header("transfer-encoding")).find("chunked") == std::string::npos) return true;
    for (;;) {
        size_t lineEnd;
        while ((lineEnd = buffer.find("\r\n")) == std::string::npos) {
            if (!fill(link, buffer)) return false;
        }
        // The chunk size line is hex, and strtoull stops at ';', so extensions are ignored. For
        // "5\r\nhello\r\n", lineEnd is 1 and it waits for 1+2+5+2 = 10 bytes.
        const size_t size = std::strtoull(buffer.c_str(), nullptr, 16);
        if (size > (64u << 20)) return false;
        while (buffer.size() < lineEnd + 2 + size + 2) {
            if (!fill(link, buffer)) return false;
        }
        record.body += buffer.substr(lineEnd + 2, size);
        buffer.erase(0, lineEnd + 2 + size + 2);
        if (size == 0) return true;  // no trailers expected from the clients under test
    }
}

// Reads one request (head and body) from the connection; false when it ended first or the
// request line is not one.
bool readRequest(Link& link, std::string& buffer, Request& request) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        // A head over 64 KiB without a blank line ends the connection.
        if (buffer.size() > 65536) return false;
        if (!fill(link, buffer)) return false;
    }
    std::string head = buffer.substr(0, end);
    HttpRequestRecord& record = request.record;
    record.head = buffer.substr(0, end + 4);
    buffer.erase(0, end + 4);
    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    size_t sp1 = requestLine.find(' ');
    // Method and version are split at the first and last spaces. "GET / HTTP/1.1" gives target
    // "/", and a line with a single space fails.
    size_t sp2 = requestLine.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return false;
    record.method = requestLine.substr(0, sp1);
    record.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string version = requestLine.substr(sp2 + 1);
    std::string path = record.target;
    if (size_t scheme = path.find("://"); scheme != std::string::npos) {
        size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    record.path = path.substr(0, path.find('?'));
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t next = head.find("\r\n", pos);
        if (next == std::string::npos) next = head.size();
        std::string line = head.substr(pos, next - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            // A repeated header keeps its last value, and lines without a colon are skipped.
            record.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
        }
        pos = next + 2;
    }
    if (!readBody(link, buffer, record)) return false;
    std::string connection = lower(record.header("connection"));
    // HTTP/1.1 stays open unless the whole lowercased value is "close"; other versions close
    // unless it is exactly "keep-alive".
    request.keepAlive = version == "HTTP/1.1" ? connection != "close" : connection == "keep-alive";
    return true;
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 302:
            return "Found";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// The head has no closing blank line, so callers can add headers and then "\r\n".
std::string statusHead(int status, const std::string& contentType, int64_t length, bool keepAlive) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    head += "Server: fl-test\r\n";
    if (!contentType.empty()) head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    return head;
}

// Sends body bytes [from, from + length) of the route's content, throttled and cut as asked.
// False when the connection is to be closed afterwards (cut, or a send failed).
// bytes null: from the file.
bool sendBody(Link& link, const std::string* bytes, int fileFd, int64_t from, int64_t length,
              int64_t cutAfter, int64_t bytesPerSecond) {
    // A negative cutAfter never cuts. With length 1000 and cutAfter 300, only 300 bytes go out and
    // the result is false, so the client gets fewer bytes than announced and the connection then
    // closes.
    bool cut = cutAfter >= 0 && cutAfter < length;
    if (cut) length = cutAfter;
    const auto start = Clock::now();
    int64_t sent = 0;
    // A throttled send uses about 50 chunks a second: at 100000 B/s, 2000-byte chunks, each due 20
    // ms later measured from start, so the pacing does not drift.
    const int64_t chunkLimit =
        bytesPerSecond > 0 ? std::clamp<int64_t>(bytesPerSecond / 50, 1, 65536) : 1 << 20;
    while (sent < length) {
        int64_t chunk = std::min(chunkLimit, length - sent);
        if (bytes) {
            if (!link.sendAll(bytes->data() + from + sent, static_cast<size_t>(chunk)))
                return false;
        } else {
            ssize_t done = link.sendFile(fileFd, from + sent, static_cast<size_t>(chunk));
            if (done <= 0) return false;
            // sendFile may send fewer bytes than asked, so the real count advances sent.
            chunk = done;
        }
        sent += chunk;
        if (bytesPerSecond > 0) {
            auto due = start + std::chrono::microseconds(sent * 1000000 / bytesPerSecond);
            std::this_thread::sleep_until(due);
        }
    }
    return !cut;
}

// The name before the colon is compared case-insensitively; a line without a colon is compared
// whole.
bool hasHeader(const std::vector<std::string>& lines, std::string_view lowerCaseName) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return lower(trim(line.substr(0, line.find(':')))) == lowerCaseName;
    });
}

// The status of a raw answer ("HTTP/1.1 302 Found..." gives 302), 0 when it has none.
int rawStatus(const std::string& raw) {
    if (raw.rfind("HTTP/", 0) != 0) return 0;
    size_t space = raw.find(' ');
    return space == std::string::npos ? 0 : std::atoi(raw.c_str() + space + 1);
}

// Sends a scripted reply; false when the connection must close afterwards.
bool answerScripted(HttpTestServer::Impl& server, Link& link, size_t logIndex,
                    const Request& request, const HttpReply& reply) {
    // Incoming bytes are read and discarded; returning false then closes the connection.
    if (reply.hold) {
        // Silent until the client leaves or the server stops.
        char sink[4096];
        while (link.receive(sink, sizeof sink) > 0) {
        }
        return false;
    }
    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    // A raw answer keeps the connection whatever the request asked: the test decides.
    const bool keepAlive = reply.raw.empty() ? request.keepAlive && !reply.close : !reply.close;
    std::string head;
    const std::string* body = &reply.raw;
    // A raw reply is sent verbatim as the body with an empty head; its status is parsed only for
    // the log.
    int status = rawStatus(reply.raw);
    if (reply.raw.empty()) {
        status = reply.status;
        head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
        for (const std::string& line : reply.headers) head += line + "\r\n";
        // Content-Length is added from the body size unless the script gave a length or a transfer
        // encoding.
        if (!hasHeader(reply.headers, "content-length") &&
            !hasHeader(reply.headers, "transfer-encoding")) {
            head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        }
        if (!keepAlive && !hasHeader(reply.headers, "connection")) head += "Connection: close\r\n";
        head += "\r\n";
        // A HEAD request gets the head only, while Content-Length still announces the full body.
        body = request.record.method == "HEAD" ? nullptr : &reply.body;
    }
    // The status is logged before sending, so it is recorded even when the send fails.
    server.setLoggedStatus(logIndex, status);
    if (!link.sendAll(head)) return false;
    if (body && !sendBody(link, body, -1, 0, static_cast<int64_t>(body->size()),
                          reply.closeAfterBytes, reply.bytesPerSecond)) {
        return false;
    }
    return keepAlive;
}

// Answers one request; false when the connection must close afterwards.
bool answer(HttpTestServer::Impl& server, Link& link, Request& request) {
    HttpRequestRecord& record = request.record;
    // A responder, when set, answers every request and no route is taken. Otherwise a scripted
    // route comes next, then the content route with its fault.
    const HttpResponder responder = server.currentResponder();
    const HttpRouteSnapshot snapshot =
        responder ? HttpRouteSnapshot{} : server.takeRoute(record.path);
    const size_t logIndex = server.logRequest(record);
    if (responder) return answerScripted(server, link, logIndex, request, responder(record));
    if (snapshot.found && snapshot.route.scripted) {
        return answerScripted(server, link, logIndex, request, *snapshot.route.scripted);
    }
    const HttpFault none;
    const HttpFault& fault = snapshot.faulty ? snapshot.route.fault : none;
    const bool head = record.method == "HEAD";
    bool keepAlive = request.keepAlive;

    // The delay comes before whichever answer follows, including a redirect or a forced error.
    if (fault.firstByteDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.firstByteDelayMs));
    }
    auto plain = [&](int status, const std::string& extra, const std::string& body) {
        std::string out =
            statusHead(status, "text/html", static_cast<int64_t>(body.size()), keepAlive) + extra +
            "\r\n";
        if (!head) out += body;
        server.setLoggedStatus(logIndex, status);
        return link.sendAll(out) && keepAlive;
    };
    // Precedence: unknown path gives 404, then redirect, then the fault's forced status with its
    // errorBody.
    if (!snapshot.found) return plain(404, "", "<html><body>404 Not Found</body></html>");
    if (!fault.redirectTo.empty()) {
        return plain(302, "Location: " + fault.redirectTo + "\r\n", "<html>moved</html>");
    }
    if (fault.status != 0) return plain(fault.status, "", fault.errorBody);

    const HttpRoute& route = snapshot.route;
    int fileFd = -1;
    int64_t size = 0;
    if (route.body) {
        size = static_cast<int64_t>(route.body->size());
    } else {
        fileFd = ::open(route.filePath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fileFd < 0 || ::fstat(fileFd, &info) != 0) {
            if (fileFd >= 0) ::close(fileFd);
            return plain(404, "", "<html><body>file missing</body></html>");
        }
        size = info.st_size;
    }
    // Ranges are resolved against the announced size. With a real size of 1000 and 2000 announced,
    // "bytes=1500-" gives 1500-1999, which leaves realLength 0, so the head claims 500 bytes and
    // none are sent.
    const int64_t announced = fault.announcedSize >= 0 ? fault.announcedSize : size;
    int64_t first = 0, last = announced - 1;
    int kind = 0;
    if (std::string range = record.header("range"); !range.empty() && !fault.ignoreRange) {
        kind = parseRange(range, announced, first, last);
    }
    std::string validators;
    if (!route.etag.empty()) validators += "ETag: " + route.etag + "\r\n";
    if (!route.lastModified.empty()) validators += "Last-Modified: " + route.lastModified + "\r\n";
    validators += "Accept-Ranges: bytes\r\n";
    if (kind == 2) {
        if (fileFd >= 0) ::close(fileFd);
        return plain(
            416, validators + "Content-Range: bytes */" + std::to_string(announced) + "\r\n", "");
    }
    if (kind == 0) {
        first = 0;
        last = announced - 1;
    }
    // What is really there to send of [first, last].
    const int64_t realLast = std::min(last, size - 1);
    const int64_t realLength = std::max<int64_t>(0, realLast - first + 1);
    // lengthDelta changes only the announced length and the Content-Range end. For range 0-99 with
    // delta 10, the head claims 110 bytes and 0-109 while 100 bytes are sent.
    const int64_t announcedLength = (last - first + 1) + fault.lengthDelta;
    const bool lies = fault.lengthDelta != 0 || announced != size;
    // When the head does not match the bytes sent, the connection closes afterwards, so the client
    // sees a short body instead of reading on into a next answer.
    if (lies) keepAlive = false;
    const int status = kind == 1 ? 206 : 200;
    std::string out =
        statusHead(status, route.contentType, std::max<int64_t>(0, announcedLength), keepAlive) +
        validators;
    if (kind == 1) {
        out += "Content-Range: bytes " + std::to_string(first) + "-" +
               std::to_string(first + announcedLength - 1) + "/" + std::to_string(announced) +
               "\r\n";
    }
    out += "\r\n";
    server.setLoggedStatus(logIndex, status);
    bool ok = link.sendAll(out);
    if (ok && !head) {
        ok = sendBody(
            link, route.body.get(), fileFd, first, realLength, fault.closeAfterBytes,
            fault.bytesPerSecond > 0 ? fault.bytesPerSecond : server.bytesPerSecond.load());
    }
    if (fileFd >= 0) ::close(fileFd);
    return ok && keepAlive;
}

}  // namespace

// buffer lives across requests, so pipelined bytes left over from one request start the next. The
// stopping flag is checked only between requests. In echo mode, bytes are sent back unparsed.
void serveHttpConnection(HttpTestServer::Impl& server, int fd, int connectionId) {
    {
        // The inner scope destroys the Link, and so sends the TLS shutdown, before the fd is shut
        // down below.
        Link link(server, fd, connectionId);
        if (link.handshake()) {
            std::string buffer;
            while (!server.stopping) {
                if (server.echo) {
                    char chunk[8192];
                    ssize_t got = link.receive(chunk, sizeof chunk);
                    if (got <= 0 || !link.sendAll(chunk, static_cast<size_t>(got))) break;
                    continue;
                }
                Request request;
                request.record.connectionId = connectionId;
                if (!readRequest(link, buffer, request)) break;
                if (!answer(server, link, request)) break;
            }
        }
    }
    ::shutdown(fd, SHUT_RDWR);
    server.forgetSocket(fd);
}

}  // namespace fl::test
