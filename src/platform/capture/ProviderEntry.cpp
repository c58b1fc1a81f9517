// The provider module's only exported symbol: the entry point table over ProxyServer.

#include <memory>

#include "platform/capture/ProcessName.h"
#include "platform/capture/ProviderAbi.h"
#include "platform/capture/ProxyServer.h"

namespace {

struct ProviderProxy {
    ProviderProxy(FlSendHook hook, void* context)
        : processName(fl::ownProcessName()),
          server([this, hook, context](int socket, std::string_view data, int flags) {
              FlSendReport report{processName.c_str(), socket,
                                  reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                  flags};
              // Every answer lets the send proceed: the program never alters what is sent.
              if (hook) (void)hook(context, &report);
          }) {}

    const std::string processName;
    fl::ProxyServer server;
};

void* createProxy(FlSendHook hook, void* context) {
    return new (std::nothrow) ProviderProxy(hook, context);
}

void destroyProxy(void* proxy) { delete static_cast<ProviderProxy*>(proxy); }

int startProxy(void* proxy) { return static_cast<ProviderProxy*>(proxy)->server.start(); }

void allowProcess(void* proxy, int pid) {
    static_cast<ProviderProxy*>(proxy)->server.allowProcess(static_cast<pid_t>(pid));
}

void setReporting(void* proxy, int on) {
    static_cast<ProviderProxy*>(proxy)->server.setReporting(on != 0);
}

const FlProviderApi kApi = {
    FL_PROVIDER_ABI_VERSION, createProxy, destroyProxy, startProxy, allowProcess, setReporting};

}  // namespace

extern "C" __attribute__((visibility("default"))) const FlProviderApi* fl_capture_provider_api() {
    return &kApi;
}
