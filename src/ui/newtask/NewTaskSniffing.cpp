// The sniffing half of the new-task window: Start, the send handler, the scan of 时钟3 and
// the extraction of the direct address.

#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

#include "platform/browser/HiddenBrowser.h"
#include "platform/capture/InterceptorComponent.h"
#include "platform/gui/Dialogs.h"
#include "text/GbkCodec.h"
#include "text/Text.h"
#include "ui/newtask/NewTaskTexts.h"
#include "ui/newtask/NewTaskWindow.h"

namespace fl {
namespace {

constexpr int kTextColumn = 2;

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
    if (!m_browser->start(static_cast<quint16>(port))) return false;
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
    m_browser->setAddress(m_addressBox->text());
    m_interceptor->openInterception();
    m_scanTimer->start(kScanPeriodMs);
}

void NewTaskWindow::onSendCaptured(const QString& processName, const QByteArray& dataText) {
    if (!processName.contains(QString::fromLatin1(kOwnProcessName), Qt::CaseSensitive)) return;
    const int row = m_captureList->rowCount();
    m_captureList->insertRow(row);
    m_captureList->setItem(row, kTextColumn, new QTableWidgetItem(QString::fromLatin1(dataText)));
}

void NewTaskWindow::scanCaptures() {
    int found = -1;
    for (int row = 0; row < m_captureList->rowCount() && found < 0; ++row) {
        const QTableWidgetItem* item = m_captureList->item(row, kTextColumn);
        if (!item) continue;
        // The cell holds the sent bytes one to a character; the search walks them as GBK text,
        // so the marker is never found inside a double-byte character.
        const QByteArray bytes = item->text().toLatin1();
        if (containsText(std::string_view(bytes.constData(), bytes.size()), kVideoRequestMarker))
            found = row;
    }
    if (found < 0) return;
    // The current row must change for the extraction to run.
    if (m_captureList->currentRow() == found) {
        const QSignalBlocker quiet(m_captureList);
        m_captureList->setCurrentCell(-1, -1);
    }
    // The extraction, the task creation and the (queued) close request run inside this call.
    m_captureList->setCurrentCell(found, kTextColumn);
    m_captureList->setFocus();
    stopSniffing();
    m_browser->navigate(QString::fromUtf16(kNeutralPage));
    const QSignalBlocker quiet(m_captureList);
    m_captureList->setRowCount(0);
}

void NewTaskWindow::stopSniffing() {
    m_interceptor->closeInterception();
    m_scanTimer->stop();
    m_sniffing = false;
}

void NewTaskWindow::extractAddress(int row) {
    const QTableWidgetItem* item = row >= 0 ? m_captureList->item(row, kTextColumn) : nullptr;
    if (!item) return;
    m_requestBox->setText(item->text());
    const QByteArray request = m_requestBox->text().toLatin1();
    const std::string address =
        directAddressFromRequest(std::string_view(request.constData(), request.size()));
    m_directAddress->setText(QString::fromUtf8(gbkToUtf8(address)));
}

void NewTaskWindow::onBrowserFailed(const QString& reason) {
    // Idle: the next click starts the browser again and reports there if that fails.
    if (!m_sniffing) return;
    stopSniffing();
    m_captureList->setRowCount(0);
    setMessage(QString());
    m_startButton->setEnabled(true);
    showMessageBox(this, NewTaskMessages::browserFailed(reason), NewTaskMessages::noticeTitle(),
                   kMessageBoxInformation);
}

}  // namespace fl
