#include "RecordingHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

namespace fl::test {

RecordingHttpServer::RecordingHttpServer(QObject* parent) : QObject(parent) {
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &RecordingHttpServer::onConnection);
}

QByteArray RecordingHttpServer::origin() const {
    return "http://127.0.0.1:" + QByteArray::number(port());
}

bool RecordingHttpServer::received(const QByteArray& path) const {
    for (const QByteArray& line : m_requestLines) {
        QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 2 && parts[1].endsWith(path)) return true;
    }
    return false;
}

void RecordingHttpServer::onConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            QByteArray head = socket->peek(64 * 1024);
            if (!head.contains("\r\n\r\n")) return;
            socket->readAll();
            QByteArray line = head.left(head.indexOf("\r\n"));
            m_requestLines.append(line);
            QList<QByteArray> parts = line.split(' ');
            QByteArray target = parts.size() >= 2 ? parts[1] : QByteArray();
            // A proxy request names the whole address; only its path selects the reply.
            if (target.startsWith("http://"))
                target = QUrl(QString::fromLatin1(target)).path(QUrl::FullyEncoded).toLatin1();
            auto found = m_replies.constFind(target);
            QByteArray response;
            if (found == m_replies.constEnd()) {
                response =
                    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            } else {
                response = "HTTP/1.1 200 OK\r\nContent-Type: " + found->contentType +
                           "\r\nContent-Length: " + QByteArray::number(found->body.size()) +
                           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + found->body;
            }
            socket->write(response);
            socket->disconnectFromHost();
        });
    }
}

}  // namespace fl::test
