#include "ui/about/UpdateCheckWindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QWindow>

#include "platform/gui/Dialogs.h"
#include "platform/gui/WindowFrame.h"

namespace fl {
namespace {

// How long to wait for the window system to map the window before painting anyway.
constexpr int kExposeWaitMs = 300;
constexpr int kExposePollMs = 10;

}  // namespace

UpdateCheckWindow::UpdateCheckWindow(const QWidget* mainWindow)
    : QWidget(nullptr), m_mainWindow(mainWindow) {
    setObjectName(QStringLiteral("UpdateCheckWindow"));
    setWindowTitle(QStringLiteral("检查更新"));
    setFixedOuterSize(this, {208, 90});

    auto* label = new QLabel(QStringLiteral("请耐心等待,检查更新中..."), this);
    label->setObjectName(QStringLiteral("标签1"));
    label->setGeometry(19, 11, 168, 40);
}

void UpdateCheckWindow::showPainted() {
    show();
    // Wait (idle) until the window system has mapped the window, then paint it at once.
    // Only non-input events run meanwhile: no click may start a second check.
    auto exposed = [this] { return windowHandle() && windowHandle()->isExposed(); };
    if (!exposed()) {
        QEventLoop waitLoop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &waitLoop, [&] {
            if (exposed()) waitLoop.quit();
        });
        poll.start(kExposePollMs);
        QTimer::singleShot(kExposeWaitMs, &waitLoop, &QEventLoop::quit);
        waitLoop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void UpdateCheckWindow::showEvent(QShowEvent* event) {
    // Centred as the window first shows, when it exists; a window manager frames it later, and
    // centreOver puts that frame in place.
    if (!m_centred && m_mainWindow) centreOver(this, m_mainWindow);
    m_centred = true;
    QWidget::showEvent(event);
}

void UpdateCheckWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    m_painted = true;
}

}  // namespace fl
