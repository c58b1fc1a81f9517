/*
 * Keeps every open handle in one process-wide registry keyed by the address of its Handle record,
 * so an HINTERNET is that address and each call first looks it up by the kind it expects. Opening
 * a connection copies the session's settings and opening a request copies the connection's, so
 * later option changes do not reach children already open. HttpSendRequestA turns a request into
 * an HttpExchange, performs it in one blocking call and stores the whole response on the request.
 * InternetReadFile and HttpQueryInfoA then serve from that stored copy, and failures set a
 * per-thread code read back by GetLastError.
 */
#include "wininet/WinInet.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "wininet/HttpExchange.h"

namespace fl::wininet {
namespace {

// Per thread, so one thread's failure never shows in another's GetLastError; successful calls
// leave it unchanged.
thread_local DWORD t_lastError = 0;

// Fixed by InternetOpenA; only the two time-outs change afterwards, through InternetSetOptionA on
// the session handle.
struct Session {
    std::string agent;
    std::string httpProxy;   // "host:port" for http requests, or empty
    std::string httpsProxy;  // likewise for https
    DWORD connectTimeoutMs = kDefaultConnectTimeoutMs;
    DWORD receiveTimeoutMs = kDefaultReceiveTimeoutMs;
};

struct Connection {
    Session session;  // a copy: children outlive a closed parent
    std::string host;
    INTERNET_PORT port = 0;
};

// Each send replaces response and resets readPos, the offset of the next body byte
// InternetReadFile copies.
struct Request {
    Connection connection;
    std::string verb;
    std::string path;
    std::string version;
    std::string acceptLine;
    DWORD flags = 0;
    HttpResponse response;
    size_t readPos = 0;
};

enum class Kind { Session, Connection, Request };

// Only the member matching kind is filled and used; the other two stay default-constructed.
struct Handle {
    Kind kind;
    Session session;
    Connection connection;
    Request request;
};

// The mutex guards only the map; a record handed out by lookup is used after the lock is released.
struct Registry {
    std::mutex mutex;
    std::unordered_map<void*, std::unique_ptr<Handle>> handles;
};

Registry& registry() {
    static Registry r;
    return r;
}

HINTERNET fail(DWORD error) {
    t_lastError = error;
    return nullptr;
}

bool failed(DWORD error) {
    t_lastError = error;
    return false;
}

// The map owns the record and its address becomes the HINTERNET, which is not null because
// make_unique either returns a valid pointer or throws.
HINTERNET add(std::unique_ptr<Handle> handle) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    void* key = handle.get();
    r.handles.emplace(key, std::move(handle));
    return key;
}

// The handle's record, or null (with the error set) when it is not open or of another kind.
Handle* lookup(HINTERNET handle, Kind kind) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.handles.find(handle);
    // fail returns a null HINTERNET, converted here to a null Handle pointer.
    if (it == r.handles.end()) return static_cast<Handle*>(fail(ERROR_INVALID_HANDLE));
    if (it->second->kind != kind) {
        return static_cast<Handle*>(fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
    }
    return it->second.get();
}

// Turns a null C string into an empty one, so absent and empty arguments are treated alike.
std::string text(const char* s) { return s ? std::string(s) : std::string(); }

// Fills the session's proxies from a list such as "http=p:8080 https=q:8443" or "p:8080".
bool parseProxyList(std::string_view list, Session& session) {
    bool any = false;
    size_t pos = 0;
    // Entries are split on a space or ';'; empty entries from repeated separators are skipped.
    while (pos < list.size()) {
        size_t end = list.find_first_of(" ;", pos);
        if (end == std::string_view::npos) end = list.size();
        std::string_view entry = list.substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty()) continue;
        size_t eq = entry.find('=');
        // An entry without '=' has an empty scheme and sets both proxies: "p:8080" fills both,
        // while "http=p:8080 https=q:8443" gives each scheme its own server.
        std::string_view scheme = eq == std::string_view::npos ? "" : entry.substr(0, eq);
        std::string server(eq == std::string_view::npos ? entry : entry.substr(eq + 1));
        if (server.empty()) continue;
        // Other schemes are ignored, so a list naming only "ftp=x:21" returns false and
        // InternetOpenA fails.
        if (scheme.empty() || scheme == "http") session.httpProxy = server, any = true;
        if (scheme.empty() || scheme == "https") session.httpsProxy = server, any = true;
    }
    return any;
}

// Bytes that could end or split the request line go out percent-encoded.
std::string safePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // A space becomes "%20" and a line feed "%0A": high nibble, then low nibble, in uppercase hex;
    // '%' and bytes above 0x7F pass unchanged.
    for (char c : path) {
        auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Letters, digits, '-', '.', '_', or an IPv6 literal: anything else cannot be a host name.
bool isHostName(std::string_view host) {
    if (host.empty()) return false;
    // One colon anywhere lets colons through everywhere; square brackets are not accepted, so
    // "::1" passes and "[::1]" does not.
    bool ipv6 = host.find(':') != std::string_view::npos;
    for (char c : host) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_' || (ipv6 && c == ':');
        if (!ok) return false;
    }
    return true;
}

// True for a line naming a field that frames the body: a caller's value could disagree with
// the body sent and make the server read the rest of the stream as another request.
bool namesBodyFraming(std::string_view line) {
    // Without a colon the whole line is the name; it is trimmed of spaces and tabs, so "
    // Content-Length :" still matches.
    std::string_view name = line.substr(0, line.find(':'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    auto same = [name](std::string_view field) {
        if (name.size() != field.size()) return false;
        for (size_t i = 0; i < name.size(); ++i) {
            char c = name[i];
            // Only ASCII capitals are folded, which is why the field names compared against are
            // written in lower case.
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != field[i]) return false;
        }
        return true;
    };
    return same("content-length") || same("transfer-encoding");
}

std::vector<std::string> headerLines(std::string_view headers) {
    std::vector<std::string> lines;
    size_t pos = 0;
    // Using <= lets text without a final separator yield its last line; text ending in CR LF
    // yields one more empty line, which the colon test drops.
    while (pos <= headers.size()) {
        size_t end = headers.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = headers.size();
        std::string_view line = headers.substr(pos, end - pos);
        // An empty line would end the request's header block early; a line without a colon is
        // no header field (and curl would read "Name;" as "Name:").
        if (line.find(':') != std::string_view::npos && !namesBodyFraming(line))
            lines.emplace_back(line);
        // A CR LF pair counts as one separator, a lone CR or LF as one, so "A: 1\r\nB: 2\nC: 3"
        // gives three lines; at the end pos passes the size and the loop stops.
        pos = end + (headers.substr(end, 2) == "\r\n" ? 2 : 1);
    }
    return lines;
}

}  // namespace

// Only the PROXY type reads the proxy list; DIRECT and PRECONFIG both mean direct, and any other
// type fails.
HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy, const char*,
                        DWORD) {
    auto handle = std::make_unique<Handle>();
    handle->kind = Kind::Session;
    handle->session.agent = text(agent);
    if (accessType == INTERNET_OPEN_TYPE_PROXY) {
        if (!parseProxyList(text(proxy), handle->session)) return fail(ERROR_INVALID_PARAMETER);
    } else if (accessType != INTERNET_OPEN_TYPE_DIRECT &&
               accessType != INTERNET_OPEN_TYPE_PRECONFIG) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    return add(std::move(handle));
}

HINTERNET InternetConnectA(HINTERNET internet, const char* serverName, INTERNET_PORT port,
                           const char*, const char*, DWORD service, DWORD, DWORD_PTR) {
    Handle* parent = lookup(internet, Kind::Session);
    if (!parent) return nullptr;
    // Here the host name only has to be non-empty; its characters are checked by HttpSendRequestA.
    if (service != INTERNET_SERVICE_HTTP || text(serverName).empty()) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    auto handle = std::make_unique<Handle>();
    handle->kind = Kind::Connection;
    handle->connection.session = parent->session;
    handle->connection.host = serverName;
    handle->connection.port = port;
    return add(std::move(handle));
}

HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const char* objectName,
                           const char* version, const char*, const char** acceptTypes, DWORD flags,
                           DWORD_PTR) {
    Handle* parent = lookup(connection, Kind::Connection);
    if (!parent) return nullptr;
    // A null or empty verb becomes GET; any character outside the token set, such as a space that
    // would split the request line, fails the call.
    std::string method = verb && *verb ? verb : "GET";
    for (char c : method) {
        if (!isTokenChar(c)) return fail(ERROR_INVALID_PARAMETER);
    }
    auto handle = std::make_unique<Handle>();
    handle->kind = Kind::Request;
    Request& r = handle->request;
    r.connection = parent->connection;
    r.verb = method;
    r.path = objectName && *objectName ? safePath(objectName) : "/";
    // A path not starting with '/' gets one, so "index.html" goes out as "/index.html".
    if (r.path[0] != '/') r.path.insert(0, "/");
    r.version = version && *version ? version : "HTTP/1.1";
    r.flags = flags;
    for (const char** type = acceptTypes; type && *type; ++type) {
        std::string_view t = *type;
        if (t.empty() || t.find_first_of("\r\n") != std::string_view::npos) continue;
        r.acceptLine += (r.acceptLine.empty() ? "Accept: " : ", ") + std::string(t);
    }
    return add(std::move(handle));
}

bool HttpSendRequestA(HINTERNET request, const char* headers, DWORD headersLength,
                      const void* optional, DWORD optionalLength) {
    Handle* handle = lookup(request, Kind::Request);
    if (!handle) return false;
    Request& r = handle->request;
    const Connection& c = r.connection;
    bool secure = (r.flags & INTERNET_FLAG_SECURE) != 0;

    HttpExchange ex;
    ex.secure = secure;
    ex.host = c.host;
    ex.port = c.port;
    ex.verb = r.verb;
    ex.path = r.path;
    ex.httpVersion = r.version;
    ex.agent = c.session.agent;
    if (headers) {
        size_t length =
            headersLength == static_cast<DWORD>(-1) ? std::strlen(headers) : headersLength;
        ex.headerLines = headerLines(std::string_view(headers, length));
    }
    ex.acceptLine = r.acceptLine;
    // A null body or a zero length sends no body, so no Content-Length line is added for it.
    if (optional && optionalLength > 0) {
        ex.hasBody = true;
        ex.body.assign(static_cast<const char*>(optional), optionalLength);
    }
    ex.httpProxy = c.session.httpProxy;
    ex.httpsProxy = c.session.httpsProxy;
    ex.useCookieStore = (r.flags & INTERNET_FLAG_NO_COOKIES) == 0;
    ex.followRedirects = (r.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0;
    ex.allowRedirectToHttps = (r.flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS) != 0;
    ex.allowRedirectToHttp = (r.flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP) != 0;
    ex.connectTimeoutMs = c.session.connectTimeoutMs;
    ex.receiveTimeoutMs = c.session.receiveTimeoutMs;

    // Reset before any outcome, so after a resend reading starts again at the first body byte.
    r.readPos = 0;
    // On a bad host the previous response is cleared, so later reads and queries fail with
    // REQUEST_NOT_SENT instead of serving the old response.
    if (!isHostName(c.host)) {
        r.response = {};
        return failed(ERROR_INTERNET_NAME_NOT_RESOLVED);
    }
    r.response = performHttpExchange(ex);
    // A response whose body ended early still counts as received; its error is held back for
    // InternetReadFile.
    if (!r.response.received) return failed(r.response.error);
    return true;
}

bool InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* read) {
    // Zeroed first, so every failure, including a bad handle, leaves *read at 0.
    if (read) *read = 0;
    Handle* handle = lookup(request, Kind::Request);
    if (!handle) return false;
    // A null buffer is accepted only together with toRead 0.
    if (!read || (!buffer && toRead > 0)) return failed(ERROR_INVALID_PARAMETER);
    Request& r = handle->request;
    if (!r.response.received) return failed(ERROR_INTERNET_REQUEST_NOT_SENT);
    size_t left = r.response.body.size() - r.readPos;
    // The error of a cut-short body appears only after every byte that did arrive has been read:
    // with 10 of 100 bytes received, reads return those 10 and the next call fails. A complete
    // body at its end returns true with *read 0.
    if (left == 0 && r.response.error != 0) return failed(r.response.error);
    size_t n = std::min<size_t>(left, toRead);
    if (n > 0) std::memcpy(buffer, r.response.body.data() + r.readPos, n);
    r.readPos += n;
    *read = static_cast<DWORD>(n);
    return true;
}

bool HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD*) {
    Handle* handle = lookup(request, Kind::Request);
    if (!handle) return false;
    if (!bufferLength) return failed(ERROR_INVALID_PARAMETER);
    const Request& r = handle->request;
    if (!r.response.received) return failed(ERROR_INTERNET_REQUEST_NOT_SENT);
    // Only the raw header block can be queried; the index argument is not read.
    if (infoLevel != HTTP_QUERY_RAW_HEADERS_CRLF) return failed(ERROR_HTTP_HEADER_NOT_FOUND);
    const std::string& block = r.response.rawHeaders;
    // A 40-byte block needs 41 bytes with its zero: with *bufferLength 40 the call fails and sets
    // 41; with 41 it copies 41 bytes and sets 40. A null buffer asks for the size.
    if (!buffer || block.size() + 1 > *bufferLength) {
        *bufferLength = static_cast<DWORD>(block.size() + 1);
        return failed(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, block.c_str(), block.size() + 1);
    *bufferLength = static_cast<DWORD>(block.size());
    return true;
}

bool InternetSetOptionA(HINTERNET handle, DWORD option, const void* buffer, DWORD bufferLength) {
    // Checked before any lookup, so any handle value, null included, empties the cookie store
    // shared by all handles.
    if (option == INTERNET_OPTION_END_BROWSER_SESSION) {
        clearCookieStore();
        return true;
    }
    if (option != INTERNET_OPTION_CONNECT_TIMEOUT && option != INTERNET_OPTION_RECEIVE_TIMEOUT) {
        return failed(ERROR_INVALID_PARAMETER);
    }
    // Time-outs are set only on a session handle; connections and requests already opened carry
    // copies and keep their old values.
    Handle* h = lookup(handle, Kind::Session);
    if (!h) return false;
    // The value must be exactly one DWORD; memcpy reads it without relying on the buffer's
    // alignment.
    if (!buffer || bufferLength != sizeof(DWORD)) return failed(ERROR_INVALID_PARAMETER);
    DWORD value = 0;
    std::memcpy(&value, buffer, sizeof value);
    if (option == INTERNET_OPTION_CONNECT_TIMEOUT) {
        h->session.connectTimeoutMs = value;
    } else {
        h->session.receiveTimeoutMs = value;
    }
    return true;
}

bool InternetCloseHandle(HINTERNET handle) {
    Registry& r = registry();
    // Declared before the lock, so it is destroyed after the lock is released and the record is
    // freed outside the mutex.
    std::unique_ptr<Handle> closed;
    std::lock_guard lock(r.mutex);
    auto it = r.handles.find(handle);
    if (it == r.handles.end()) return failed(ERROR_INVALID_HANDLE);
    closed = std::move(it->second);
    r.handles.erase(it);
    return true;
}

DWORD GetLastError() { return t_lastError; }

// These forward to the exchange layer, so callers of the test seams need only WinInet.h.
void setTrustedCaFileForTesting(const std::string& path) { setTrustedCaFile(path); }

void setHostOverrideForTesting(const std::string& host, INTERNET_PORT port,
                               INTERNET_PORT loopbackPort) {
    setHostOverride(host, port, loopbackPort);
}

}  // namespace fl::wininet
