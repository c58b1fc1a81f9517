/*
 * Runs the corpus server as a Python child process and reads what it prints. start launches the
 * script with the work folder, video and players paths, then reads one JSON line from standard
 * output. That line gives the origins, the refused address, the authority, the key hash and the
 * video hash. Standard error is split into m_log lines by readLog, which runs on each readyRead
 * signal and again before every log query. expand fills the {{KEY}} placeholders from the origins,
 * while logMark, logSince and waitForRequest let a caller look only at lines logged after a mark.
 * The destructor closes standard input and waits, killing the process only if it does not end.
 */
#include "CorpusServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "support/QtTempFolder.h"

namespace fl::test {

CorpusServer::CorpusServer(CorpusServerPaths paths) : m_paths(std::move(paths)) {}

CorpusServer::~CorpusServer() {
    // A server that never started, or has already ended, needs no shutdown.
    if (m_process.state() == QProcess::NotRunning) return;
    // Its standard input closing ends it; kill is for a server that does not listen.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool CorpusServer::start(int timeoutMs) {
    m_process.setProgram(m_paths.python);
    m_process.setArguments({m_paths.script, QStringLiteral("--work"), qtPath(m_work),
                            QStringLiteral("--video"), m_paths.video, QStringLiteral("--players"),
                            m_paths.players});
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { readLog(); });
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("cannot run %1: %2").arg(m_paths.python, m_process.errorString());
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    // Polls in 100 ms steps until a whole line arrives, the process exits, or the deadline passes.
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running &&
           !deadline.hasExpired())
        m_process.waitForReadyRead(100);
    const QByteArray line = m_process.readLine();
    const QJsonObject description = QJsonDocument::fromJson(line).object();
    // An empty or non-JSON line gives an empty object. The error then carries the line, any unread
    // standard error, and the log.
    if (description.isEmpty()) {
        readLog();
        m_error = QStringLiteral("the server gave no description: %1")
                      .arg(QString::fromUtf8(m_process.readAllStandardError() + line) +
                           m_log.join(u'\n'));
        return false;
    }
    const QJsonObject origins = description.value(QStringLiteral("origins")).toObject();
    for (auto it = origins.begin(); it != origins.end(); ++it)
        m_origins.insert(it.key(), it.value().toString());
    m_origins.insert(QStringLiteral("REFUSED"),
                     description.value(QStringLiteral("refused")).toString());
    m_authority = description.value(QStringLiteral("authority")).toString();
    m_keyHash = description.value(QStringLiteral("serverKeyHash")).toString();
    m_videoSha256 = description.value(QStringLiteral("videoSha256")).toString();
    return true;
}

// Placeholders with no matching origin are left as they are.
QString CorpusServer::expand(QString text) const {
    for (auto it = m_origins.begin(); it != m_origins.end(); ++it)
        text.replace(QStringLiteral("{{%1}}").arg(it.key()), it.value());
    return text;
}

void CorpusServer::readLog() {
    // Bytes after the last newline stay in m_partialLine until a later call completes their line.
    m_partialLine += m_process.readAllStandardError();
    qsizetype end;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        m_log.append(QString::fromUtf8(m_partialLine.left(end)));
        m_partialLine.remove(0, end + 1);
    }
}

int CorpusServer::logMark() {
    readLog();
    return static_cast<int>(m_log.size());
}

QStringList CorpusServer::logSince(int mark) {
    readLog();
    return m_log.mid(mark);
}

// Returns the second space-separated field, as a number, of the first line at or after mark that
// contains needle. The result is -1 on timeout or when that line has a single field. Events are
// processed between polls, so the GUI keeps running while it waits.
qint64 CorpusServer::waitForRequest(int mark, const QString& needle, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLog();
        for (qsizetype i = mark; i < m_log.size(); ++i) {
            if (!m_log[i].contains(needle)) continue;
            const QStringList fields = m_log[i].split(u' ');
            return fields.size() > 1 ? fields[1].toLongLong() : -1;
        }
        if (deadline.hasExpired()) return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
}

}  // namespace fl::test
