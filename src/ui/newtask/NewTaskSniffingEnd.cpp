// How the sniffing of the new-task window ends without a task, and what it does for pages
// whose player waits for the user. Every path out leaves the window in editing: interception
// closed, timers stopped, the capture list empty, the browser on the neutral page, the
// message line empty and 按钮1 enabled, so the user can correct the address and try again.

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "platform/browser/HiddenBrowser.h"
#include "platform/gui/Dialogs.h"
#include "ui/newtask/CaptureList.h"
#include "ui/newtask/NewTaskTexts.h"
#include "ui/newtask/NewTaskWindow.h"

namespace fl {

void NewTaskWindow::onPageLoaded(const QString& url) {
    // Loads of the neutral page, or of an address given before, say nothing about this one.
    if (!m_sniffing || url != m_pageAddress) return;
    // A page that loads again (a script sent it on) gets its player nudged again.
    m_lazyStep = 0;
    m_lazyTimer->start(m_options.playbackDelayMs);
    if (m_pageLoaded) return;
    m_pageLoaded = true;
    m_giveUpTimer->start(m_options.noVideoTimeoutMs);
}

void NewTaskWindow::nudgeLazyPlayer() {
    if (!m_sniffing) return;
    // A candidate seen (even one still waiting for its answer) means the player is running.
    const bool nothingYet = currentChoice().verdict == VideoRequestVerdict::None;
    if (m_lazyStep == 0) {
        if (nothingYet) m_browser->startPlayback();
        m_lazyStep = 1;
        m_lazyTimer->start(m_options.pressDelayMs);
    } else if (m_lazyStep == 1) {
        if (nothingYet) m_browser->pressLargestPlayer();
        m_lazyStep = 2;
    }
}

void NewTaskWindow::giveUpWithoutVideo() {
    if (!m_sniffing) return;
    // A request that came just now is judged first.
    scanCaptures();
    if (!m_sniffing) return;
    if (currentChoice().verdict == VideoRequestVerdict::Waiting) {
        // Its answer is waited for only a few seconds, so this ends.
        m_giveUpTimer->start(kScanPeriodMs);
        return;
    }
    const int seconds = (m_options.noVideoTimeoutMs + 999) / 1000;
    backToEditing(m_pageLoaded ? NewTaskMessages::noVideoAfterLoad(seconds)
                               : NewTaskMessages::pageNeverLoaded());
}

void NewTaskWindow::onNavigationFailed(const QString& url, const QString& error) {
    if (!m_sniffing || url != m_pageAddress) return;
    // An address that names a stream's manifest is no page: the browser aborts its navigation
    // once the answer has come, and that answer, captured before, is the choice.
    scanCaptures();
    if (!m_sniffing) return;
    backToEditing(NewTaskMessages::pageFailed(error));
}

void NewTaskWindow::onBrowserFailed(const QString& reason) {
    // Idle: the next click starts the browser again and reports there if that fails.
    if (!m_sniffing) return;
    backToEditing(NewTaskMessages::browserFailed(reason));
}

void NewTaskWindow::backToEditing(const QString& why) {
    // Everything is stopped before the message box, whose own event loop would otherwise let
    // the timers and the capture go on behind it.
    stopSniffing();
    if (m_browser->isRunning()) m_browser->navigate(QString::fromUtf16(kNeutralPage));
    m_captures->clear();
    setMessage(QString());
    m_startButton->setEnabled(true);
    showMessageBox(this, why, NewTaskMessages::noticeTitle(), kMessageBoxInformation);
}

}  // namespace fl
