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
#define FL_PROVIDER_ABI_VERSION 1u

// The exported symbol that returns the table.
#define FL_PROVIDER_ENTRY_NAME "fl_capture_provider_api"

// One send call about to be made on an upstream socket. Valid only during the hook call.
typedef struct FlSendReport {
    const char* processName;  // executable name of the calling process, NUL-terminated
    int socket;               // the upstream socket's descriptor
    const unsigned char* data;
    size_t size;
    int flags;  // the flags of the send call
} FlSendReport;

// Runs on a proxy connection thread, possibly on several at once, before the send is made.
// 0 lets the send proceed unchanged; no other answer is defined, and every answer currently
// lets the send proceed.
typedef int (*FlSendHook)(void* context, const FlSendReport* report);

typedef struct FlProviderApi {
    uint32_t abiVersion;
    // Creates a stopped proxy whose upstream sends go to hook while reporting is on.
    void* (*createProxy)(FlSendHook hook, void* context);
    // Stops the proxy (closing every connection, joining every thread) and frees it.
    void (*destroyProxy)(void* proxy);
    // Listens on 127.0.0.1 at a free port. Returns the port, or -1 when it cannot listen.
    int (*startProxy)(void* proxy);
    // Lets connections of this process and of its descendants through.
    void (*allowProcess)(void* proxy, int pid);
    // Switches the reports to the hook on (nonzero) or off (0).
    void (*setReporting)(void* proxy, int on);
} FlProviderApi;

typedef const FlProviderApi* (*FlProviderEntry)(void);

#ifdef __cplusplus
}
#endif
