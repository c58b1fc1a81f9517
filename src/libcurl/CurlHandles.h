#pragma once

// The libcurl handles of the engine and the WinINet layer, each with its owner, and the one
// process-wide libcurl set-up. No curl header here: to libcurl's users CURL and CURLM are
// void, so the owners hold void and curl stays in the .cpp files.
//
// Thread: a handle is used by one thread at a time (libcurl's rule), except
// curl_multi_wakeup; ensureCurlReady() and the factories may be called from any thread.

#include <memory>

struct curl_slist;
struct Curl_URL;

namespace fl {

struct CurlEasyDeleter {
    void operator()(void* easy) const noexcept;
};
struct CurlMultiDeleter {
    void operator()(void* multi) const noexcept;
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const noexcept;
};
struct CurlUrlDeleter {
    void operator()(Curl_URL* url) const noexcept;
};

using CurlEasy = std::unique_ptr<void, CurlEasyDeleter>;    // CURL*
using CurlMulti = std::unique_ptr<void, CurlMultiDeleter>;  // CURLM*
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrl = std::unique_ptr<Curl_URL, CurlUrlDeleter>;  // CURLU*

// curl_global_init, once per process and before any handle: libcurl's own lazy set-up in
// curl_easy_init is not safe while other threads use libcurl. Never undone; the process ends
// with libcurl set up.
void ensureCurlReady();

// New handles, after ensureCurlReady(); empty when libcurl cannot make one.
CurlEasy newCurlEasy();
CurlMulti newCurlMulti();
CurlUrl newCurlUrl();

}  // namespace fl
