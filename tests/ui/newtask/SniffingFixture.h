#pragma once

// A new-task window that is sniffing for real: the real Chromium loads a plain page (no
// video) from a local server through the real capture proxy, and the test feeds the capture
// component's signals (and, where the real page cannot show a case, the browser's) as the
// proxy and the browser raise them.

#include <QFile>
#include <QFileInfo>
#include <QTableWidget>
#include <QTimer>

#include "NetworkIsolation.h"
#include "NewTaskFixture.h"
#include "platform/browser/HiddenBrowser.h"
#include "platform/capture/InterceptorComponent.h"
#include "support/HttpTestServer.h"

namespace fl::test {

class SniffingFixture : public NewTaskFixture {
  protected:
    static constexpr int kBoxWaitMs = 20000;
    static constexpr char kPagePath[] = "/v/hero/index.html";

    void SetUp() override {
        NewTaskFixture::SetUp();
        ASSERT_TRUE(networkIsolated())
            << "a browser test needs a private network namespace: " << networkIsolationError();
        ASSERT_TRUE(m_server.listening());
        m_server.serve(kPagePath, "<!doctype html><html><body><p>hero</p></body></html>",
                       "text/html");
    }

    QString pageUrl() const { return QString::fromStdString(m_server.url(kPagePath)); }

    // Opens the window and clicks 按钮1 for the page; the window is then sniffing.
    void startSniffing(const NewTaskWindowOptions& options = {}, QString page = {}) {
        m_boxes.clear();
        open(qtPath(m_runDir) + u'/', options);
        m_window->show();
        edit(u"编辑框_下载地址")->setText(page.isEmpty() ? pageUrl() : page);
        edit(u"编辑框_文件名称")->setText(QStringLiteral("clip"));
        ASSERT_EQ(message(), QString());
        button(u"按钮1")->click();
        ASSERT_TRUE(interceptor().isIntercepting());
        ASSERT_EQ(message(), QStringLiteral("分析视频地址中.."));
    }

    // The caller name the capture reports for this process.
    static QString ownProcessName() {
        return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
    }
    void feed(qintptr socket, const std::string& request, bool overTls) {
        emit interceptor().sendCaptured(ownProcessName(), socket,
                                        QByteArray::fromStdString(request), 0, overTls);
    }
    void answer(qintptr socket, const std::string& head) {
        emit interceptor().responseCaptured(socket, QByteArray::fromStdString(head));
    }

    bool waitForBox() {
        return waitUntil([&] { return !m_boxes.empty(); }, kBoxWaitMs);
    }

    // Back in editing: the user can correct the address and click again.
    void expectEditing(const char* what) const {
        EXPECT_EQ(message(), QString()) << what;
        EXPECT_TRUE(button(u"按钮1")->isEnabled()) << what;
        EXPECT_FALSE(interceptor().isIntercepting()) << what;
        EXPECT_FALSE(control<QTimer>(u"时钟3")->isActive()) << what;
        EXPECT_EQ(control<QTableWidget>(u"超级列表框1")->rowCount(), 0) << what;
        EXPECT_EQ(m_tasks.length(), 0) << what;
        EXPECT_TRUE(m_window->isVisible()) << what;
    }

    InterceptorComponent& interceptor() const { return *control<InterceptorComponent>(u"网截1"); }
    HiddenBrowser& browser() const { return *control<HiddenBrowser>(u"超文本浏览框1"); }

    HttpTestServer m_server;
};

}  // namespace fl::test
