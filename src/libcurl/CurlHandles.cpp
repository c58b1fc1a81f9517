/*
 * Implements the deleters behind the libcurl owner types and the factories that make handles. Each
 * factory first runs the once-only global set-up, so curl_global_init comes before every handle.
 */
#include "libcurl/CurlHandles.h"

#include <curl/curl.h>

#include <mutex>

namespace fl {

void CurlEasyDeleter::operator()(void* easy) const noexcept { curl_easy_cleanup(easy); }

void CurlMultiDeleter::operator()(void* multi) const noexcept { curl_multi_cleanup(multi); }

void CurlSlistDeleter::operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }

void CurlUrlDeleter::operator()(Curl_URL* url) const noexcept { curl_url_cleanup(url); }

void ensureCurlReady() {
    static std::once_flag once;
    // std::call_once makes concurrent first callers wait until the set-up has finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy newCurlEasy() {
    ensureCurlReady();
    return CurlEasy(curl_easy_init());
}

CurlMulti newCurlMulti() {
    ensureCurlReady();
    return CurlMulti(curl_multi_init());
}

CurlUrl newCurlUrl() {
    ensureCurlReady();
    return CurlUrl(curl_url());
}

}  // namespace fl
