#pragma once

// A small HTTP client with the shape of the Windows Internet client library: an Internet handle
// (browser identity, proxy), a connection handle (host, port) and a request handle (verb, path,
// flags), sent once and then read. Names, constants and calling conventions follow the Windows
// ones so that callers read like code written against that library.
//
// Opening handles never touches the network; name resolution, connecting and the whole
// exchange happen inside HttpSendRequestA, which keeps the response (headers and body) in
// memory for InternetReadFile and HttpQueryInfoA. That suits pages and text files; large
// downloads belong to the download engine.
//
// Threads: every function may be called from any thread. One handle must not be used by two
// threads at once; the process-wide cookie store is shared safely between them.

#include <cstdint>
#include <string>

namespace fl::wininet {

using HINTERNET = void*;
using DWORD = std::uint32_t;
using INTERNET_PORT = std::uint16_t;
using DWORD_PTR = std::uintptr_t;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;  // treated as direct: no system proxy here
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

constexpr DWORD INTERNET_SERVICE_HTTP = 3;
constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;  // the scheme's default port

// Request flags. There is no cache, so RELOAD and NEED_FILE hold by construction.
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_NEED_FILE = 0x00000010;
constexpr DWORD INTERNET_FLAG_NO_COOKIES = 0x00080000;
constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
// Without it a redirect from http to https fails the send; with it the redirect is followed.
constexpr DWORD INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS = 0x00004000;
// Likewise for a redirect from https to http.
constexpr DWORD INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP = 0x00008000;

constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;

// InternetSetOptionA options. The time-outs are in milliseconds and apply to requests sent
// through the Internet handle they are set on; END_BROWSER_SESSION (handle 0) empties the
// process-wide cookie store.
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr DWORD INTERNET_OPTION_END_BROWSER_SESSION = 42;

// Default time-outs of a new Internet handle: connecting, and the longest silence while a
// response is awaited or read.
constexpr DWORD kDefaultConnectTimeoutMs = 60'000;
constexpr DWORD kDefaultReceiveTimeoutMs = 60'000;

// Error codes reported by GetLastError after a failed call.
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
constexpr DWORD ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR = 12039;
constexpr DWORD ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR = 12040;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_INTERNET_REQUEST_NOT_SENT = 12156;  // read or query before a good send

// proxy: with INTERNET_OPEN_TYPE_PROXY, a list of entries separated by spaces, each either
// "host:port" (every scheme) or "scheme=host:port" (that scheme only, "http" or "https"); a
// scheme without an entry is fetched directly. bypass is accepted and ignored. Returns 0 on
// failure.
HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy, const char* bypass,
                        DWORD flags);

// service must be INTERNET_SERVICE_HTTP; user name and password are not used.
HINTERNET InternetConnectA(HINTERNET internet, const char* serverName, INTERNET_PORT port,
                           const char* userName, const char* password, DWORD service, DWORD flags,
                           DWORD_PTR context);

// verb 0 means "GET", path 0 or empty means "/", version 0 means "HTTP/1.1". Bytes below 0x21
// and 0x7F in the path go out percent-encoded so that the request line cannot be split.
HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const char* objectName,
                           const char* version, const char* referrer, const char** acceptTypes,
                           DWORD flags, DWORD_PTR context);

// headers: lines separated by CR LF (a lone CR or LF separates lines too, as a server would
// read it, so no line hides another); headersLength (DWORD)-1 means zero-terminated. The lines
// go out in their order after the Host and User-Agent lines; a line naming User-Agent, Accept
// or Host replaces the one the layer would send. optional: the request body, sent with a
// Content-Length line whenever optionalLength is not 0 (for HEAD as well; such a HEAD does not
// follow redirects). The layer alone frames the body: the caller's Content-Length and
// Transfer-Encoding lines are dropped, and so are lines without a colon (no header field).
// A line with an empty value goes out as "Name:". Blocks until the whole response has arrived;
// false when no response could be had.
bool HttpSendRequestA(HINTERNET request, const char* headers, DWORD headersLength,
                      const void* optional, DWORD optionalLength);

// Copies up to toRead body bytes; *read is 0 at the end of the body. False (with *read 0) when
// the request has no response.
bool InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* read);

// HTTP_QUERY_RAW_HEADERS_CRLF: the final response's status line and header lines, each ended
// by CR LF, then an empty line and a zero byte. *bufferLength is the buffer size on entry and
// the block length without the zero on success. When the block and its zero do not fit, the
// call fails with ERROR_INSUFFICIENT_BUFFER and *bufferLength holds the size needed.
bool HttpQueryInfoA(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                    DWORD* index);

bool InternetSetOptionA(HINTERNET handle, DWORD option, const void* buffer, DWORD bufferLength);

// Closes one handle. Children stay usable after their parent is closed.
bool InternetCloseHandle(HINTERNET handle);

// Error code of the calling thread's last failed call.
DWORD GetLastError();

// Test seams, process-wide. An empty path restores the default trust: SSL_CERT_FILE and
// SSL_CERT_DIR when set (as OpenSSL-based programs honour them), else the system's authorities.
void setTrustedCaFileForTesting(const std::string& path);
// Connections to host:port go to 127.0.0.1:loopbackPort instead; the request (Host line, TLS
// name check) still names host:port. Pass loopbackPort 0 to remove the override.
void setHostOverrideForTesting(const std::string& host, INTERNET_PORT port,
                               INTERNET_PORT loopbackPort);

}  // namespace fl::wininet
