#pragma once

// The one HTTP/1.1 server of the tests and benchmarks: it binds a loopback address on a port
// the system picks, serves bytes or files by path, honours Range, answers with scripted
// replies, records what it receives, and misbehaves on request.
//
//   fl::test::HttpTestServer server;                 // listening once constructed
//   server.serve("/v.mp4", bytes);                   // or serveFile("/v.mp4", "/tmp/big")
//   std::string url = server.url("/v.mp4");          // "http://127.0.0.1:<port>/v.mp4"
//   fl::test::HttpFault cut; cut.closeAfterBytes = 1000; cut.faultyResponses = 1;
//   server.setFault("/v.mp4", cut);                  // the first answer is cut after 1000 bytes
//   auto log = server.requests();                    // every request seen, in arrival order
//
// Scripted answers, for tests that need one exact answer rather than content:
//
//   server.reply("/page.html", {.status = 404, .headers = {"Content-Type: text/html"},
//                               .body = "<p>gone</p>"});
//   server.respondWith([](const fl::test::HttpRequestRecord& r) {   // every request
//       return fl::test::HttpReply::bytes("HTTP/1.1 200 OK\nX-A: 1\n\nbroken");
//   });
//
// Options (HttpServerOptions): TLS with a certificate of the test's making, or echo (every
// byte received is sent back, for tunnels), instead of plain HTTP.
//
// Behaviour of a plain route:
// - GET and HEAD; persistent connections (keep-alive) unless the client asks to close.
// - "Range: bytes=a-b", "bytes=a-" and suffix "bytes=-n" give 206 with Content-Range;
//   a range that starts at or beyond the end gives 416 with "Content-Range: bytes */size";
//   several ranges or a malformed Range header give 200 with the whole body.
// - Every answer carries Accept-Ranges: bytes (also when the fault ignores Range, as lying
//   servers do), Content-Length, and ETag / Last-Modified when the route sets them.
// - Unknown paths answer 404 with a small HTML body.
// - A request line with an absolute address ("GET http://host/p HTTP/1.1", as a client sends
//   to an HTTP proxy) is served by its path, so one server can also stand in for a proxy.
// - A request body (Content-Length or chunked) is read and recorded, never answered to.
//
// Threads: one accept thread and one thread per connection. Every public member may be called
// from any thread at any time; a change to a route applies to requests that arrive after it.
// A responder runs on the connection's thread. The destructor closes every connection and
// joins every thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fl::test {

// Misbehaviour of one route. Fields left at their defaults change nothing.
struct HttpFault {
    // Non-zero: answer this status (403, 404, 500, 503...) with errorBody as text/html
    // instead of the content.
    int status = 0;
    std::string errorBody = "<html><body><h1>Error</h1><p>Not the video.</p></body></html>";

    // Answer 200 with the whole body even when a Range is asked for.
    bool ignoreRange = false;

    // Close the connection after this many body bytes of an answer (-1: never).
    int64_t closeAfterBytes = -1;

    // Content-Length (and the range end of Content-Range) announce the body length plus this
    // many bytes; the real body is sent and the connection closed. Positive: the body is cut
    // short of what was announced; negative: more is sent than announced.
    int64_t lengthDelta = 0;

    // Wait this long after the request before sending anything.
    int firstByteDelayMs = 0;

    // Send the body at this many bytes per second (0: as setBytesPerSecond says), a trickle.
    int64_t bytesPerSecond = 0;

    // Announce this total size instead of the real one (-1: the real size). Lets a test offer
    // a "file" of 3 GB without having the bytes; what is sent is the real content, then close.
    int64_t announcedSize = -1;

    // Answer with a redirect (302) to this address instead of the content.
    std::string redirectTo;

    // This many answers after the fault is set stay plain before the fault applies.
    int skipResponses = 0;
    // How many answers of the route then get the faults above (-1: all of them). Later
    // answers are plain.
    int faultyResponses = -1;
};

// One scripted answer. Fields left at their defaults give "200 OK" with an empty body.
struct HttpReply {
    int status = 200;
    // Header lines ("Name: value"), sent as given. Content-Length is added unless one of them
    // names Content-Length or Transfer-Encoding.
    std::vector<std::string> headers = {};
    std::string body = {};
    // Non-empty: these exact bytes are the whole answer (status, headers and body unused), for
    // answers no well-behaved server gives.
    std::string raw = {};
    // Send nothing and keep the connection open and silent until the client leaves.
    bool hold = false;
    // Close the connection after the answer (a body without Content-Length ends so). A raw
    // answer keeps the connection open otherwise, whatever the request asked.
    bool close = false;
    // Wait this long after the request before sending anything.
    int delayMs = 0;
    // Close the connection after this many bytes of the body (of the raw bytes; -1: never).
    int64_t closeAfterBytes = -1;
    // Send the body (the raw bytes) at this many bytes per second (0: at once).
    int64_t bytesPerSecond = 0;

    // An answer of exactly these bytes; with close, the connection ends after them.
    static HttpReply bytes(std::string raw, bool close = false) {
        HttpReply reply;
        reply.raw = std::move(raw);
        reply.close = close;
        return reply;
    }
};

// One request as the server received it, with what it answered.
struct HttpRequestRecord {
    std::string method;
    std::string target;  // as in the request line (absolute when sent to a proxy)
    std::string path;    // the path part, without query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string head;  // the exact bytes of the request line and headers, through the empty line
    std::string body;  // the request body (decoded when chunked)
    int connectionId = 0;  // requests on one connection share it (1 for the first connection)
    int status = 0;        // status answered (0: none, connection lost)

    // Empty when the header is absent.
    std::string header(std::string_view lowerCaseName) const;
    // "GET /p HTTP/1.1"
    std::string requestLine() const { return head.substr(0, head.find("\r\n")); }
};

// Decides the answer to every request; runs on the connection's thread.
using HttpResponder = std::function<HttpReply(const HttpRequestRecord&)>;

// Certificate and private key, PEM files.
struct TlsFiles {
    std::string certificate;
    std::string privateKey;
};

struct HttpServerOptions {
    // One of 127.0.0.0/8 (127.0.0.2 is another host than 127.0.0.1 to a client); any other
    // address leaves the server not listening.
    std::string address = "127.0.0.1";
    // Speak TLS with these files (empty: plain HTTP; files that do not load leave the server
    // not listening). A connection whose handshake fails is closed with no request and no
    // bytes recorded; it still counts as a connection.
    TlsFiles tls = {};
    // Send every byte received back on its connection instead of answering requests.
    bool echo = false;
};

class HttpTestServer {
  public:
    // Listens on loopbackAddress (see HttpServerOptions::address).
    explicit HttpTestServer(std::string loopbackAddress = "127.0.0.1");
    explicit HttpTestServer(HttpServerOptions options);
    // Answers every request with what responder returns (see respondWith).
    explicit HttpTestServer(HttpResponder responder, HttpServerOptions options = {});
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // False when the socket could not be bound (then no thread runs).
    bool listening() const;
    uint16_t port() const;
    // "http://<loopback address>:<port>" + path ("https://" with TLS); with host, that host
    // name instead ("localhost" is a different host name for the same server).
    std::string url(std::string_view path) const;
    std::string url(std::string_view host, std::string_view path) const;

    // Serve these bytes at path (replacing the route's content; its fault stays).
    void serve(const std::string& path, std::string body,
               const std::string& contentType = "application/octet-stream");
    // Serve the file's bytes at path, read on every request (the file may be large: it is
    // sent with sendfile when no fault or throttle applies).
    void serveFile(const std::string& path, const std::string& filePath,
                   const std::string& contentType = "application/octet-stream");
    // Validators sent with the route's answers (empty: not sent).
    void setValidators(const std::string& path, const std::string& etag,
                       const std::string& lastModified);
    // Answer every request for path with this reply (replacing the route's content).
    void reply(const std::string& path, HttpReply reply);
    // Answer every request with what responder returns, whatever the path (routes unused);
    // an empty function gives the routes back.
    void respondWith(HttpResponder responder);
    void setFault(const std::string& path, const HttpFault& fault);
    void clearFault(const std::string& path);

    // Throttle every connection to this many body bytes per second (0: unthrottled). Applies
    // to answers that start after the call.
    void setBytesPerSecond(int64_t bytesPerSecond);

    std::vector<HttpRequestRecord> requests() const;
    // Requests for path, in arrival order.
    std::vector<HttpRequestRecord> requestsFor(std::string_view path) const;
    void clearRequests();
    // Connections accepted so far.
    int connectionCount() const;
    // Every byte received, one string per accepted connection in the order of acceptance.
    std::vector<std::string> receivedByConnection() const;
    // Every byte received, connection after connection.
    std::string received() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> m_impl;
};

// "statusLine\r\n" + each line + "\r\n" + "Content-Length: n\r\n\r\n" + body, for raw answers.
std::string httpResponse(const std::string& statusLine, const std::vector<std::string>& lines,
                         const std::string& body);

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
uint16_t closedPort();

// Makes a self-signed certificate for hostName and 127.0.0.1 in folder (cert.pem, key.pem) with
// the openssl command; false when that fails.
bool makeSelfSignedCertificate(const std::string& folder, const std::string& hostName,
                               TlsFiles& files);

}  // namespace fl::test
