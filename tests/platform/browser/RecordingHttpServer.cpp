/*
 * Implements the recording server: a QTcpServer, or a QSslServer for TLS, listens on a free
 * loopback port, and each connection is answered once from the reply table and then closed, its
 * request line stored in order.
 */
#include "RecordingHttpServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpSocket>
#include <QUrl>

namespace fl::test {

namespace {

// Any status not listed gets the reason text "Answer".
QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Answer";
    }
}

}  // namespace

RecordingHttpServer::RecordingHttpServer(QObject* parent)
    : QObject(parent), m_server(std::make_unique<QTcpServer>()) {
    listen();
}

RecordingHttpServer::RecordingHttpServer(const QSslConfiguration& tls, QObject* parent)
    : QObject(parent), m_tls(true) {
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    m_server = std::move(server);
    listen();
}

void RecordingHttpServer::listen() {
    // Port 0 lets the system pick a free port, which port() and origin() read back.
    m_server->listen(QHostAddress::LocalHost, 0);
    // With TLS a connection becomes pending only once its handshake is done.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this,
            &RecordingHttpServer::onConnection);
}

QByteArray RecordingHttpServer::origin() const {
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + QByteArray::number(port());
}

bool RecordingHttpServer::received(const QByteArray& path) const {
    for (const QByteArray& line : m_requestLines) {
        QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 2 && parts[1].endsWith(path)) return true;
    }
    return false;
}

QByteArray RecordingHttpServer::answer(const QByteArray& target) const {
    auto found = m_replies.constFind(target);
    if (found == m_replies.constEnd())
        return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // For Reply{"text/html", "abc"} this gives a 200 OK head with Content-Length: 3 and then the
    // body; Connection: close matches the disconnect after each answer.
    return "HTTP/1.1 " + QByteArray::number(found->status) + ' ' + reasonPhrase(found->status) +
           "\r\nContent-Type: " + found->contentType +
           "\r\nContent-Length: " + QByteArray::number(found->body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + found->body;
}

void RecordingHttpServer::onConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto serve = [this, socket] {
            // Waits until the whole head (up to 64 KiB) is buffered: peek leaves partial data for
            // the next readyRead, and readAll then drops the head with any body bytes.
            QByteArray head = socket->peek(64 * 1024);
            if (!head.contains("\r\n\r\n")) return;
            socket->readAll();
            QByteArray line = head.left(head.indexOf("\r\n"));
            // Recorded before answering, so requests for unknown paths show up too.
            m_requestLines.append(line);
            QList<QByteArray> parts = line.split(' ');
            QByteArray target = parts.size() >= 2 ? parts[1] : QByteArray();
            // A proxy request names the whole address; only its path selects the reply.
            if (target.startsWith("http://"))
                target = QUrl(QString::fromLatin1(target)).path(QUrl::FullyEncoded).toLatin1();
            socket->write(answer(target));
            // One request per connection: the socket closes after its answer and deletes itself on
            // disconnect.
            socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::readyRead, this, serve);
        // Bytes that came with the end of a TLS handshake are already buffered.
        if (socket->bytesAvailable() > 0) serve();
    }
}

}  // namespace fl::test
