#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <memory>

class QSslConfiguration;

namespace fl::test {

// A small HTTP server on 127.0.0.1 (free port) that remembers every request line it gets
// and answers from a fixed table of paths; anything else is a 404 without a body. It also
// serves requests in a proxy's absolute form ("GET http://host:port/path HTTP/1.1"), so it
// can stand in for the capture proxy and show that the browser went through it. Given a TLS
// configuration it speaks HTTPS instead. Runs in the GUI thread's event loop.
class RecordingHttpServer : public QObject {
    Q_OBJECT
  public:
    struct Reply {
        QByteArray contentType;
        QByteArray body;
        int status = 200;
    };

    explicit RecordingHttpServer(QObject* parent = nullptr);
    explicit RecordingHttpServer(const QSslConfiguration& tls, QObject* parent = nullptr);

    void serve(const QByteArray& path, Reply reply) { m_replies.insert(path, std::move(reply)); }
    quint16 port() const { return m_server->serverPort(); }
    // "http://127.0.0.1:port", or "https://..." with TLS.
    QByteArray origin() const;
    // Request lines received so far, in order ("GET /page.html HTTP/1.1").
    const QList<QByteArray>& requestLines() const { return m_requestLines; }
    // True when some request line's target ends with the path (origin or absolute form).
    bool received(const QByteArray& path) const;

  private:
    void listen();
    void onConnection();
    QByteArray answer(const QByteArray& target) const;

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QHash<QByteArray, Reply> m_replies;
    QList<QByteArray> m_requestLines;
};

}  // namespace fl::test
