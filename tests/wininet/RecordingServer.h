#pragma once

// A loopback server that keeps the exact bytes of every request it receives and answers each
// with bytes the test scripts, well-formed or not. Plain TCP, or TLS with a certificate the
// test makes. One connection at a time, one request per connection, closed after the answer.
//
//   fl::test::RecordingServer server([](const RecordedRequest&) {
//       return fl::test::httpResponse("HTTP/1.1 200 OK", {"Set-Cookie: a=1"}, "body");
//   });
//   ... fetch http://127.0.0.1:<server.port()>/ ...
//   server.requests()[0].head;  // "GET / HTTP/1.1\r\nHost: ...\r\n\r\n"
//
// Threads: one server thread; every public member may be called from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fl::test {

struct RecordedRequest {
    std::string head;  // request line and header lines up to and including the empty line
    std::string body;  // as many bytes as Content-Length announced
    std::string requestLine() const { return head.substr(0, head.find("\r\n")); }
};

struct TlsFiles {
    std::string certificate;  // PEM
    std::string privateKey;   // PEM
};

class RecordingServer {
  public:
    // The answer to a request; std::nullopt holds the connection open without answering until
    // the client gives up or the server stops.
    using Responder = std::function<std::optional<std::string>(const RecordedRequest&)>;

    explicit RecordingServer(Responder responder, TlsFiles tls = {});
    ~RecordingServer();
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    std::uint16_t port() const { return m_port; }
    std::vector<RecordedRequest> requests() const;

  private:
    void run();
    void serveOne(int fd);

    Responder m_responder;
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    void* m_tlsContext = nullptr;  // SSL_CTX, kept out of this header
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// "status\r\n" + each line + "\r\n" + "Content-Length: n\r\n\r\n" + body.
std::string httpResponse(const std::string& statusLine, const std::vector<std::string>& lines,
                         const std::string& body);

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
std::uint16_t closedPort();

// Makes a self-signed certificate for hostName and 127.0.0.1 in folder with the openssl
// command; false when that fails.
bool makeSelfSignedCertificate(const std::string& folder, const std::string& hostName,
                               TlsFiles& files);

}  // namespace fl::test
