#pragma once

// The hidden capture list 超级列表框1 of the new-task window: one row per request the hidden
// browser sent, in the order of capture. Column 2 holds the request text, the sent bytes one
// to a Latin-1 character so that they come back unchanged; columns 0 and 1 stay empty. The
// item of column 2 also carries, as item data, the socket, whether the request went out
// inside TLS, when it was captured and the head of its answer once that came back.
// Thread: GUI thread, like the table it wraps.

#include <QByteArray>
#include <QtGlobal>

#include "net/VideoRequestChoice.h"

class QTableWidget;

namespace fl {

class CaptureList {
  public:
    static constexpr int kTextColumn = 2;

    explicit CaptureList(QTableWidget* table) : m_table(table) {}

    // capturedAtMs and nowMs below count on one clock of the caller.
    void append(qintptr socket, const QByteArray& text, bool overTls, qint64 capturedAtMs);
    // Keep-alive without pipelining: an answer on a socket belongs to the latest request
    // sent on it. It is kept only while that row has no final answer yet (an interim 1xx
    // is replaced).
    void attachAnswer(qintptr socket, const QByteArray& head);

    int rowCount() const;
    QByteArray text(int row) const;
    bool overTls(int row) const;

    VideoRequestChoice choose(qint64 nowMs, const VideoRequestChoiceOptions& options) const;

    // Removes every row without raising the current-row event.
    void clear();

  private:
    QTableWidget* m_table;
};

}  // namespace fl
