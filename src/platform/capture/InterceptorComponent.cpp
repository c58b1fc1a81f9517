#include "platform/capture/InterceptorComponent.h"

namespace fl {

InterceptorComponent::InterceptorComponent(QObject* parent)
    : InterceptorComponent(ProviderInstaller(), parent) {}

InterceptorComponent::InterceptorComponent(ProviderInstaller installer, QObject* parent)
    : QObject(parent),
      m_interceptor(std::make_unique<NetworkInterceptor>(
          std::move(installer),
          [this](const NetworkInterceptor::SendEvent& event) { return onSend(event); })) {}

InterceptorComponent::~InterceptorComponent() { m_interceptor.reset(); }

QString InterceptorComponent::trustedKeyHash() const { return {}; }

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
    quint64 session = m_session.load();
    QString processName = QString::fromUtf8(event.processName.data(),
                                            static_cast<qsizetype>(event.processName.size()));
    std::string text = NetworkInterceptor::textForm(event.data);
    QByteArray dataText(text.data(), static_cast<qsizetype>(text.size()));
    qintptr socket = event.socket;
    int flags = event.flags;
    QMetaObject::invokeMethod(
        this,
        [this, session, processName, socket, dataText, flags] {
            if (m_open && session == m_session.load())
                emit sendCaptured(processName, socket, dataText, flags);
        },
        Qt::QueuedConnection);
    return 0;
}

}  // namespace fl
