/*
 * Keeps captured requests as rows of a QTableWidget. Each row's column-2 item holds the request
 * text, and item data under roles from Qt::UserRole upward holds the socket, the TLS flag, the
 * capture time and later the answer head. append adds rows in capture order. attachAnswer walks
 * back from the newest row to find the latest request on a socket. choose copies every row into
 * CapturedRequest records for chooseVideoRequest.
 */
#include "ui/newtask/CaptureList.h"

#include <QSignalBlocker>
#include <QTableWidget>
#include <string_view>
#include <vector>

#include "http/HttpHead.h"

namespace fl {
namespace {

// Roles start at Qt::UserRole so they never overlap the item's display text.
enum Role : int {
    kSocketRole = Qt::UserRole,
    kOverTlsRole,
    kCapturedAtRole,
    kAnswerRole,  // absent until the answer came
};

std::string_view viewOf(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// Only the status line up to the first CR or LF is parsed; "HTTP/1.1 100 Continue\r\n..." gives
// 100, so it is interim, while 200 is not.
bool isInterim(const QByteArray& head) {
    // "HTTP/1.1 1xx ...": 100 Continue, 103 Early Hints.
    const std::string_view bytes = viewOf(head);
    const int status = HttpHead::statusCodeOf(bytes.substr(0, bytes.find_first_of("\r\n")));
    return status >= 100 && status < 200;
}

}  // namespace

void CaptureList::append(qintptr socket, const QByteArray& text, bool overTls,
                         qint64 capturedAtMs) {
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    // Latin-1 maps each byte to one character, so text() gets the same bytes back with toLatin1.
    auto* item = new QTableWidgetItem(QString::fromLatin1(text));
    item->setData(kSocketRole, QVariant::fromValue<qint64>(socket));
    item->setData(kOverTlsRole, overTls);
    item->setData(kCapturedAtRole, capturedAtMs);
    m_table->setItem(row, kTextColumn, item);
}

void CaptureList::attachAnswer(qintptr socket, const QByteArray& head) {
    // Newest first: the first row on this socket is its latest request, and the loop returns
    // there, leaving older rows on the socket untouched.
    for (int row = m_table->rowCount() - 1; row >= 0; --row) {
        QTableWidgetItem* item = m_table->item(row, kTextColumn);
        if (!item || item->data(kSocketRole).toLongLong() != socket) continue;
        const QVariant answer = item->data(kAnswerRole);
        // A stored 100 followed by a 200 ends with 200; a stored 200 is never overwritten.
        if (!answer.isValid() || isInterim(answer.toByteArray())) item->setData(kAnswerRole, head);
        return;
    }
}

int CaptureList::rowCount() const { return m_table->rowCount(); }

QByteArray CaptureList::text(int row) const {
    const QTableWidgetItem* item = m_table->item(row, kTextColumn);
    return item ? item->text().toLatin1() : QByteArray();
}

bool CaptureList::overTls(int row) const {
    const QTableWidgetItem* item = m_table->item(row, kTextColumn);
    return item && item->data(kOverTlsRole).toBool();
}

VideoRequestChoice CaptureList::choose(qint64 nowMs,
                                       const VideoRequestChoiceOptions& options) const {
    const int count = m_table->rowCount();
    // The views below point into these; both stay untouched until the choice is made.
    std::vector<QByteArray> texts(static_cast<size_t>(count));
    std::vector<QByteArray> answers(static_cast<size_t>(count));
    std::vector<CapturedRequest> rows(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row) {
        const auto at = static_cast<size_t>(row);
        const QTableWidgetItem* item = m_table->item(row, kTextColumn);
        if (!item) continue;
        texts[at] = item->text().toLatin1();
        rows[at].text = viewOf(texts[at]);
        rows[at].overTls = item->data(kOverTlsRole).toBool();
        // Captured at 1000 and chosen at 4500 gives an age of 3500 ms.
        rows[at].ageMs = nowMs - item->data(kCapturedAtRole).toLongLong();
        const QVariant answer = item->data(kAnswerRole);
        if (answer.isValid()) {
            answers[at] = answer.toByteArray();
            rows[at].responseHead = viewOf(answers[at]);
        }
    }
    return chooseVideoRequest(rows, options);
}

void CaptureList::clear() {
    // The blocker lives until the end of the method, so removing the rows raises no table signals.
    const QSignalBlocker quiet(m_table);
    m_table->setRowCount(0);
}

}  // namespace fl
