#pragma once

// The capture layer as the new-task window uses it. It loads the installed provider module
// (only after checking that its bytes are the ones this program carries), starts the module's
// loopback proxy for the hidden browser, and while interception is open raises the send event
// for each send the proxy makes upstream on the browser's behalf. Those are the program's own
// sends, so each event names this process's executable as the caller.
//
// The browser is started with
//   --proxy-server=http://127.0.0.1:<port()> --proxy-bypass-list=<-loopback>
//   --ignore-certificate-errors-spki-list=<trustedKeyHash()>
// and its process id handed to allowProcess() before it loads a page: the proxy serves only
// that process and its descendants (Chromium's network service is a child process). HTTPS is
// seen because the proxy ends the browser's TLS itself with a key only that browser trusts.
//
// The program's download engine connects to its servers directly and never through this
// proxy, so a running download is never reported and cannot be taken for the video being
// sniffed.
//
// Threads: every member function is for the owner's thread. The send handler runs on the
// proxy's connection threads, several at once; it must not call back into this object.

#include <sys/types.h>

#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "platform/capture/ProviderInstaller.h"

struct FlProviderApi;
struct FlSendReport;
struct FlResponseReport;

namespace fl {

class NetworkInterceptor {
  public:
    struct SendEvent {
        std::string_view processName;  // the calling process's executable name
        int socket;                    // the upstream socket's descriptor
        std::string_view data;         // the bytes about to be sent
        int flags;                     // the send call's flags
        bool overTls;                  // the bytes go out inside TLS (an https request)
    };
    // Answers 0 to let the send proceed unchanged; every answer currently does.
    using SendHandler = std::function<int(const SendEvent&)>;
    struct ResponseEvent {
        int socket;             // the upstream socket the request went out on
        std::string_view head;  // status line and header lines, up to the empty line
        bool overTls;
    };
    using ResponseHandler = std::function<void(const ResponseEvent&)>;

    NetworkInterceptor(ProviderInstaller installer, SendHandler handler,
                       ResponseHandler responseHandler = {});
    // Stops the proxy, waiting for its threads, and unloads the module.
    ~NetworkInterceptor();
    NetworkInterceptor(const NetworkInterceptor&) = delete;
    NetworkInterceptor& operator=(const NetworkInterceptor&) = delete;

    // Loads the installed module and starts its proxy. False when the module is not
    // installed, is damaged, or the proxy cannot listen; the interceptor then stays stopped.
    bool start();
    bool isRunning() const { return m_proxy != nullptr; }
    // The proxy's port on 127.0.0.1, 0 while stopped.
    int port() const { return m_port; }
    // Base64 SHA-256 of the key the proxy shows the browser inside TLS; empty while stopped
    // or when TLS cannot be opened (HTTPS is then tunnelled unseen).
    std::string trustedKeyHash() const;

    // Serves the connections of that process and its descendants.
    void allowProcess(pid_t pid);

    // Switches the send events on. Sends made before pass without an event. False while
    // stopped.
    bool openInterception();
    // Switches them off; when it returns, no handler call is running or will start. May be
    // called when already closed.
    void closeInterception();
    bool isIntercepting() const;

    // The text form of sent data: each zero byte becomes a space.
    static std::string textForm(std::string_view data);

  private:
    static int onSend(void* context, const FlSendReport* report);
    static void onResponse(void* context, const FlResponseReport* report);

    ProviderInstaller m_installer;
    SendHandler m_handler;
    ResponseHandler m_responseHandler;
    void* m_module = nullptr;
    const FlProviderApi* m_api = nullptr;
    void* m_proxy = nullptr;
    int m_port = 0;
    // Held shared by each handler call, exclusively to switch interception.
    mutable std::shared_mutex m_gate;
    bool m_open = false;
};

}  // namespace fl
