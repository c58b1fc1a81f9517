#pragma once

// The entry point table of the provider module (fernlatch-capture.so). The program loads the
// installed module with dlopen and reaches it only through this C table, so the module and the
// program need not share a C++ ABI beyond what these plain types carry.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bumped whenever a field of these structs changes meaning; a module built for another
// version is refused like a damaged one.
#define FL_PROVIDER_ABI_VERSION 2u

// The exported symbol that returns the table.
#define FL_PROVIDER_ENTRY_NAME "fl_capture_provider_api"

// One send call about to be made on an upstream socket. Valid only during the hook call.
typedef struct FlSendReport {
    const char* processName;  // executable name of the calling process, NUL-terminated
    int socket;               // the upstream socket's descriptor
    const unsigned char* data;
    size_t size;
    int flags;    // the flags of the send call
    int overTls;  // nonzero: the bytes go out inside TLS (an https request)
} FlSendReport;

// The head of a final answer (status line and header lines up to the empty line) that came
// back on an upstream socket, for the request last sent on it. Valid only during the call.
typedef struct FlResponseReport {
    int socket;
    const unsigned char* head;
    size_t size;
    int overTls;
} FlResponseReport;

// Runs on a proxy connection thread, possibly on several at once, before the send is made.
// 0 lets the send proceed unchanged; no other answer is defined, and every answer currently
// lets the send proceed.
typedef int (*FlSendHook)(void* context, const FlSendReport* report);
// Runs on a proxy connection thread before the answer is passed on.
typedef void (*FlResponseHook)(void* context, const FlResponseReport* report);

typedef struct FlProviderApi {
    uint32_t abiVersion;
    // Creates a stopped proxy whose upstream sends go to hook, and the answers' heads to
    // responseHook, while reporting is on.
    void* (*createProxy)(FlSendHook hook, FlResponseHook responseHook, void* context);
    // Stops the proxy (closing every connection, joining every thread) and frees it.
    void (*destroyProxy)(void* proxy);
    // Listens on 127.0.0.1 at a free port. Returns the port, or -1 when it cannot listen.
    int (*startProxy)(void* proxy);
    // Lets connections of this process and of its descendants through.
    void (*allowProcess)(void* proxy, int pid);
    // Switches the reports to the hook on (nonzero) or off (0).
    void (*setReporting)(void* proxy, int on);
    // Base64 SHA-256 of the public key the proxy shows the browser inside TLS, NUL-terminated
    // and valid while the proxy runs; empty when it cannot open TLS.
    const char* (*trustedKeyHash)(void* proxy);
} FlProviderApi;

typedef const FlProviderApi* (*FlProviderEntry)(void);

#ifdef __cplusplus
}
#endif
