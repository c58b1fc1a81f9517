/*
 * Runs the network interceptor and its Qt component against a real proxy and a local HTTP server.
 * SetUp installs the provider module into a per-test folder, and each interceptor is built on that
 * installed copy. Requests are sent through the interceptor's proxy port from this very process,
 * which each test first allows. Send events are copied into m_captured under m_mutex, because the
 * handler can be called while the test thread is reading the list. The component tests receive Qt
 * signals instead of handler calls, and they pump the event loop until the signals arrive.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "SocketClient.h"
#include "platform/capture/EmbeddedProvider.h"
#include "platform/capture/InterceptorComponent.h"
#include "platform/capture/NetworkInterceptor.h"
#include "support/TempFolder.h"

namespace fl {
namespace {

using test::alwaysOk;
using test::HttpTestServer;
using test::okReply;
using test::readBytes;
using test::readFile;
using test::sendText;
using test::TempFolder;
using test::writeFile;

// One send event, holding its own copies of the event's text so that it can be checked after the
// handler has returned.
struct Captured {
    std::string processName;
    int socket;
    std::string data;
    int flags;
};

// The interceptor reports the sending process by name. Since the test binary sends the requests
// itself, the expected name is the file name behind /proc/self/exe.
std::string ownExecutableName() {
    return std::filesystem::read_symlink("/proc/self/exe").filename().string();
}

std::string get(int port, const std::string& path) {
    std::string authority = "127.0.0.1:" + std::to_string(port);
    return "GET http://" + authority + path + " HTTP/1.1\r\nHost: " + authority +
           "\r\nProxy-Connection: keep-alive\r\n\r\n";
}

// m_folder is declared before m_installer because the installer's initializer reads
// m_folder.path(), and members are built in declaration order.
class NetworkInterceptorTest : public ::testing::Test {
  protected:
    // Every interceptor in this fixture runs the installed module, so a failed install stops the
    // test at once instead of producing misleading failures later.
    void SetUp() override { ASSERT_TRUE(m_installer.install(FL_PROVIDER_MODULE_FILE)); }

    // One request through the proxy on its own connection; returns when it is answered.
    static void request(int proxyPort, const std::string& text, const std::string& reply) {
        // A new client connection for each call, so every request opens its own connection to the
        // proxy.
        int fd = test::connectTo(proxyPort);
        ASSERT_GE(fd, 0);
        sendText(fd, text);
        // Reads exactly reply.size() bytes, so it returns as soon as the answer is complete
        // instead of waiting for the keep-alive connection to close.
        EXPECT_EQ(readBytes(fd, reply.size()), reply);
        close(fd);
    }

    // Returns a copy taken under the lock, so the caller can inspect it while more events may
    // still be appended.
    std::vector<Captured> captured() {
        std::lock_guard lock(m_mutex);
        return m_captured;
    }

    TempFolder m_folder;
    ProviderInstaller m_installer{embeddedProviderModule(), m_folder.path()};
    std::mutex m_mutex;
    std::vector<Captured> m_captured;
    // Records every event it is given, taking the same lock as captured().
    NetworkInterceptor::SendHandler m_handler = [this](const NetworkInterceptor::SendEvent& e) {
        std::lock_guard lock(m_mutex);
        m_captured.push_back({std::string(e.processName), e.socket, std::string(e.data), e.flags});
        return 0;
    };
};

// Each case installs a fresh module in its own folder and then spoils it in one way. After that,
// start and openInterception must both fail, the port must stay 0, and closeInterception must do
// no harm when nothing is open.
TEST_F(NetworkInterceptorTest, CannotStartOrOpenWithoutAValidInstalledModule) {
    struct Case {
        const char* what;
        void (*spoil)(const ProviderInstaller&);
    } const cases[] = {
        {"not registered", [](const ProviderInstaller& i) { i.uninstall(); }},
        {"module missing",
         [](const ProviderInstaller& i) { std::filesystem::remove(i.installedModulePath()); }},
        {"module damaged",
         [](const ProviderInstaller& i) {
             std::string bytes = readFile(i.installedModulePath());
             // Changes the middle byte, so the file keeps its size but no longer matches the
             // carried module.
             bytes[bytes.size() / 2] ^= 0x55;
             writeFile(i.installedModulePath(), bytes);
         }},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        ProviderInstaller installer(embeddedProviderModule(), folder.path());
        ASSERT_TRUE(installer.install(FL_PROVIDER_MODULE_FILE));
        c.spoil(installer);
        NetworkInterceptor interceptor(installer, m_handler);
        EXPECT_FALSE(interceptor.start()) << c.what;
        EXPECT_FALSE(interceptor.isRunning()) << c.what;
        EXPECT_EQ(interceptor.port(), 0) << c.what;
        EXPECT_FALSE(interceptor.openInterception()) << c.what;
        interceptor.closeInterception();
        EXPECT_FALSE(interceptor.isIntercepting()) << c.what;
    }
}

// The installed module's path showing up in /proc/self/maps proves that the module was mapped from
// the installed location, not from the build output.
TEST_F(NetworkInterceptorTest, RunsTheInstalledModule) {
    NetworkInterceptor interceptor(m_installer, m_handler);
    ASSERT_TRUE(interceptor.start());
    EXPECT_GT(interceptor.port(), 0);
    std::string maps = readFile("/proc/self/maps");
    EXPECT_NE(maps.find(m_installer.installedModulePath().string()), std::string::npos);
}

// No events are raised for the request before openInterception or the one after closeInterception.
// Exactly one event is raised for the request made while interception is open.
TEST_F(NetworkInterceptorTest, RaisesTheSendEventOnlyWhileOpen) {
    HttpTestServer server(alwaysOk());
    NetworkInterceptor interceptor(m_installer, m_handler);
    ASSERT_TRUE(interceptor.start());
    // Allows this process so that the proxy relays its requests instead of refusing them.
    interceptor.allowProcess(getpid());
    const std::string reply = okReply("");

    request(interceptor.port(), get(server.port(), "/before"), reply);
    EXPECT_TRUE(captured().empty());

    ASSERT_TRUE(interceptor.openInterception());
    EXPECT_TRUE(interceptor.isIntercepting());
    request(interceptor.port(), get(server.port(), "/vcloud/v.mp4"), reply);
    auto events = captured();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].processName, ownExecutableName());
    // The reported bytes must equal everything the server received on its newest connection. That
    // is the rewritten request the proxy sent upstream.
    EXPECT_EQ(events[0].data, server.receivedByConnection().back());
    // A prefix check (rfind at 0): the reported request is in origin form, "GET /path", not the
    // absolute form the client sent.
    EXPECT_EQ(events[0].data.rfind("GET /vcloud/v.mp4 HTTP/1.1\r\nHost: ", 0), 0u);
    EXPECT_GE(events[0].socket, 0);
    EXPECT_EQ(events[0].flags, MSG_NOSIGNAL);

    // Closing twice is allowed; the second call changes nothing.
    interceptor.closeInterception();
    interceptor.closeInterception();
    EXPECT_FALSE(interceptor.isIntercepting());
    request(interceptor.port(), get(server.port(), "/after"), reply);
    EXPECT_EQ(captured().size(), 1u);
}

TEST(NetworkInterceptorText, TurnsEachZeroByteIntoASpace) {
    // The explicit length of 6 keeps the zero bytes that a plain literal would cut off. Each zero
    // becomes a space and the length is unchanged, so "\0a\0\0b\0" gives " a  b ".
    EXPECT_EQ(NetworkInterceptor::textForm(std::string("\0a\0\0b\0", 6)), " a  b ");
    EXPECT_EQ(NetworkInterceptor::textForm(""), "");
}

// Runs the event loop until done() or 5 s passed.
template <typename Done>
void processEventsUntil(Done done) {
    // Each processEvents call waits at most 20 ms, so the deadline is checked often. The loop
    // returns on timeout too, so callers must assert on the result afterwards.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The component delivers its signals on the application's main thread, one sendCaptured for each
// upstream send, followed by a responseCaptured for the answer's head.
TEST_F(NetworkInterceptorTest, ComponentDeliversEventsOnItsOwnThread) {
    HttpTestServer server(alwaysOk());
    InterceptorComponent component(m_installer);
    ASSERT_TRUE(component.start());
    component.allowProcess(getpid());
    struct Signal {
        QString processName;
        QByteArray text;
        int flags;
        bool onGuiThread;
    };
    // One entry per sendCaptured. onGuiThread records whether the slot ran on qApp's thread.
    std::vector<Signal> delivered;
    QObject::connect(
        &component, &InterceptorComponent::sendCaptured,
        [&](const QString& name, qintptr, const QByteArray& text, int flags) {
            delivered.push_back({name, text, flags, QThread::currentThread() == qApp->thread()});
        });
    // The answer's head comes after the request it answers, on the same socket.
    std::vector<std::pair<qintptr, QByteArray>> answers;
    std::size_t requestsBeforeAnswer = 0;
    qintptr requestSocket = -1;
    QObject::connect(&component, &InterceptorComponent::sendCaptured,
                     [&](const QString&, qintptr socket, const QByteArray&, int) {
                         // Keeps the socket of the first send, so that it can be compared with the
                         // socket the answer is reported on.
                         if (requestSocket < 0) requestSocket = socket;
                     });
    QObject::connect(&component, &InterceptorComponent::responseCaptured,
                     [&](qintptr socket, const QByteArray& head) {
                         // Counts how many sends had been delivered when the answer arrived. This
                         // checks that the answer comes after both parts of the request.
                         requestsBeforeAnswer = delivered.size();
                         answers.emplace_back(socket, head);
                     });
    // The browser is told to trust this key inside TLS: a base64 SHA-256.
    EXPECT_EQ(component.trustedKeyHash().size(), 44);
    ASSERT_TRUE(component.openInterception());
    std::string authority = "127.0.0.1:" + std::to_string(server.port());
    // Built with an explicit length so that the zero byte stays in the body.
    const std::string body("a\0b", 3);
    request(component.port(),
            "POST http://" + authority + "/p HTTP/1.1\r\nHost: " + authority +
                "\r\nContent-Length: 3\r\n\r\n" + body,
            okReply(""));
    // Signals are queued to the main thread and only run while events are processed. The head and
    // the body arrive as two separate sends.
    processEventsUntil([&] { return delivered.size() >= 2; });
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].processName, QString::fromStdString(ownExecutableName()));
    EXPECT_TRUE(delivered[0].text.startsWith("POST /p HTTP/1.1\r\n"));
    // The body "a\0b" comes through the text form with its zero byte turned into a space.
    EXPECT_EQ(delivered[1].text, QByteArray("a b"));
    EXPECT_EQ(delivered[1].flags, MSG_NOSIGNAL);
    EXPECT_TRUE(delivered[0].onGuiThread && delivered[1].onGuiThread);
    processEventsUntil([&] { return !answers.empty(); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, requestSocket);
    // okReply("") has an empty body, so the whole reply is its head.
    EXPECT_EQ(answers[0].second, QByteArray::fromStdString(okReply("")));
    EXPECT_EQ(requestsBeforeAnswer, 2u);
}

// Events that were queued before closeInterception are dropped even when interception is reopened
// right away. Only the event from the request made after reopening is delivered.
TEST_F(NetworkInterceptorTest, ComponentDropsEventsQueuedBeforeClosing) {
    HttpTestServer server(alwaysOk());
    InterceptorComponent component(m_installer);
    ASSERT_TRUE(component.start());
    component.allowProcess(getpid());
    std::vector<QByteArray> texts;
    QObject::connect(
        &component, &InterceptorComponent::sendCaptured,
        [&](const QString&, qintptr, const QByteArray& text, int) { texts.push_back(text); });
    ASSERT_TRUE(component.openInterception());
    request(component.port(), get(server.port(), "/queued"), okReply(""));
    component.closeInterception();  // the event is queued but not yet delivered
    ASSERT_TRUE(component.openInterception());
    request(component.port(), get(server.port(), "/delivered"), okReply(""));
    processEventsUntil([&] { return !texts.empty(); });
    // One more pass over the event loop, so that any stray late event would be counted before the
    // size is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].startsWith("GET /delivered "));
}

}  // namespace
}  // namespace fl
