#include "engine/EngineConnection.h"

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <string_view>

#include "engine/EngineConnectionImpl.h"
#include "http/TlsTrust.h"
#include "libcurl/CurlHandles.h"
#include "libcurl/RequestHeaders.h"
#include "text/Text.h"

namespace fl {
namespace {

using Clock = EngineConnection::Impl::Clock;
using Outcome = EngineConnection::Impl::Outcome;

bool isBinaryByExtension(const std::string& url, const std::string& extensions) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string extension = asciiLower(path.substr(dot));
    for (const std::string& entry : splitText(asciiLower(extensions), "|")) {
        if (trimSpaces(entry) == extension) return true;
    }
    return false;
}

}  // namespace

namespace {

size_t headerThunk(char* data, size_t size, size_t count, void* user) {
    return static_cast<EngineConnection::Impl*>(user)->onHeader(data, size * count);
}

size_t dataThunk(char* data, size_t size, size_t count, void* user) {
    return static_cast<EngineConnection::Impl*>(user)->onData(data, size * count);
}

}  // namespace

EngineConnection::EngineConnection(EngineDownload& download, int32_t number)
    : m_impl(std::make_unique<Impl>(download, number)) {
    m_impl->multi = newCurlMulti();
    m_impl->easy = newCurlEasy();
}

EngineConnection::~EngineConnection() = default;

void EngineConnection::wake() {
    if (m_impl->multi) curl_multi_wakeup(m_impl->multi.get());
}

int64_t EngineConnection::position() const {
    return m_impl->download.segmentPosition(m_impl->segment);
}

void EngineConnection::Impl::configure() {
    const EngineParams& p = download.params();
    const EngineSettings& s = download.settings();
    ftp = asciiLower(p.sourceUrl.substr(0, 6)) == "ftp://";
    curl_easy_setopt(easy.get(), CURLOPT_URL, p.sourceUrl.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(easy.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, 5L);
    // Credentials of the first host are never sent on to a host a redirect names.
    curl_easy_setopt(easy.get(), CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(easy.get(), CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    long buffer =
        std::clamp<long>(std::min(p.blockSize, s.receiveBufferSize), 1024, CURL_MAX_READ_SIZE);
    curl_easy_setopt(easy.get(), CURLOPT_BUFFERSIZE, buffer);
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(p.connectTimeoutMs, 1)));
    // The file's own bytes are asked for. A server that encodes the body anyway has it decoded
    // by libcurl (setting the option turns decoding on), so the file is never saved gzipped;
    // the verdict then treats the length as unknown.
    if (!ftp) curl_easy_setopt(easy.get(), CURLOPT_ACCEPT_ENCODING, "identity");
    const RequestHeaders headers = requestHeadersFor(p);
    curl_easy_setopt(easy.get(), CURLOPT_USERAGENT, headers.userAgent.c_str());
    const TlsTrust trust = tlsTrustFromEnvironment();
    if (!trust.caFile.empty()) curl_easy_setopt(easy.get(), CURLOPT_CAINFO, trust.caFile.c_str());
    if (!trust.caDir.empty()) curl_easy_setopt(easy.get(), CURLOPT_CAPATH, trust.caDir.c_str());
    // An empty proxy switches off the proxies of the environment too.
    const std::string proxy =
        p.proxyAddress && !p.proxyAddress->empty() ? "http://" + *p.proxyAddress : "";
    curl_easy_setopt(easy.get(), CURLOPT_PROXY, proxy.c_str());
    if (!ftp) {
        if (!headers.referer.empty()) {
            curl_easy_setopt(easy.get(), CURLOPT_REFERER, headers.referer.c_str());
        }
        // A custom Cookie line, not CURLOPT_COOKIE: libcurl drops a custom Cookie header on a
        // redirect to another host, port or scheme (CURLOPT_UNRESTRICTED_AUTH stays off), so
        // the page's cookies never reach a server they were not meant for. Kept separate from
        // a proxy's CONNECT (the default header option).
        if (!headers.cookieLine.empty()) {
            headerLines.reset(curl_slist_append(nullptr, headers.cookieLine.c_str()));
            curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headerLines.get());
        }
    } else {
        // User and password in the address win over the parameters.
        if (p.sourceUrl.find('@', 6) == std::string::npos ||
            p.sourceUrl.find('@', 6) > p.sourceUrl.find('/', 6)) {
            curl_easy_setopt(easy.get(), CURLOPT_USERNAME, p.ftpUser.c_str());
            curl_easy_setopt(easy.get(), CURLOPT_PASSWORD, p.ftpPassword.c_str());
        }
        bool text =
            p.ftpTransferMode == 2 ||
            (p.ftpTransferMode == 3 && !isBinaryByExtension(p.sourceUrl, p.binaryExtensions));
        curl_easy_setopt(easy.get(), CURLOPT_TRANSFERTEXT, text ? 1L : 0L);
    }
    curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, headerThunk);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, dataThunk);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, this);
}

void EngineConnection::run() {
    Impl& c = *m_impl;
    EngineDownload& d = c.download;
    d.post(ConnectionStarted, c.number, 0, 0);
    bool failed = !c.easy || !c.multi;
    if (!failed) c.configure();
    int failures = 0;
    while (!failed && d.nextRequest(c.number, c.segment, c.request)) {
        const Outcome outcome = c.transfer();
        if (outcome == Outcome::Done || outcome == Outcome::Restart) {
            failures = 0;
            continue;
        }
        if (outcome == Outcome::Stopped) break;
        if (outcome == Outcome::Fatal) {
            failed = true;
            break;
        }
        // Progress clears the count: only failures in a row make the waits grow.
        failures = c.writtenThisAttempt > 0 ? 1 : failures + 1;
        const EngineSettings& s = d.settings();
        if (failures > s.retryCount) {
            failed = true;
            break;
        }
        const int64_t wait =
            retryWaitMs(failures, s.retryWaitMs, s.maxRetryWaitMs, c.verdict.retryAfterMs);
        if (!d.sleepUntil(Clock::now() + std::chrono::milliseconds(wait), c.number)) break;
    }
    // A reason the download gave itself (a refused answer) was recorded first and stays.
    if (failed) {
        d.fail(c.failure.kind == FailureKind::None ? FailureKind::Other : c.failure.kind,
               c.failure.text);
    }
    const int64_t position = d.segmentPosition(c.segment);
    m_ended = true;
    d.connectionEnded(c.number, failed, position);
}

}  // namespace fl
