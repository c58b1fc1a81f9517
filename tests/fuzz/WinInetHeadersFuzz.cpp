// The WinINet layer's request headers and cookies, through its real API against a loopback
// server that records what arrives:
//  - the caller's header text (lines separated by CR LF, anything in them) never adds a line
//    of its own making: every line the server receives (split at LF, as servers split) is the
//    request line, one the layer adds (Host, User-Agent, Accept, Cookie) or one of the caller's
//    lines as given (a line with an empty value as "Name:"), and none announces a body the
//    request does not have (which would make the server wait for it or read past it);
//  - the answer's header block reads back byte for byte;
//  - a cookie sent back is one the server set (its name and value both appear in a Set-Cookie
//    line); none is sent with INTERNET_FLAG_NO_COOKIES or after the session ended.
//
// Input: request flags, up to four Set-Cookie values, then the caller's header text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "http/HttpHead.h"
#include "support/HttpTestServer.h"
#include "wininet/WinInet.h"

namespace {

using namespace fl::wininet;

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The caller's lines as the layer reads them: split at CR LF, CR or LF, blank lines left out.
std::vector<std::string> callerLines(std::string_view headers) {
    std::vector<std::string> lines;
    for (size_t pos = 0; pos <= headers.size();) {
        size_t end = headers.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = headers.size();
        std::string_view line = headers.substr(pos, end - pos);
        if (!trimBlanks(line).empty()) lines.emplace_back(line);
        pos = end + (headers.substr(end, 2) == "\r\n" ? 2 : 1);
    }
    return lines;
}

// The lines of a received head as a server reads them: split at LF, a CR before it dropped.
std::vector<std::string> receivedLines(std::string_view head) {
    std::vector<std::string> lines;
    while (!head.empty()) {
        const size_t lf = head.find('\n');
        std::string_view line = head.substr(0, lf);
        head.remove_prefix(lf == std::string_view::npos ? head.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        lines.emplace_back(line);
    }
    return lines;
}

bool startsWithName(std::string_view line, std::string_view name) {
    return line.size() >= name.size() && fl::equalsIgnoreCase(line.substr(0, name.size()), name);
}

bool isLayerLine(std::string_view line) {
    for (std::string_view name : {"Host:", "User-Agent:", "Accept:", "Cookie:"}) {
        if (startsWithName(line, name)) return true;
    }
    return false;
}

bool isCallerLine(const std::string& raw, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (raw == line) return true;
        const size_t colon = line.find(':');
        if (colon != std::string::npos &&
            trimBlanks(std::string_view(line).substr(colon + 1)).empty() &&
            raw == line.substr(0, colon + 1))
            return true;
    }
    return false;
}

struct Exchange {
    bool sent = false;
    std::string rawHeaders;
};

Exchange fetch(HINTERNET session, std::uint16_t port, const std::string& headers, DWORD flags) {
    Exchange result;
    HINTERNET connection =
        InternetConnectA(session, "127.0.0.1", port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    FUZZ_CHECK(connection != nullptr);
    HINTERNET request =
        HttpOpenRequestA(connection, "GET", "/", nullptr, nullptr, nullptr, flags, 0);
    FUZZ_CHECK(request != nullptr);
    result.sent =
        HttpSendRequestA(request, headers.data(), static_cast<DWORD>(headers.size()), nullptr, 0);
    if (result.sent) {
        DWORD length = 0;
        FUZZ_CHECK(
            !HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &length, nullptr));
        result.rawHeaders.resize(length);
        FUZZ_CHECK(HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, result.rawHeaders.data(),
                                  &length, nullptr));
        result.rawHeaders.resize(length);
    }
    InternetCloseHandle(request);
    InternetCloseHandle(connection);
    return result;
}

std::string cookieSent(const fl::test::HttpRequestRecord& request) {
    const std::optional<fl::HttpHead> head = fl::HttpHead::parse(request.head);
    FUZZ_CHECK(head.has_value());
    const std::vector<std::string_view> cookies = head->values("Cookie");
    FUZZ_CHECK(cookies.size() <= 1);
    return cookies.empty() ? std::string() : std::string(cookies[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fl::fuzz::FuzzInput in(data, size);
    const DWORD flags = in.flag() ? INTERNET_FLAG_NO_COOKIES : 0;
    std::vector<std::string> setCookies;
    for (int n = in.byte() % 5; n > 0; --n) {
        std::string value = in.piece(48);
        // A line break would end the server's own header line; the answer stays well-formed.
        for (char& c : value) {
            if (c == '\r' || c == '\n' || c == '\0') c = ' ';
        }
        setCookies.push_back("Set-Cookie: " + value);
    }
    std::string headers = in.rest();
    if (headers.size() > 4096) headers.resize(4096);
    // curl takes each line as a C string; a zero byte is outside what a header can hold.
    for (char& c : headers) {
        if (c == '\0') c = ' ';
    }

    const std::string answer = fl::test::httpResponse("HTTP/1.1 200 OK", setCookies, "");
    fl::test::HttpTestServer server([&answer](const fl::test::HttpRequestRecord&) {
        return fl::test::HttpReply::bytes(answer, true);
    });
    // The cookie store is process-wide: start without the cookies of the previous input.
    InternetSetOptionA(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0);
    HINTERNET session = InternetOpenA("fuzz", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    FUZZ_CHECK(session != nullptr);

    const Exchange first = fetch(session, server.port(), headers, flags);
    FUZZ_CHECK(first.sent);
    FUZZ_CHECK(first.rawHeaders == answer);
    const Exchange second = fetch(session, server.port(), "", flags);
    FUZZ_CHECK(second.sent);
    InternetSetOptionA(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0);
    const Exchange third = fetch(session, server.port(), "", 0);
    FUZZ_CHECK(third.sent);
    InternetCloseHandle(session);

    const std::vector<fl::test::HttpRequestRecord> requests = server.requests();
    FUZZ_CHECK(requests.size() == 3);
    const std::vector<std::string> received = receivedLines(requests[0].head);
    FUZZ_CHECK(!received.empty() && received[0] == "GET / HTTP/1.1");
    const std::vector<std::string> lines = callerLines(headers);
    for (size_t i = 1; i < received.size(); ++i) {
        // A GET without data: nothing may announce a body, whatever the caller wrote.
        const std::string_view name =
            std::string_view(received[i]).substr(0, received[i].find(':'));
        FUZZ_CHECK(!fl::equalsIgnoreCase(trimBlanks(name), "Content-Length") &&
                   !fl::equalsIgnoreCase(trimBlanks(name), "Transfer-Encoding"));
        if (!isLayerLine(received[i]) && !isCallerLine(received[i], lines)) {
            std::fprintf(stderr, "line not asked for: %s\n", received[i].c_str());
            FUZZ_CHECK(isCallerLine(received[i], lines));
        }
    }

    // The second request, with no lines of the caller's, carries only cookies the server set.
    const std::string cookie = cookieSent(requests[1]);
    if (flags & INTERNET_FLAG_NO_COOKIES) FUZZ_CHECK(cookie.empty());
    for (std::string_view rest = cookie; !rest.empty();) {
        const size_t semicolon = rest.find(';');
        const std::string_view pair = trimBlanks(rest.substr(0, semicolon));
        rest =
            semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        const size_t equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        bool set = false;
        for (const std::string& line : setCookies) {
            set = set ||
                  (line.find(name) != std::string::npos && line.find(value) != std::string::npos);
        }
        FUZZ_CHECK(set);
    }
    FUZZ_CHECK(cookieSent(requests[2]).empty());
    return 0;
}
