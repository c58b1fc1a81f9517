#pragma once

// nginx from the system (/usr/sbin/nginx), run by a test as its own single process: its own
// prefix, configuration, logs and temporary folders inside a folder of the test's, listening
// on a loopback port, in the foreground. It serves the files of root; serverConfig adds
// directives (locations) to its server block. Every request is logged as a line
// "<uri> <status> <Range header or ->" (accessLog()).
//
//   fl::test::NginxServer nginx(folder.path() / "www", "location /gone/ { return 410; }");
//   ASSERT_TRUE(nginx.running());
//   std::string url = nginx.url("/v.mp4");
//
// The destructor stops the process it started (SIGQUIT, then SIGKILL after 5 s) and reaps it.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fl::test {

class NginxServer {
  public:
    NginxServer(const std::string& root, const std::string& serverConfig = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Started and accepting connections.
    bool running() const { return m_pid > 0 && m_port != 0; }
    uint16_t port() const { return m_port; }
    std::string url(const std::string& path) const;
    // Lines of the access log so far, for the path when it is given.
    std::vector<std::string> accessLog(const std::string& path = {}) const;
    // The error log, for a failing test's message.
    std::string errorLog() const;

  private:
    std::string m_prefix;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
};

}  // namespace fl::test
