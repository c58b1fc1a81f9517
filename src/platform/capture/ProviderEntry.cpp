// The provider module's only exported symbol: the entry point table over ProxyServer.

#include <memory>

#include "platform/capture/ProcessName.h"
#include "platform/capture/ProviderAbi.h"
#include "platform/capture/ProxyServer.h"

namespace {

// Owns one ProxyServer with the process name and key hash handed out as C strings. Both strings
// live as long as this object, so their pointers stay valid between calls.
struct ProviderProxy {
    ProviderProxy(FlSendHook hook, FlResponseHook responseHook, void* context)
        : processName(fl::ownProcessName()),
          server(
              [this, hook, context](int socket, std::string_view data, int flags, bool overTls) {
                  FlSendReport report{processName.c_str(),
                                      socket,
                                      reinterpret_cast<const unsigned char*>(data.data()),
                                      data.size(),
                                      flags,
                                      overTls ? 1 : 0};
                  // Every answer lets the send proceed: the program never alters what is sent.
                  if (hook) (void)hook(context, &report);
              },
              [responseHook, context](int socket, std::string_view head, bool overTls) {
                  FlResponseReport report{socket,
                                          reinterpret_cast<const unsigned char*>(head.data()),
                                          head.size(), overTls ? 1 : 0};
                  if (responseHook) responseHook(context, &report);
              }) {}

    const std::string processName;
    fl::ProxyServer server;
    std::string keyHash;  // set by start
};

void* createProxy(FlSendHook hook, FlResponseHook responseHook, void* context) {
    // Returns null when allocation fails, which NetworkInterceptor::start treats as a failed
    // start.
    return new (std::nothrow) ProviderProxy(hook, responseHook, context);
}

void destroyProxy(void* proxy) { delete static_cast<ProviderProxy*>(proxy); }

int startProxy(void* proxy) {
    auto* self = static_cast<ProviderProxy*>(proxy);
    int port = self->server.start();
    // The hash is copied once here, so trustedKeyHash can return a stable pointer without calling
    // into the server.
    self->keyHash = self->server.trustedKeyHash();
    return port;
}

void allowProcess(void* proxy, int pid) {
    static_cast<ProviderProxy*>(proxy)->server.allowProcess(static_cast<pid_t>(pid));
}

void setReporting(void* proxy, int on) {
    static_cast<ProviderProxy*>(proxy)->server.setReporting(on != 0);
}

const char* trustedKeyHash(void* proxy) {
    return static_cast<ProviderProxy*>(proxy)->keyHash.c_str();
}

const FlProviderApi kApi = {
    FL_PROVIDER_ABI_VERSION, createProxy, destroyProxy, startProxy, allowProcess, setReporting,
    trustedKeyHash};

}  // namespace

// C linkage and default visibility let dlsym find it by FL_PROVIDER_ENTRY_NAME. The table is
// static, so the pointer stays valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const FlProviderApi* fl_capture_provider_api() {
    return &kApi;
}
