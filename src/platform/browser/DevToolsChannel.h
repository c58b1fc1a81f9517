#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>

class QSocketNotifier;

namespace fl {

// The DevTools protocol over a pair of non-blocking file descriptors: each message is one
// JSON object followed by a zero byte. Lives on the thread that created it (the GUI thread);
// its signals are emitted from that thread's event loop. Does not own the descriptors.
class DevToolsChannel : public QObject {
    Q_OBJECT
  public:
    DevToolsChannel(int writeFd, int readFd, QObject* parent = nullptr);
    ~DevToolsChannel() override;

    // Queues one message; what the peer does not take at once is sent when it can.
    void send(const QJsonObject& message);
    // Stops watching the descriptors, without a signal, before their owner closes them.
    void detach();

  signals:
    void messageReceived(const QJsonObject& message);
    // The peer closed its end or a read or write failed: nothing more will arrive.
    void closed();

  private:
    void readAvailable();
    void writePending();
    void shutDown();

    int m_writeFd;
    int m_readFd;
    QSocketNotifier* m_readNotifier;
    QSocketNotifier* m_writeNotifier;
    QByteArray m_incoming;
    QByteArray m_outgoing;
    bool m_closed = false;
};

}  // namespace fl
