/*
 * Tests the new-task window's sniffing path. Captured sends are fed in as interceptor signals,
 * kept only when they come from this program, and listed as rows. A timer tick then picks the
 * first captured video request whose answer is a video and turns it into a task. After that the
 * interception and the timer stop, the rows are cleared and the window closes. Most tests emit the
 * interceptor's signals directly. One drives a real hidden browser against a local HTTP server
 * inside a private network namespace, and one points the window at a missing or short-lived
 * browser binary to check how the failure is reported.
 */
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>
#include <QTimer>

#include "NetworkIsolation.h"
#include "NewTaskFixture.h"
#include "platform/browser/HiddenBrowser.h"
#include "platform/capture/InterceptorComponent.h"
#include "support/HttpTestServer.h"
#include "support/QtTempFolder.h"

namespace fl::test {
namespace {

// Upper bound for the real-browser test. The browser must start, load the page and request the
// video before a task appears, so this is far longer than the waits used with emitted captures.
constexpr int kSniffTimeoutMs = 30000;

// The caller name the capture reports for this process.
QString ownProcessName() {
    // Resolves the /proc/self/exe link to the running binary's path and keeps only its file name.
    // The capture reports this same name as the caller of sends made by this process.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
}

// Page served to the real browser. Its script sets the video source after the element exists, so
// the marked request comes from a media element. The k=1 query is one the task address must keep.
const char kPage[] =
    "<!doctype html><html><head><title>hero</title></head><body>"
    "<video id=\"v\" autoplay muted></video><script>"
    "document.getElementById('v').src = '/vcloud/clip.mp4?k=1';"
    "</script></body></html>";

// Adds accessors over the window's controls, looked up by object name, and helpers that feed the
// interceptor as if traffic had been captured.
class Sniffing : public NewTaskFixture {
  protected:
    // List the window fills with kept sends. Each kept send adds exactly one row, which the filter
    // test counts.
    QTableWidget& captureList() const { return *control<QTableWidget>(u"超级列表框1"); }
    InterceptorComponent& interceptor() const { return *control<InterceptorComponent>(u"网截1"); }
    // Emits the interceptor's send signal the way the capture would: caller process, socket id,
    // raw request text and a trailing 0. Socket 0 is the default for tests that never answer a
    // request.
    void capture(const QString& process, const QByteArray& text, qintptr socket = 0) {
        emit interceptor().sendCaptured(process, socket, text, 0);
    }
    // Emits a response head for a socket. The window pairs it with the row sent on that socket, so
    // the socket passed here must match the one given to capture.
    void answer(qintptr socket, const QByteArray& head) {
        emit interceptor().responseCaptured(socket, head);
    }
    // Fills the download address and file name so the start button can run. The empty message
    // proves no validation complaint was raised for these inputs.
    void fillReadyToStart(const QString& address) {
        edit(u"编辑框_下载地址")->setText(address);
        edit(u"编辑框_文件名称")->setText(QStringLiteral("clip"));
        ASSERT_EQ(message(), QString());
    }
};

// The process filter keeps a send only when the caller name contains the program's lowercase name,
// case-sensitively. That is why the copy with a prefix and suffix is kept, while the capitalised
// name, another browser and an empty name are dropped.
TEST_F(Sniffing, OnlySendsOfThisProgramBecomeRows) {
    const QString own = ownProcessName();
    // The cases below assume the binary's own name contains that lowercase name. Under any other
    // name the first case would fail for an unrelated reason, so this precondition is asserted
    // first.
    ASSERT_TRUE(own.contains(QStringLiteral("fernlatch"))) << "the binary carries the name";
    struct Case {
        QString process;
        bool kept;
    };
    const Case cases[] = {
        {.process = own, .kept = true},
        {.process = QStringLiteral("fernlatch"), .kept = true},
        {.process = QStringLiteral("my-fernlatch-copy"), .kept = true},
        {.process = QStringLiteral("Fernlatch"), .kept = false},
        {.process = QStringLiteral("chromium"), .kept = false},
        {.process = QString(), .kept = false},
    };
    openQuiet();
    int rows = 0;
    for (const Case& c : cases) {
        capture(c.process, QByteArray("GET /vcloud/x HTTP/1.1\r\n"));
        // Only kept cases raise the expected count, so after the six cases rows is 3 and the next
        // row index is also 3.
        if (c.kept) ++rows;
        EXPECT_EQ(captureList().rowCount(), rows) << c.process.toStdString();
    }
    // Four bytes including a NUL and a 0xFF. Comparing through toLatin1 maps each char back to one
    // byte, so the row's column 2 must hold the request unchanged, embedded NUL included.
    const QByteArray bytes("a\0b\xff", 4);
    capture(own, bytes);
    // The row just added sits at index rows, which is 3, because the earlier kept sends filled
    // rows 0 to 2.
    EXPECT_EQ(captureList().item(rows, 2)->text().toLatin1(), bytes) << "kept byte for byte";
    // Only column 2 carries text; columns 0 and 1 of a row get no item at all.
    for (int column : {0, 1}) EXPECT_EQ(captureList().item(0, column), nullptr);
}

TEST_F(Sniffing, TheFirstCapturedVideoRequestWinsAndSniffingShutsDown) {
    const QString own = ownProcessName();
    openQuiet(qtPath(m_runDir) + u'/');
    m_window->show();
    edit(u"编辑框_文件名称")->setText(QStringLiteral("clip"));
    const QByteArray video = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n\r\n";
    // Socket 1 has no marker, socket 2 has it only in upper case, and socket 3 has it split by a
    // double-byte character. All three are answered as video below, so only the marker test can
    // reject them.
    capture(own, "GET /page HTTP/1.1\r\nHost: a\r\nConnection: keep-alive\r\n\r\n", 1);
    capture(own, "GET /VCLOUD/upper HTTP/1.1\r\nHost: a\r\nConnection: keep-alive\r\n\r\n", 2);
    // 0xB0 'v' is one GBK character: the text holds "cloud", not "vcloud".
    capture(own, "GET /\xB0vcloud/x HTTP/1.1\r\nHost: a\r\nConnection: keep-alive\r\n\r\n", 3);
    for (qintptr socket : {1, 2, 3}) answer(socket, video);
    // The choice runs on this timer's ticks. Starting it at 500 ms and waiting 700 ms gives
    // exactly one tick over the three unmatched rows.
    QTimer& timer = *control<QTimer>(u"时钟3");
    timer.start(500);
    QTest::qWait(700);
    EXPECT_EQ(m_tasks.length(), 0) << "the marker counts letter case and whole characters";
    EXPECT_EQ(captureList().rowCount(), 3) << "rows stay until a match";
    capture(own, "GET /vcloud/first HTTP/1.1\r\nHost: h1\r\nConnection: keep-alive\r\n\r\n", 4);
    capture(own, "GET /vcloud/second HTTP/1.1\r\nHost: h2\r\nConnection: keep-alive\r\n\r\n", 5);
    // Socket 5 is answered before socket 4. The task must still come from socket 4, so the winner
    // is the earliest capture, not the earliest answer.
    answer(5, video);
    answer(4, video);
    ASSERT_TRUE(waitUntil([&] { return m_tasks.length() > 0; }, 3000));
    ASSERT_EQ(m_tasks.length(), 1);
    EXPECT_EQ(m_tasks.at(1).url, "http://h1/vcloud/first");
    EXPECT_EQ(edit(u"地址")->text(), QStringLiteral("http://h1/vcloud/first"));
    // The request box holds the raw captured text of the chosen send.
    EXPECT_TRUE(edit(u"编辑框1")->text().startsWith(QStringLiteral("GET /vcloud/first")));
    // On a match the window stops the timer, clears every row and turns interception off before
    // closing.
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(captureList().rowCount(), 0);
    EXPECT_FALSE(interceptor().isIntercepting());
    // The close is queued, so the window is only checked hidden after waiting.
    EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }, 2000));
    // Once the window has closed, the later answer for socket 5 has not produced a second task.
    EXPECT_EQ(m_tasks.length(), 1);
}

// A signed address can be longer than a line edit's default limit (32767): the request and
// the address taken from it reach the task whole.
TEST_F(Sniffing, AVideoRequestOfAHundredThousandCharactersBecomesTheTaskWhole) {
    openQuiet(qtPath(m_runDir) + u'/');
    m_window->show();
    edit(u"编辑框_文件名称")->setText(QStringLiteral("clip"));
    const std::string target = "/vcloud/clip.mp4?sign=" + std::string(100000 - 31, 'k');
    const std::string address = "http://h1" + target;
    ASSERT_EQ(address.size(), 100000u);
    const QByteArray request = QByteArray::fromStdString(
        "GET " + target + " HTTP/1.1\r\nHost: h1\r\nConnection: keep-alive\r\n\r\n");
    capture(ownProcessName(), request, 1);
    answer(1, "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n\r\n");
    // A 50 ms tick keeps the wait short. The chosen row is decided by the answer, not by the
    // timing.
    control<QTimer>(u"时钟3")->start(50);
    ASSERT_TRUE(waitUntil([&] { return m_tasks.length() > 0; }, 3000));
    // The request box and the address box must each keep every character, well past the 32767
    // default limit.
    EXPECT_EQ(edit(u"编辑框1")->text().toLatin1(), request);
    EXPECT_EQ(edit(u"地址")->text().size(), 100000);
    EXPECT_EQ(m_tasks.at(1).url, address);
}

TEST_F(Sniffing, TheRealBrowserLoadsThePageAndItsVideoRequestBecomesTheTask) {
    // Without a private network namespace the browser could reach real hosts, so the test stops
    // here instead of running.
    ASSERT_TRUE(networkIsolated())
        << "a browser test needs a private network namespace: " << networkIsolationError();
    HttpTestServer server;
    ASSERT_TRUE(server.listening());
    // The page path has no marker, so the page's own request can never be chosen. Only the video
    // request it triggers carries /vcloud.
    server.serve("/v/hero/index.html", kPage, "text/html");
    server.serve("/vcloud/clip.mp4", std::string(4096, 'v'), "video/mp4");
    // The browser writes this host and port in the Host line, and the expected address and request
    // head are built from it.
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());

    open(qtPath(m_runDir) + u'/');
    m_window->show();
    fillReadyToStart(QString::fromStdString(
        server.url("/v/hero/index.html?file_uuid=0123456789abcdef0123456789abcdef")));
    // Clicking start begins sniffing: the progress message shows, the button is disabled, and
    // interception and the timer both run until a result or a failure.
    button(u"按钮1")->click();
    EXPECT_EQ(message(), QStringLiteral("分析视频地址中.."));
    EXPECT_FALSE(button(u"按钮1")->isEnabled());
    EXPECT_TRUE(interceptor().isIntercepting());
    EXPECT_TRUE(control<QTimer>(u"时钟3")->isActive());

    ASSERT_TRUE(waitUntil([&] { return m_tasks.length() > 0; }, kSniffTimeoutMs))
        << "boxes: " << m_boxes.size();
    // The task address keeps the query from the page script, and the file name is the entered
    // "clip" with ".mp4" added.
    EXPECT_EQ(m_tasks.at(1).url, "http://" + authority + "/vcloud/clip.mp4?k=1");
    EXPECT_EQ(m_tasks.at(1).fileName, "clip.mp4");
    // The captured text is the request as the proxy sent it upstream: origin form, and
    // Connection where the browser wrote Proxy-Connection.
    const std::string request = edit(u"编辑框1")->text().toStdString();
    const std::string head =
        "GET /vcloud/clip.mp4?k=1 HTTP/1.1\r\nHost: " + authority + "\r\nConnection: ";
    EXPECT_EQ(request.substr(0, head.size()), head) << request;
    EXPECT_EQ(request.find("Proxy-Connection"), std::string::npos) << request;
    // The server really received the video request, and every copy it saw kept the k=1 query. This
    // shows the proxy passed the request on unchanged in its target.
    EXPECT_FALSE(server.requestsFor("/vcloud/clip.mp4").empty());
    for (const HttpRequestRecord& seen : server.requestsFor("/vcloud/clip.mp4"))
        EXPECT_EQ(seen.target, "/vcloud/clip.mp4?k=1");
    EXPECT_FALSE(interceptor().isIntercepting());
    EXPECT_EQ(captureList().rowCount(), 0);
    EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }, 2000));
    // A successful sniff shows no message box.
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(Sniffing, ABrowserThatCannotStartOrDiesIsReportedAndEditingGoesOn) {
    TempFolder tools;
    const QString dying = qtFilePath(tools, QStringLiteral("dying-browser"));
    {
        // Script that starts and exits after one second. The browser therefore launches but dies
        // while sniffing is under way.
        QFile script(dying);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 1\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    struct Case {
        const char* what;
        QString binary;
    };
    const Case cases[] = {
        {.what = "no browser installed", .binary = qtFilePath(tools, QStringLiteral("missing"))},
        {.what = "the browser dies while sniffing", .binary = dying},
    };
    for (const Case& c : cases) {
        // Each case opens a fresh window, and clearing the boxes makes the checks below see only
        // that case's report.
        m_boxes.clear();
        NewTaskWindowOptions options;
        options.browserBinary = c.binary;
        // Sniffing waits for the button instead of starting when the window opens, so every
        // failure is caused by the click.
        options.startSniffingAtOpen = false;
        open(qtPath(m_runDir) + u'/', options);
        m_window->show();
        fillReadyToStart(QStringLiteral("http://127.0.0.1:9/v/hero/index.html"));
        button(u"按钮1")->click();
        // Up to 15 s for the report to appear, enough for the script's one-second exit to be
        // noticed.
        ASSERT_TRUE(waitUntil([&] { return !m_boxes.empty(); }, 15000)) << c.what;
        EXPECT_EQ(m_boxes[0].title, QStringLiteral("提示")) << c.what;
        EXPECT_TRUE(m_boxes[0].text.contains(QStringLiteral("浏览器"))) << c.what;
        // After a failed browser, the window returns to editing: the button is enabled again, the
        // message is cleared, interception and the timer are off, and no task is created.
        EXPECT_TRUE(button(u"按钮1")->isEnabled()) << c.what;
        EXPECT_EQ(message(), QString()) << c.what;
        EXPECT_FALSE(interceptor().isIntercepting()) << c.what;
        EXPECT_FALSE(control<QTimer>(u"时钟3")->isActive()) << c.what;
        EXPECT_EQ(m_tasks.length(), 0) << c.what;
    }
}

}  // namespace
}  // namespace fl::test
