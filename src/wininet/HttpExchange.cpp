/*
 * Performs one HTTP exchange described by an HttpExchange through libcurl and returns it as an
 * HttpResponse that carries WinInet error codes. performHttpExchange builds the first Hop from the
 * exchange's host, port and path, then loops. In each pass, performHop sets up a fresh easy handle
 * with the verb, headers, proxy, timeouts, trust store, connect-to override and cookie share. It
 * collects the final response through the Receiver callbacks and returns the status and the
 * redirect target. The loop follows redirects itself, applying the scheme and count rules. The
 * shared state is Settings, which holds the CA file and host overrides behind its mutex, and the
 * cookie share, which clearCookieStore empties.
 */
#include "wininet/HttpExchange.h"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "http/HttpHead.h"
#include "http/TlsTrust.h"
#include "libcurl/CurlHandles.h"
#include "wininet/WinInet.h"

namespace fl::wininet {
namespace {

// A hostile server must not make the process hold unbounded memory.
constexpr size_t kMaxHeaderBytes = 1 << 20;
// The body is capped at 64 MiB and the headers at 1 MiB. An answer that grows beyond either is cut
// off and reported as an aborted connection.
constexpr size_t kMaxBodyBytes = 64u << 20;
// This allows 10 followed redirects, which is 11 requests in all. The 11th redirect answer fails
// the exchange.
constexpr long kMaxRedirects = 10;

// Holds process-wide test settings read by every hop. The mutex guards both fields, because
// setters and exchanges can run on different threads.
struct Settings {
    std::mutex mutex;
    std::string caFile;
    std::map<std::string, std::string> connectTo;  // "host:port" -> "host:port:127.0.0.1:p"
};

Settings& settings() {
    static Settings s;
    return s;
}

// The process-wide cookie store: one curl share for cookies, locked per data kind.
class CookieShare {
  public:
    // Only cookie data is shared. curl calls lock and unlock with this object as the user data, so
    // the share must live as long as any handle attached to it, which the function-local static in
    // cookieShare provides.
    CookieShare() {
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CookieShare::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CookieShare::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    }
    CURLSH* handle() const { return m_share; }

  private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        // One mutex per curl lock-data kind. The modulo keeps any value curl passes within the
        // array.
        static_cast<CookieShare*>(self)->m_locks[static_cast<size_t>(data) % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<CookieShare*>(self)->m_locks[static_cast<size_t>(data) % kLocks].unlock();
    }
    static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
    CURLSH* m_share = nullptr;
    std::array<std::mutex, kLocks> m_locks;
};

CookieShare& cookieShare() {
    // curl is made ready before the share is first created. The static is then built once, even
    // when several threads ask at the same time.
    ensureCurlReady();
    static CookieShare share;
    return share;
}

// Receiver collects the headers and body of the response being read for one hop. The flags tell
// performHop whether the headers ended, whether a limit was hit and whether the stop was
// deliberate.
struct Receiver {
    HttpResponse response;
    bool headersComplete = false;
    bool tooLarge = false;
    // A HEAD that carries data goes out as a POST under the name HEAD, so curl would wait for
    // the body that a HEAD answer only announces; the exchange ends with the final headers.
    bool stopAtFinalHeaders = false;
    bool stoppedAtHeaders = false;
};

// The status code of the response whose head the block gathers (its first line), or -1.
int statusOf(const std::string& block) {
    // When the block has no "\r\n", find returns npos and the whole block is taken as the first
    // line.
    return HttpHead::statusCodeOf(std::string_view(block).substr(0, block.find("\r\n")));
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Receiver*>(user);
    // The line is stripped of CR and LF and later stored with "\r\n", so rawHeaders always ends
    // its lines the same way, and the blank line becomes a bare "\r\n".
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Each status line starts a new response (interim, redirect, final); only the last counts.
    if (line.compare(0, 5, "HTTP/") == 0) {
        r->response.rawHeaders.clear();
        r->response.body.clear();
        // When a status line arrives, the body and headers of an earlier response, such as a 100
        // Continue, are discarded.
        r->headersComplete = false;
    }
    r->response.rawHeaders += line + "\r\n";
    if (line.empty()) {
        r->headersComplete = true;
        // Interim 1xx answers do not stop the exchange. Only a final status of 200 or above does,
        // and returning 0 makes curl abort, which performHop turns back into success.
        if (r->stopAtFinalHeaders && statusOf(r->response.rawHeaders) >= 200) {
            r->stoppedAtHeaders = true;
            return 0;
        }
    }
    // The check runs after the line is appended. A header block that passes 1 MiB is cut off, and
    // this holds across the interim responses too, because each status line resets the count.
    if (r->response.rawHeaders.size() > kMaxHeaderBytes) {
        r->tooLarge = true;
        return 0;
    }
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Receiver*>(user);
    // The sum is checked before appending, so the body never grows beyond kMaxBodyBytes. Returning
    // 0 makes curl end the transfer with an error.
    if (r->response.body.size() + size * count > kMaxBodyBytes) {
        r->tooLarge = true;
        return 0;
    }
    r->response.body.append(data, size * count);
    return size * count;
}

std::uint32_t errorFor(CURLcode code) {
    // Maps curl's result to the nearest WinInet error. Any code not listed here becomes a
    // connection abort.
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT:
            return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
            return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:  // an answer that is not HTTP
        case CURLE_GOT_NOTHING:
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        default:
            return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

bool sameName(const std::string& line, std::string_view name) {
    // Matches a header line whose name equals name, ignoring letter case on the line's side only.
    // name must therefore be given in lower case. The colon must follow directly, so "Accept :" is
    // not a match.
    if (line.size() < name.size() + 1 || line[name.size()] != ':') return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

bool hasHeader(const HttpExchange& ex, std::string_view lowerName) {
    for (const std::string& line : ex.headerLines) {
        if (sameName(line, lowerName)) return true;
    }
    return false;
}

// curl drops a "Name:" line with nothing after the colon; "Name;" is its way to send one.
std::string curlHeaderLine(const std::string& line) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) return line;
    // Example: "X-Empty:" and "X-Empty:   " both become "X-Empty;". A line with a value, or a line
    // with no colon, is sent as it is.
    if (line.find_first_not_of(" \t", colon + 1) != std::string::npos) return line;
    return line.substr(0, colon) + ";";
}

// One request and its answer, without following a redirect.
struct Hop {
    bool secure = false;
    std::string host;  // as the connect-to override names it
    std::uint16_t port = 0;
    std::string url;     // also the base a relative Location is resolved against
    std::string target;  // exact request target; empty: the one curl derives from url
    std::string verb;
    bool hasBody = false;
};

struct HopResult {
    HttpResponse response;
    long status = 0;
    std::string redirectUrl;
};

// Builds a fresh easy handle for each hop, so no option carries over from the previous request.
// Redirects are left to the caller, because FOLLOWLOCATION is switched off below.
HopResult performHop(const HttpExchange& ex, const Hop& hop) {
    CookieShare& share = cookieShare();
    CurlEasy easy = newCurlEasy();
    CURL* h = easy.get();
    Receiver receiver;

    curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
    // Only http and https may be used. PATH_AS_IS keeps dot segments in the path rather than
    // letting curl fold them.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    if (!hop.target.empty()) curl_easy_setopt(h, CURLOPT_REQUEST_TARGET, hop.target.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION,
                     ex.httpVersion == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    // NOSIGNAL keeps curl away from signals, because hops can run on any thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);

    // A plain HEAD uses curl's no-body mode. Any other verb except a bodiless GET goes out as a
    // post with the verb named and the exchange's body, or an empty body when hop.hasBody is
    // false.
    if (hop.verb == "HEAD" && !hop.hasBody) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (hop.verb != "GET" || hop.hasBody) {
        if (hop.verb != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.verb.c_str());
        std::size_t size = hop.hasBody ? ex.body.size() : 0;
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, ex.body.data());
    }
    receiver.stopAtFinalHeaders = hop.verb == "HEAD" && hop.hasBody;

    curl_slist* raw = nullptr;
    for (const std::string& line : ex.headerLines) {
        raw = curl_slist_append(raw, curlHeaderLine(line).c_str());
    }
    // Only what the caller asked for: no Accept, Content-Type or Expect line of curl's own.
    if (!hasHeader(ex, "accept")) {
        // When the caller gives no Accept line, either the exchange's acceptLine or an empty
        // "Accept:" is sent. The empty form removes curl's default.
        raw = curl_slist_append(raw, ex.acceptLine.empty() ? "Accept:" : ex.acceptLine.c_str());
    }
    if (!hasHeader(ex, "content-type")) raw = curl_slist_append(raw, "Content-Type:");
    if (!hasHeader(ex, "expect")) raw = curl_slist_append(raw, "Expect:");
    CurlSlist headers(raw);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (!ex.agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, ex.agent.c_str());

    if (ex.useCookieStore) {
        curl_easy_setopt(h, CURLOPT_SHARE, share.handle());
        // An empty cookie file name turns on curl's cookie engine without reading a file, and the
        // share makes the cookies shared by every exchange that asks for the store.
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
    }
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);

    // An empty proxy also keeps curl from taking one from the environment.
    const std::string& server = hop.secure ? ex.httpsProxy : ex.httpProxy;
    std::string proxy = server.empty() ? std::string() : "http://" + server;
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    // The proxy's answer to a CONNECT is kept out of the header callback, so only the server's
    // responses reach the Receiver.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ex.connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The receive timeout becomes a stall rule: less than 1 byte per second for that many seconds
    // ends the transfer. Milliseconds are rounded up, so 2500 ms becomes 3 s.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>((ex.receiveTimeoutMs + 999) / 1000));

    CurlSlist connectTo;
    {
        Settings& s = settings();
        std::lock_guard lock(s.mutex);
        // A file set for a test wins; otherwise the environment's trust store, if any.
        const TlsTrust trust = tlsTrustFromEnvironment();
        const std::string& caFile = s.caFile.empty() ? trust.caFile : s.caFile;
        if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
        if (!trust.caDir.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, trust.caDir.c_str());
        // The override key is "host:port". The host is stored without IPv6 brackets, which
        // splitUrl strips to match.
        auto it = s.connectTo.find(hop.host + ":" + std::to_string(hop.port));
        if (it != s.connectTo.end()) {
            connectTo.reset(curl_slist_append(nullptr, it->second.c_str()));
        }
    }
    if (connectTo) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo.get());

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &receiver);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &receiver);

    CURLcode code = curl_easy_perform(h);
    // A deliberate stop at the final headers of a HEAD with data makes curl report a write error,
    // which is counted as success.
    if (receiver.stoppedAtHeaders) code = CURLE_OK;
    HopResult result;
    HttpResponse& response = receiver.response;
    // A response counts only when its headers ended and no limit was hit. Otherwise headers and
    // body are cleared, and only the error is kept.
    response.received = receiver.headersComplete && !receiver.tooLarge;
    if (code != CURLE_OK) response.error = errorFor(code);
    if (receiver.tooLarge) response.error = ERROR_INTERNET_CONNECTION_ABORTED;
    if (!response.received) {
        response.rawHeaders.clear();
        response.body.clear();
    }
    // The status and the redirect target are read even after a failure. curl resolves the target
    // against hop.url, so a relative Location comes back absolute.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (location) result.redirectUrl = location;
    result.response = std::move(response);
    return result;
}

// Scheme, host and port of an absolute address; false when it is not http or https.
bool splitUrl(const std::string& url, Hop& hop) {
    CurlUrl u = newCurlUrl();
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* part = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return false;
    std::string scheme = part;
    curl_free(part);
    if (scheme != "http" && scheme != "https") return false;
    hop.secure = scheme == "https";
    if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return false;
    hop.host = part;
    curl_free(part);
    // Brackets are removed from an IPv6 host, for example "[::1]" becomes "::1", so the connect-to
    // key is built the same way as on the first hop.
    if (hop.host.size() > 2 && hop.host.front() == '[')
        hop.host = hop.host.substr(1, hop.host.size() - 2);
    // CURLU_DEFAULT_PORT fills in 80 or 443 when the address names no port.
    if (curl_url_get(u.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) != CURLUE_OK) return false;
    hop.port = static_cast<std::uint16_t>(std::atoi(part));
    curl_free(part);
    hop.url = url;
    return true;
}

bool isFollowedRedirect(long status) {
    // Only these statuses are followed; 300, 304 and 305 are returned as they are.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpResponse failure(std::uint32_t error) {
    HttpResponse response;
    response.error = error;
    return response;
}

}  // namespace

HttpResponse performHttpExchange(const HttpExchange& ex) {
    Hop hop;
    hop.secure = ex.secure;
    hop.host = ex.host;
    // Port 0 means the scheme's default, 443 or 80.
    hop.port = ex.port != 0 ? ex.port : (ex.secure ? 443 : 80);
    bool ipv6 = ex.host.find(':') != std::string::npos;
    // A host that contains ':' is an IPv6 address and needs brackets in the URL.
    std::string name = ipv6 ? "[" + ex.host + "]" : ex.host;
    std::string origin =
        (ex.secure ? "https://" : "http://") + name + ":" + std::to_string(hop.port);
    // The first request goes out with the caller's path byte for byte; the address with that
    // path (when curl can parse it) is the base of a relative redirect.
    std::string fragmentless = ex.path.substr(0, ex.path.find('#'));
    CurlUrl check = newCurlUrl();
    bool parses =
        curl_url_set(check.get(), CURLUPART_URL, (origin + fragmentless).c_str(), 0) == CURLUE_OK;
    // When origin plus path does not parse, "/" stands in for the path in the URL. The request
    // target is still the caller's path unchanged.
    hop.url = origin + (parses ? fragmentless : "/");
    hop.target = ex.path;
    // Through a plain proxy an http request names the absolute address.
    if (!ex.secure && !ex.httpProxy.empty()) {
        hop.target =
            "http://" + (hop.port == 80 ? name : name + ":" + std::to_string(hop.port)) + ex.path;
    }
    hop.verb = ex.verb;
    hop.hasBody = ex.hasBody;

    for (long redirects = 0;; ++redirects) {
        HopResult result = performHop(ex, hop);
        // A redirect is followed only when following is enabled, an answer was received, curl gave
        // a target and the status is one of the five followed codes. A HEAD with data never
        // follows, because it stops at its headers.
        bool follow = ex.followRedirects && result.response.received &&
                      !(hop.verb == "HEAD" && hop.hasBody) && isFollowedRedirect(result.status) &&
                      !result.redirectUrl.empty();
        if (!follow) return std::move(result.response);
        // This check runs before the next hop is built. The redirect answer that would make the
        // 11th followed hop fails the whole exchange.
        if (redirects == kMaxRedirects) return failure(ERROR_HTTP_INVALID_SERVER_RESPONSE);
        Hop next;
        // The check rejects any target whose scheme is not http or https.
        if (!splitUrl(result.redirectUrl, next)) return failure(ERROR_INTERNET_INVALID_URL);
        // A change of scheme in either direction needs the matching permission in the exchange.
        // Without it, the exchange fails with the WinInet error for that direction.
        if (!hop.secure && next.secure && !ex.allowRedirectToHttps) {
            return failure(ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR);
        }
        if (hop.secure && !next.secure && !ex.allowRedirectToHttp) {
            return failure(ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR);
        }
        // As browsers do: 303 asks for a GET, and 301/302 turn a POST into a GET.
        bool toGet = hop.verb != "HEAD" &&
                     (result.status == 303 || (hop.verb == "POST" && result.status <= 302));
        next.verb = toGet ? "GET" : hop.verb;
        next.hasBody = toGet ? false : hop.hasBody;
        hop = std::move(next);
    }
}

void setTrustedCaFile(const std::string& path) {
    std::lock_guard lock(settings().mutex);
    settings().caFile = path;
}

void setHostOverride(const std::string& host, std::uint16_t port, std::uint16_t loopbackPort) {
    std::lock_guard lock(settings().mutex);
    std::string key = host + ":" + std::to_string(port);
    if (loopbackPort == 0) {
        settings().connectTo.erase(key);
    } else {
        settings().connectTo[key] = key + ":127.0.0.1:" + std::to_string(loopbackPort);
    }
}

// The temporary handle is only a way to reach the share. "ALL" erases every cookie in it, which
// affects all exchanges that use the store.
void clearCookieStore() {
    CookieShare& share = cookieShare();
    CurlEasy easy = newCurlEasy();
    curl_easy_setopt(easy.get(), CURLOPT_SHARE, share.handle());
    curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, "ALL");
}

}  // namespace fl::wininet
