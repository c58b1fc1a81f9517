#pragma once

// A small upstream server on 127.0.0.1 for the capture tests. It records every byte it
// receives, per connection, and answers each complete request with a reply of the test's
// choosing (Http), or sends every byte back (Echo). Its request framing is deliberately
// simple and separate from the proxy's own.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace fl::test {

class LoopbackServer {
  public:
    struct Reply {
        std::string bytes;
        bool close = false;  // end the connection after the reply
    };
    using Responder = std::function<Reply(const std::string& request)>;
    enum class Mode { Http, Echo };

    explicit LoopbackServer(Mode mode, Responder responder = {});
    // Speaks TLS with this certificate and key (PEM files) before anything else.
    LoopbackServer(Mode mode, Responder responder, const std::string& certificateFile,
                   const std::string& keyFile);
    ~LoopbackServer();

    int port() const { return m_port; }
    // Bytes received, one string per accepted connection in the order of acceptance.
    std::vector<std::string> connections() const;
    std::string received() const;

  private:
    void acceptLoop();
    void serve(std::size_t index, int fd);
    void record(std::size_t index, const std::string& bytes);

    Mode m_mode;
    Responder m_responder;
    ssl_ctx_st* m_tls = nullptr;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    int m_port = 0;
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_received;
    std::vector<std::thread> m_threads;
};

// Client side helpers; every socket gets a 5 s receive and send timeout.
int connectTo(int port);
void sendText(int fd, std::string_view text);
// Reads until n bytes arrived, the peer closed, or the timeout struck.
std::string readBytes(int fd, std::size_t n);
std::string readUntilClose(int fd);

// A reply with a body and its Content-Length.
std::string okReply(std::string_view body);

}  // namespace fl::test
