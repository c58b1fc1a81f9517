// FTP downloads against a real local FTP server (pyftpdlib, Debian's python3-pyftpdlib): the
// credentials of the parameters or of the address, stop and resume over a REST offset, refused
// logins. A fresh FTP download runs on one connection whatever the count: splitting it would
// need REST on every helper, and a server without it would then fail a download that one
// connection completes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "EngineTestSupport.h"

namespace fl::test {
namespace {

// The FTP server as a child process serving one folder to one user.
class FtpTestServer {
  public:
    FtpTestServer(const std::string& folder, const std::string& user, const std::string& password,
                  const std::string& bytesPerSecond = "") {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            // Dies with the test even when a watchdog ends it before the destructor runs.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(out[1], STDOUT_FILENO);
            execl("/usr/bin/python3", "python3", FL_FTP_SERVER_SCRIPT, folder.c_str(), user.c_str(),
                  password.c_str(),
                  bytesPerSecond.empty() ? static_cast<char*>(nullptr) : bytesPerSecond.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 15000) > 0) {
            char buffer[64];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<size_t>(n));
        }
        close(out[0]);
        m_port = std::atoi(line.c_str());
    }
    ~FtpTestServer() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    bool running() const { return m_pid > 0 && m_port > 0; }
    // credentials: "user:password@" or empty.
    std::string url(const std::string& name, const std::string& credentials = {}) const {
        return "ftp://" + credentials + "127.0.0.1:" + std::to_string(m_port) + "/" + name;
    }

  private:
    pid_t m_pid = -1;
    int m_port = 0;
};

class EngineFtpTest : public EngineTest {
  protected:
    EngineFtpTest() : m_served(m_dir.file("served")) { ::mkdir(m_served.c_str(), 0755); }
    std::string m_served;
};

TEST_F(EngineFtpTest, DownloadsWithTheCredentialsOfTheParametersOrOfTheAddress) {
    const std::string body = patternBytes(700 * 1024, 5);
    writeFile(m_served + "/clip.mp4", body);
    FtpTestServer server(m_served, "fl", "secret");
    ASSERT_TRUE(server.running()) << "the FTP server did not start (python3-pyftpdlib missing?)";

    struct Case {
        const char* what;
        std::string url;
        std::string user, password;
        int connections;
    };
    const Case cases[] = {
        {.what = "parameters, one connection",
         .url = server.url("clip.mp4"),
         .user = "fl",
         .password = "secret",
         .connections = 1},
        {.what = "parameters, three connections",
         .url = server.url("clip.mp4"),
         .user = "fl",
         .password = "secret",
         .connections = 3},
        // The address wins over the parameters' (wrong) user and password.
        {.what = "address",
         .url = server.url("clip.mp4", "fl:secret@"),
         .user = "anonymous",
         .password = "wrong",
         .connections = 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_recorder.clear();
        m_task = m_engine.createTask();
        EngineParams p =
            params(c.url, m_dir.file("f" + std::to_string(++n) + ".tmp"), c.connections);
        p.ftpUser = c.user;
        p.ftpPassword = c.password;
        ASSERT_TRUE(runToEnd(p));
        EXPECT_EQ(m_recorder.count(ConnectionFailed), 0);
        EXPECT_EQ(m_recorder.count(ConnectionStarted), 1);
        ASSERT_TRUE(m_recorder.last(SizeKnown));
        EXPECT_EQ(m_recorder.last(SizeKnown)->value3, static_cast<int32_t>(body.size()));
        EXPECT_EQ(m_recorder.last(TaskEnded)->value3, static_cast<int32_t>(body.size()));
        EXPECT_EQ(readFile(p.localFile), body);
    }
}

TEST_F(EngineFtpTest, StopAndResumeContinueFromTheBytesOnDisk) {
    // Larger than what the loopback socket buffers take in one burst, so the throttle holds.
    const std::string body = patternBytes(8 * 1024 * 1024, 9);
    writeFile(m_served + "/clip.mp4", body);
    EngineParams p = params("", m_dir.file("r.tmp"));
    p.ftpUser = "fl";
    p.ftpPassword = "secret";
    Bytes resume;
    {
        FtpTestServer slow(m_served, "fl", "secret", std::to_string(512 * 1024));
        ASSERT_TRUE(slow.running());
        p.sourceUrl = slow.url("clip.mp4");
        ASSERT_TRUE(m_engine.addTask(*m_task, p));
        ASSERT_TRUE(eventually([&] { return m_engine.getDoneLength(*m_task) > 200000; }));
        ASSERT_TRUE(m_engine.stopTask(*m_task, resume));
        ASSERT_TRUE(m_recorder.waitForEnd());
    }
    const int32_t doneAtStop = m_recorder.last(TaskEnded)->value3;
    EXPECT_GT(doneAtStop, 0);
    EXPECT_LT(doneAtStop, static_cast<int32_t>(body.size()));

    // The rest comes from an unthrottled server (another port) of the same file.
    FtpTestServer fast(m_served, "fl", "secret");
    ASSERT_TRUE(fast.running());
    p.sourceUrl = fast.url("clip.mp4");
    m_recorder.clear();
    ASSERT_TRUE(m_engine.resumeTask(*m_task, p, resume));
    ASSERT_TRUE(m_recorder.waitForEnd());
    EXPECT_EQ(m_recorder.count(ConnectionFailed), 0);
    ASSERT_TRUE(m_recorder.last(SizeKnown));
    EXPECT_EQ(m_recorder.last(SizeKnown)->value3, static_cast<int32_t>(body.size()));
    EXPECT_EQ(m_recorder.last(TaskEnded)->value3, static_cast<int32_t>(body.size()));
    EXPECT_EQ(readFile(p.localFile), body);
    // Continued at an offset, not fetched again from the start.
    int64_t received = 0;
    for (const RecordedEvent& e : m_recorder.events())
        if (e.event == DataReceived) received += e.value3;
    EXPECT_EQ(received, static_cast<int64_t>(body.size()) - doneAtStop);
}

TEST_F(EngineFtpTest, RefusedLoginOrMissingFileEndsInConnectionFailed) {
    writeFile(m_served + "/clip.mp4", patternBytes(10 * 1024));
    FtpTestServer server(m_served, "fl", "secret");
    ASSERT_TRUE(server.running());
    struct Case {
        const char* what;
        std::string url, password;
    };
    const Case cases[] = {
        {.what = "wrong password", .url = server.url("clip.mp4"), .password = "wrong"},
        {.what = "no such file", .url = server.url("gone.mp4"), .password = "secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_recorder.clear();
        m_task = m_engine.createTask();
        EngineParams p = params(c.url, m_dir.file("refused.tmp"));
        p.ftpUser = "fl";
        p.ftpPassword = c.password;
        ASSERT_TRUE(runToEnd(p));
        EXPECT_EQ(m_recorder.count(ConnectionFailed), 1);
        EXPECT_EQ(m_recorder.last(TaskEnded)->value3, 0);
        EXPECT_EQ(m_recorder.count(SizeKnown), 0);
    }
}

}  // namespace
}  // namespace fl::test
