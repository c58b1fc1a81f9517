/*
 * Starts the system's nginx as a child process with a generated configuration in a fresh /tmp
 * folder, listening on a loopback port taken from closedPort(). The constructor returns once that
 * port accepts a connection or the child has ended. url(), accessLog() and errorLog() read from
 * that port and folder. The destructor stops and reaps the child, then removes the folder.
 */
#include "support/NginxServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/HttpTestServer.h"

namespace fl::test {
namespace {

// A connect to the loopback port succeeds only once nginx listens there, so this serves as the
// readiness probe.
bool accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Gives an empty string when the file cannot be opened.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

NginxServer::NginxServer(const std::string& root, const std::string& serverConfig) {
    char pattern[] = "/tmp/fl-nginx-XXXXXX";
    // On failure m_prefix stays empty and m_pid stays -1, so running() is false and the destructor
    // removes nothing.
    if (!::mkdtemp(pattern)) return;
    m_prefix = pattern;
    const uint16_t port = closedPort();
    std::ofstream conf(m_prefix + "/nginx.conf");
    // daemon off and master_process off keep the forked child itself as the serving process, so
    // m_pid is the one to signal and reap.
    conf << "daemon off;\n"
            "master_process off;\n"
            "worker_processes 1;\n"
            "pid "
         << m_prefix << "/nginx.pid;\n"
         << "error_log " << m_prefix << "/error.log warn;\n"
         << "events { worker_connections 512; }\n"
            "http {\n"
            "  types { video/mp4 mp4; }\n"
            "  default_type application/octet-stream;\n"
            "  log_format plain '$uri $status $http_range';\n"
            "  access_log "
         << m_prefix << "/access.log plain;\n";
    // Temporary folders inside the prefix keep nginx from writing outside the test's folder.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        conf << "  " << temp << "_temp_path " << m_prefix << "/" << temp << ";\n";
    }
    conf << "  server {\n"
            "    listen 127.0.0.1:"
         << port << ";\n"
         << "    root " << root << ";\n"
         << serverConfig << "\n  }\n}\n";
    conf.close();
    m_pid = ::fork();
    if (m_pid == 0) {
        ::execl("/usr/sbin/nginx", "nginx", "-p", m_prefix.c_str(), "-c",
                (m_prefix + "/nginx.conf").c_str(), "-e", (m_prefix + "/error.log").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (m_pid < 0) return;
    // 250 tries 20 ms apart is about 5 s; if none succeeds, m_port stays 0 but m_pid stays set, so
    // the destructor still stops the child.
    for (int i = 0; i < 250; ++i) {
        if (accepts(port)) {
            m_port = port;
            return;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;  // it ended: a bad configuration, or no nginx
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

NginxServer::~NginxServer() {
    // SIGQUIT asks nginx to shut down gracefully; after 250 × 20 ms it gets SIGKILL.
    if (m_pid > 0) {
        ::kill(m_pid, SIGQUIT);
        int status = 0;
        bool reaped = false;
        for (int i = 0; i < 250 && !reaped; ++i) {
            reaped = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
            if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
    }
    if (!m_prefix.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_prefix, ignored);
    }
}

std::string NginxServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> NginxServer::accessLog(const std::string& path) const {
    std::vector<std::string> lines;
    std::istringstream in(slurp(m_prefix + "/access.log"));
    for (std::string line; std::getline(in, line);) {
        // A starts-with match on path plus a space: "/v.mp4" keeps "/v.mp4 206 bytes=0-" but not
        // "/v.mp4x 200 -".
        if (path.empty() || line.rfind(path + " ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

std::string NginxServer::errorLog() const { return slurp(m_prefix + "/error.log"); }

}  // namespace fl::test
