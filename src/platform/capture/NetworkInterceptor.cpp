/*
 * Loads the provider module through ProviderInstaller, binds the C table it exports, and wraps one
 * proxy created from that table. start() must succeed before the other calls do anything.
 * openInterception() and closeInterception() switch both the module's reporting and the local
 * m_open flag under m_gate. The static trampolines onSend and onResponse get this object as their
 * context pointer. They take m_gate shared and forward to the handlers only while m_open is set,
 * so the exclusive lock in closeInterception() waits out any handler call already running.
 */
#include "platform/capture/NetworkInterceptor.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "platform/capture/ProviderAbi.h"

namespace fl {

NetworkInterceptor::NetworkInterceptor(ProviderInstaller installer, SendHandler handler,
                                       ResponseHandler responseHandler)
    : m_installer(std::move(installer)),
      m_handler(std::move(handler)),
      m_responseHandler(std::move(responseHandler)) {}

NetworkInterceptor::~NetworkInterceptor() {
    closeInterception();
    if (m_proxy) m_api->destroyProxy(m_proxy);
    if (m_module) dlclose(m_module);
}

bool NetworkInterceptor::start() {
    if (m_proxy) return true;
    if (!m_module) {
        UniqueFd fd = m_installer.openVerifiedModule();
        if (!fd) return false;
        // Loading through /proc/self/fd maps the file open on the descriptor the installer
        // returned, not whatever the path names now. The descriptor can be closed once dlopen has
        // returned.
        std::string path = "/proc/self/fd/" + std::to_string(fd.get());
        m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        fd.reset();
        if (!m_module) return false;
        auto entry = reinterpret_cast<FlProviderEntry>(dlsym(m_module, FL_PROVIDER_ENTRY_NAME));
        const FlProviderApi* api = entry ? entry() : nullptr;
        // A missing entry symbol or a different ABI version unloads the module and leaves m_module
        // null, so the next start() begins again from loading.
        if (!api || api->abiVersion != FL_PROVIDER_ABI_VERSION) {
            dlclose(m_module);
            m_module = nullptr;
            return false;
        }
        m_api = api;
    }
    void* proxy =
        m_api->createProxy(&NetworkInterceptor::onSend, &NetworkInterceptor::onResponse, this);
    if (!proxy) return false;
    int port = m_api->startProxy(proxy);
    if (port <= 0) {
        m_api->destroyProxy(proxy);
        return false;
    }
    m_proxy = proxy;
    m_port = port;
    return true;
}

std::string NetworkInterceptor::trustedKeyHash() const {
    if (!m_proxy) return {};
    const char* hash = m_api->trustedKeyHash(m_proxy);
    return hash ? hash : "";
}

void NetworkInterceptor::allowProcess(pid_t pid) {
    if (m_proxy) m_api->allowProcess(m_proxy, static_cast<int>(pid));
}

bool NetworkInterceptor::openInterception() {
    if (!m_proxy) return false;
    {
        std::unique_lock lock(m_gate);
        m_open = true;
    }
    m_api->setReporting(m_proxy, 1);
    return true;
}

void NetworkInterceptor::closeInterception() {
    // Reporting is switched off in the module before the gate is taken, so new reports stop at
    // their source; the exclusive lock then waits for calls already inside.
    if (m_proxy) m_api->setReporting(m_proxy, 0);
    std::unique_lock lock(m_gate);
    m_open = false;
}

bool NetworkInterceptor::isIntercepting() const {
    std::shared_lock lock(m_gate);
    return m_open;
}

std::string NetworkInterceptor::textForm(std::string_view data) {
    std::string text(data);
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

int NetworkInterceptor::onSend(void* context, const FlSendReport* report) {
    auto* self = static_cast<NetworkInterceptor*>(context);
    std::shared_lock lock(self->m_gate);
    if (!self->m_open || !self->m_handler) return 0;
    SendEvent event{report->processName, report->socket,
                    std::string_view(reinterpret_cast<const char*>(report->data), report->size),
                    report->flags, report->overTls != 0};
    return self->m_handler(event);
}

void NetworkInterceptor::onResponse(void* context, const FlResponseReport* report) {
    auto* self = static_cast<NetworkInterceptor*>(context);
    std::shared_lock lock(self->m_gate);
    if (!self->m_open || !self->m_responseHandler) return;
    self->m_responseHandler(
        {report->socket,
         std::string_view(reinterpret_cast<const char*>(report->head), report->size),
         report->overTls != 0});
}

}  // namespace fl
