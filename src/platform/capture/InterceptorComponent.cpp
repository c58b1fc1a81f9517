/*
 * Bridges NetworkInterceptor's callbacks, which run on proxy connection threads, to Qt signals
 * emitted on this object's thread. Each callback copies what it needs out of the event's borrowed
 * views into owned Qt values, reads the current session number, and queues a lambda. The lambda
 * emits only if interception is still open and no later open has bumped the session. Because
 * openInterception() bumps m_session before opening, an event queued in an earlier session fails
 * the comparison even after a new session has opened.
 */
#include "platform/capture/InterceptorComponent.h"

namespace fl {

InterceptorComponent::InterceptorComponent(QObject* parent)
    : InterceptorComponent(ProviderInstaller(), parent) {}

InterceptorComponent::InterceptorComponent(ProviderInstaller installer, QObject* parent)
    : QObject(parent),
      m_interceptor(std::make_unique<NetworkInterceptor>(
          std::move(installer),
          [this](const NetworkInterceptor::SendEvent& event) { return onSend(event); },
          [this](const NetworkInterceptor::ResponseEvent& event) { onResponse(event); })) {}

// Resetting here runs the interceptor's destructor, which closes interception and destroys the
// proxy. This happens while m_session is still alive for any callback already in flight.
InterceptorComponent::~InterceptorComponent() { m_interceptor.reset(); }

QString InterceptorComponent::trustedKeyHash() const {
    return QString::fromStdString(m_interceptor->trustedKeyHash());
}

bool InterceptorComponent::openInterception() {
    ++m_session;
    m_open = m_interceptor->openInterception();
    return m_open;
}

void InterceptorComponent::closeInterception() {
    m_interceptor->closeInterception();
    m_open = false;
}

// Proxy connection thread.
int InterceptorComponent::onSend(const NetworkInterceptor::SendEvent& event) {
    // The event's views are valid only during this call, so the name and the data's text form are
    // copied into QString and QByteArray before anything is queued.
    quint64 session = m_session.load();
    QString processName = QString::fromUtf8(event.processName.data(),
                                            static_cast<qsizetype>(event.processName.size()));
    std::string text = NetworkInterceptor::textForm(event.data);
    QByteArray dataText(text.data(), static_cast<qsizetype>(text.size()));
    qintptr socket = event.socket;
    int flags = event.flags;
    bool overTls = event.overTls;
    QMetaObject::invokeMethod(
        this,
        [this, session, processName, socket, dataText, flags, overTls] {
            if (m_open && session == m_session.load())
                emit sendCaptured(processName, socket, dataText, flags, overTls);
        },
        Qt::QueuedConnection);
    return 0;
}

// Proxy connection thread. Queued behind the request it answers, so a window sees the request
// before its answer.
void InterceptorComponent::onResponse(const NetworkInterceptor::ResponseEvent& event) {
    quint64 session = m_session.load();
    QByteArray head(event.head.data(), static_cast<qsizetype>(event.head.size()));
    qintptr socket = event.socket;
    QMetaObject::invokeMethod(
        this,
        [this, session, socket, head] {
            if (m_open && session == m_session.load()) emit responseCaptured(socket, head);
        },
        Qt::QueuedConnection);
}

}  // namespace fl
