/*
 * Frames messages over two non-blocking descriptors, each message being a compact JSON object
 * ended by a zero byte. send appends to m_outgoing and writes at once. Whatever the peer does not
 * take stays queued, and the write notifier re-runs writePending when the descriptor becomes
 * writable. The read notifier drives readAvailable, which drains the descriptor into m_incoming
 * and emits each complete object. End of stream, or any error other than EINTR or EAGAIN, goes
 * through shutDown, which detaches and emits closed at most once; m_closed then turns send into a
 * no-op.
 */
#include "platform/browser/DevToolsChannel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>

namespace fl {

// Linux gives EWOULDBLOCK the value of EAGAIN, so testing EAGAIN covers both.
static_assert(EAGAIN == EWOULDBLOCK);

DevToolsChannel::DevToolsChannel(int writeFd, int readFd, QObject* parent)
    : QObject(parent),
      m_writeFd(writeFd),
      m_readFd(readFd),
      m_readNotifier(new QSocketNotifier(readFd, QSocketNotifier::Read, this)),
      m_writeNotifier(new QSocketNotifier(writeFd, QSocketNotifier::Write, this)) {
    // Nothing is queued yet, and a writable descriptor would otherwise wake the event loop
    // continually.
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &DevToolsChannel::readAvailable);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &DevToolsChannel::writePending);
}

DevToolsChannel::~DevToolsChannel() = default;

void DevToolsChannel::send(const QJsonObject& message) {
    if (m_closed) return;
    m_outgoing += QJsonDocument(message).toJson(QJsonDocument::Compact);
    // The zero byte is what readAvailable splits on; JSON text escapes control characters inside
    // strings, so a message never contains one itself.
    m_outgoing += '\0';
    writePending();
}

void DevToolsChannel::writePending() {
    while (!m_outgoing.isEmpty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error, which reaches shutDown instead of
        // raising SIGPIPE; MSG_DONTWAIT keeps the call from blocking.
        ssize_t n = ::send(m_writeFd, m_outgoing.constData(), size_t(m_outgoing.size()),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_outgoing.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        // A zero return or any other error ends the channel.
        shutDown();
        return;
    }
    // The notifier is enabled only while bytes remain, so writePending runs again only when there
    // is something to send.
    m_writeNotifier->setEnabled(!m_outgoing.isEmpty());
}

void DevToolsChannel::readAvailable() {
    char buffer[65536];
    bool ended = false;
    for (;;) {
        ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
        if (n > 0) {
            m_incoming.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        // End of stream or a read error: hand out what is complete, then report the end.
        m_readNotifier->setEnabled(false);
        ended = true;
        break;
    }
    // A receiver may destroy this channel from its slot; stop when that happens.
    QPointer<DevToolsChannel> alive(this);
    qsizetype end;
    // m_closed is rechecked because a slot may detach the channel. Example: with m_incoming
    // holding {"a":1}\0{"b", one message is emitted and {"b" waits for more bytes.
    while (alive && !m_closed && (end = m_incoming.indexOf('\0')) >= 0) {
        QByteArray text = m_incoming.left(end);
        m_incoming.remove(0, end + 1);
        QJsonParseError parseError{};
        QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
        // Text that fails to parse, or is not an object, is dropped without a signal.
        if (document.isObject()) emit messageReceived(document.object());
    }
    if (alive && ended) shutDown();
}

void DevToolsChannel::detach() {
    m_closed = true;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    m_outgoing.clear();
}

void DevToolsChannel::shutDown() {
    if (m_closed) return;
    detach();
    emit closed();
}

}  // namespace fl
