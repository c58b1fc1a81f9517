#pragma once

// The network interceptor component placed on the new-task window. It owns a
// NetworkInterceptor and hands each send event to the thread this object lives on (the GUI
// thread) as the queued signal sendCaptured, so the window's send handler, its scan timer and
// the extraction never run at the same time and the capture list needs no lock. The send
// itself is answered at once on the proxy thread with 0 (proceed unchanged).
//
// An event queued before closeInterception() but not yet delivered is dropped, so no
// sendCaptured arrives between a close and the next open.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

#include "platform/capture/NetworkInterceptor.h"
#include "platform/capture/ProviderInstaller.h"

namespace fl {

class InterceptorComponent : public QObject {
    Q_OBJECT

  public:
    // Uses the module this executable carries and the user's provider folder.
    explicit InterceptorComponent(QObject* parent = nullptr);
    explicit InterceptorComponent(ProviderInstaller installer, QObject* parent = nullptr);
    ~InterceptorComponent() override;

    bool start() { return m_interceptor->start(); }
    bool isRunning() const { return m_interceptor->isRunning(); }
    int port() const { return m_interceptor->port(); }
    void allowProcess(qint64 pid) { m_interceptor->allowProcess(static_cast<pid_t>(pid)); }

    bool openInterception();
    void closeInterception();
    bool isIntercepting() const { return m_open; }

    // The base64 SHA-256 of the public key the proxy presents to the hidden browser inside
    // TLS, for Chromium's --ignore-certificate-errors-spki-list; empty while stopped.
    QString trustedKeyHash() const;

  signals:
    // processName: the caller's executable name; dataText: the sent bytes in their text
    // form (each zero byte a space); flags: the send call's flags; overTls: the bytes go
    // out inside TLS (the request's scheme is https).
    void sendCaptured(const QString& processName, qintptr socket, const QByteArray& dataText,
                      int flags, bool overTls = false);
    // The head of the answer (status line and header lines, up to its empty line) that came
    // back on socket for the request last sent on it.
    void responseCaptured(qintptr socket, const QByteArray& head);

  private:
    int onSend(const NetworkInterceptor::SendEvent& event);
    void onResponse(const NetworkInterceptor::ResponseEvent& event);

    // Bumped by each open; an event carries the session it was raised in.
    std::atomic<quint64> m_session{0};
    bool m_open = false;  // GUI thread
    // Last member: destroyed first, so the proxy threads are joined before anything they
    // use goes away.
    std::unique_ptr<NetworkInterceptor> m_interceptor;
};

}  // namespace fl
