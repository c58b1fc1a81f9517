/*
 * Implements the single-instance rule with an flock on a lock file in the runtime directory and a
 * QLocalServer on a socket beside it. create takes the lock without blocking, clears any stale
 * socket and listens. readRequests and readLines turn each "ShowWindow <handle> <command>" line
 * from a second start into showWindowRequested. requestShowWindow is the sending side, a blocking
 * client, and exists probes the lock without keeping it.
 */
#include "platform/system/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include "profile/LocalFiles.h"

namespace fl {
namespace {

QString lockPath(const QString& name) {
    return SingleInstance::runtimeDirectory() + QStringLiteral("/") + name +
           QStringLiteral(".lock");
}
QString socketPath(const QString& name) {
    return SingleInstance::runtimeDirectory() + QStringLiteral("/") + name;
}

// O_CLOEXEC: a child process (the browser) must not inherit the lock and keep it alive after
// this process ends.
UniqueFd openLockFile(const QString& name) {
    return UniqueFd(
        ::open(QFile::encodeName(lockPath(name)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
}

}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_name(name) {}

SingleInstance::~SingleInstance() {
    if (m_server) m_server->close();
    m_lockFd.reset();  // releases the lock
}

QString SingleInstance::runtimeDirectory() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath() + QStringLiteral("/fernlatch-%1").arg(::getuid());
    const OsPath path{QFile::encodeName(dir).toStdString()};
    ensureFolder(path);
    ::chmod(path.c_str(), 0700);
    return dir;
}

bool SingleInstance::exists() const {
    if (m_lockFd) return true;
    const UniqueFd fd = openLockFile(m_name);
    if (!fd) return false;
    // A fresh open gets a lock of its own, so a lock held elsewhere shows as EWOULDBLOCK; when the
    // probe succeeds, closing fd drops the lock again.
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

bool SingleInstance::create() {
    if (m_lockFd) return true;
    UniqueFd fd = openLockFile(m_name);
    if (!fd) return false;
    // Non-blocking: a held lock fails at once instead of waiting for the first instance to end.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    m_lockFd = std::move(fd);
    // Holding the lock, a socket file left by a process that died is ours to replace.
    const QString path = socketPath(m_name);
    // Only done while holding the lock, since removing the socket earlier could cut off a running
    // first instance.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen still returns true: this process holds the instance but receives no
    // hand-overs.
    if (m_server->listen(path)) {
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readRequests);
    }
    return true;
}

void SingleInstance::readRequests() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Each socket is freed once its peer disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readLines(socket); });
        readLines(socket);  // what arrived before the connection above
    }
}

void SingleInstance::readLines(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        // "ShowWindow <handle> <command>"
        const QList<QByteArray> words = socket->readLine().trimmed().split(' ');
        // Malformed or unknown lines are skipped silently, and a line still lacking its '\n' waits
        // in the socket until canReadLine.
        if (words.size() != 3 || words[0] != "ShowWindow") continue;
        bool handleOk = false;
        bool commandOk = false;
        const quint64 handle = words[1].toULongLong(&handleOk);
        const int command = words[2].toInt(&commandOk);
        if (handleOk && commandOk) emit showWindowRequested(handle, command);
    }
}

bool SingleInstance::requestShowWindow(const QString& name, quint64 handle, int showCommand,
                                       int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath(name));
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(QByteArrayLiteral("ShowWindow ") + QByteArray::number(handle) + ' ' +
                 QByteArray::number(showCommand) + '\n');
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    // Waits only when the disconnect did not finish at once; the result says the request was
    // written, not that it was acted on.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return written;
}

}  // namespace fl
