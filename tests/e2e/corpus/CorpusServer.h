#pragma once

// The corpus server (server/corpus_server.py) as a child of the test process: the pages of the
// corpus and the video service behind them, on loopback over HTTP and HTTPS, with a test
// certificate authority made as it starts. Its request log is read as it comes.
// Thread: GUI thread (the log arrives through the event loop).

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/TempFolder.h"

namespace fl::test {

struct CorpusServerPaths {
    QString python = QStringLiteral("python3");
    QString script;   // server/corpus_server.py
    QString video;    // the MP4 served as every video
    QString players;  // the npm folder whose node_modules holds the players
};

class CorpusServer {
  public:
    explicit CorpusServer(CorpusServerPaths paths);
    // Ends the server and waits for it.
    ~CorpusServer();
    CorpusServer(const CorpusServer&) = delete;
    CorpusServer& operator=(const CorpusServer&) = delete;

    // Starts it and waits for its description; false with a reason in error().
    bool start(int timeoutMs = 30000);
    const QString& error() const { return m_error; }

    // "A", "AS", "B", "BS", "C" -> "http://127.0.0.1:port" and so on, "REFUSED" -> an origin on
    // whose port nothing listens; empty when unknown.
    QString origin(const QString& name) const { return m_origins.value(name); }
    // Replaces every {{NAME}} of a host by its origin, as the server does in its pages.
    QString expand(QString text) const;
    // The test authority's certificate, for SSL_CERT_FILE.
    const QString& authorityFile() const { return m_authority; }
    // Base64 SHA-256 of the servers' public key, for a browser that should trust them.
    const QString& serverKeyHash() const { return m_keyHash; }
    const QString& videoSha256() const { return m_videoSha256; }

    // Request log, one "REQ <unix ms> <origin> <method> <target> <status>" line a request.
    // A mark taken now, and the lines logged since a mark.
    int logMark();
    QStringList logSince(int mark);
    // Waits until a line since mark contains needle; its unix time in ms, or -1.
    qint64 waitForRequest(int mark, const QString& needle, int timeoutMs);

  private:
    void readLog();

    CorpusServerPaths m_paths;
    TempFolder m_work;
    QProcess m_process;
    QString m_error;
    QHash<QString, QString> m_origins;
    QString m_authority;
    QString m_keyHash;
    QString m_videoSha256;
    QByteArray m_partialLine;
    QStringList m_log;
};

}  // namespace fl::test
