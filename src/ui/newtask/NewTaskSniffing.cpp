// The sniffing half of the new-task window: Start, the send and answer handlers, the scan
// of 时钟3 and the extraction of the direct address. How the sniffing ends without a task is
// in NewTaskSniffingEnd.cpp.

#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

#include "net/MediaRequestRules.h"
#include "platform/browser/HiddenBrowser.h"
#include "platform/capture/InterceptorComponent.h"
#include "platform/gui/Dialogs.h"
#include "platform/qtext/GbkText.h"
#include "ui/newtask/CaptureList.h"
#include "ui/newtask/NewTaskTexts.h"
#include "ui/newtask/NewTaskWindow.h"

namespace fl {
namespace {

// A file, a folder or even a dangling link of that name blocks the target.
bool somethingNamed(const QString& path) {
    struct stat info {};
    return lstat(path.toUtf8().constData(), &info) == 0;
}

}  // namespace

bool NewTaskWindow::startSniffingParts() {
    if (!m_interceptor->isRunning()) m_interceptor->start();
    if (m_browser->isRunning()) return true;
    // Without the proxy nothing is captured, but the page still loads.
    const int port = m_interceptor->isRunning() ? m_interceptor->port() : 0;
    // The proxy answers https inside TLS with a key of its own; the browser trusts that one.
    if (!m_browser->start(static_cast<quint16>(port), m_interceptor->trustedKeyHash()))
        return false;
    // The proxy serves the browser and its helpers only.
    m_interceptor->allowProcess(m_browser->pid());
    return true;
}

void NewTaskWindow::startSniffing() {
    if (!m_messageLine->text().isEmpty()) return;
    if (m_nameBox->text().isEmpty()) {
        m_nameBox->setFocus();
        return;
    }
    const QString target = m_folderBox->text() + m_nameBox->text() + QStringLiteral(".mp4");
    if (somethingNamed(target) || somethingNamed(target + QStringLiteral(".tmp"))) {
        showMessageBox(this, NewTaskMessages::fileExists(), NewTaskMessages::fileExistsTitle(),
                       kMessageBoxInformation);
        return;
    }
    // A browser that could not start or has died is started again by the click.
    if (!startSniffingParts()) {
        showMessageBox(this, NewTaskMessages::browserFailed(QString()),
                       NewTaskMessages::noticeTitle(), kMessageBoxInformation);
        return;
    }
    m_startButton->setEnabled(false);
    setMessage(NewTaskMessages::analysing());
    m_sniffing = true;
    m_pageAddress = m_addressBox->text();
    m_pageLoaded = false;
    m_lazyStep = 0;
    // A page that never finishes loading ends the wait as well; its load restarts this.
    m_giveUpTimer->start(m_options.pageLoadTimeoutMs);
    m_browser->setAddress(m_pageAddress);
    m_interceptor->openInterception();
    m_scanTimer->start(kScanPeriodMs);
}

void NewTaskWindow::onSendCaptured(const QString& processName, qintptr socket,
                                   const QByteArray& dataText, bool overTls) {
    if (!processName.contains(QString::fromLatin1(kOwnProcessName), Qt::CaseSensitive)) return;
    m_captures->append(socket, dataText, overTls, m_clock.elapsed());
}

void NewTaskWindow::onResponseCaptured(qintptr socket, const QByteArray& head) {
    m_captures->attachAnswer(socket, head);
}

VideoRequestChoice NewTaskWindow::currentChoice() const {
    return m_captures->choose(m_clock.elapsed(), {.answerWaitMs = m_options.answerWaitMs});
}

void NewTaskWindow::scanCaptures() {
    const VideoRequestChoice choice = currentChoice();
    // Segments without their manifest: nothing the engine can download whole.
    if (choice.verdict == VideoRequestVerdict::Stream) {
        backToEditing(NewTaskMessages::streamedInPieces());
        return;
    }
    // None or Waiting: the rows stay; the next tick looks at all of them again.
    if (choice.verdict != VideoRequestVerdict::Chosen) return;
    // A stream's manifest goes the same way as a video file: the engine tells it from the
    // answer and writes one .mp4 at the task's file.
    const int found = choice.row;
    // The current row must change for the extraction to run.
    if (m_captureList->currentRow() == found) {
        const QSignalBlocker quiet(m_captureList);
        m_captureList->setCurrentCell(-1, -1);
    }
    // The extraction, the task creation and the (queued) close request run inside this call.
    m_captureList->setCurrentCell(found, CaptureList::kTextColumn);
    m_captureList->setFocus();
    stopSniffing();
    m_browser->navigate(QString::fromUtf16(kNeutralPage));
    m_captures->clear();
}

void NewTaskWindow::stopSniffing() {
    m_interceptor->closeInterception();
    m_scanTimer->stop();
    m_lazyTimer->stop();
    m_giveUpTimer->stop();
    m_sniffing = false;
}

void NewTaskWindow::extractAddress(int row) {
    if (row < 0 || row >= m_captures->rowCount()) return;
    m_requestBox->setText(QString::fromLatin1(m_captures->text(row)));
    const QByteArray request = m_requestBox->text().toLatin1();
    const CapturedRequestHead head = parseCapturedRequest(
        std::string_view(request.constData(), static_cast<size_t>(request.size())),
        m_captures->overTls(row));
    m_sniffedHeaders = {head.referer, head.cookie, head.userAgent};
    m_directAddress->setText(fromGbk(head.address));
}

}  // namespace fl
