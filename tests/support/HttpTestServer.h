#pragma once

// A small HTTP/1.1 server for tests and benchmarks: it binds 127.0.0.1 on a port the system
// picks, serves bytes or files by path, honours Range, and misbehaves on request.
//
//   fl::test::HttpTestServer server;                 // listening once constructed
//   server.serve("/v.mp4", bytes);                   // or serveFile("/v.mp4", "/tmp/big")
//   std::string url = server.url("/v.mp4");          // "http://127.0.0.1:<port>/v.mp4"
//   fl::test::HttpFault cut; cut.closeAfterBytes = 1000; cut.faultyResponses = 1;
//   server.setFault("/v.mp4", cut);                  // the first answer is cut after 1000 bytes
//   auto log = server.requests();                    // every request seen, in arrival order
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
//
// Threads: one accept thread and one thread per connection. Every public member may be called
// from any thread at any time; a change to a route applies to requests that arrive after it.
// The destructor closes every connection and joins every thread.

#include <chrono>
#include <cstdint>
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

// One request as the server received it, with what it answered.
struct HttpRequestRecord {
    std::string method;
    std::string target;  // as in the request line (absolute when sent to a proxy)
    std::string path;    // the path part, without query
    std::map<std::string, std::string> headers;  // names in lower case
    int connectionId = 0;                        // requests on one connection share it
    int status = 0;                              // status answered (0: none, connection lost)

    // Empty when the header is absent.
    std::string header(std::string_view lowerCaseName) const;
};

class HttpTestServer {
  public:
    // Listens on loopbackAddress, one of 127.0.0.0/8 (127.0.0.2 is another host than
    // 127.0.0.1 to a client); any other address leaves the server not listening.
    explicit HttpTestServer(std::string loopbackAddress = "127.0.0.1");
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // False when the socket could not be bound (then no thread runs).
    bool listening() const;
    uint16_t port() const;
    // "http://<loopback address>:<port>" + path; with host, that host name instead
    // ("localhost" is a different host name for the same server).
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

    struct Impl;

  private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace fl::test
