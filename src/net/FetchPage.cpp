#include "net/FetchPage.h"

#include "net/FetchHelpers.h"
#include "wininet/WinInet.h"

namespace fl {
namespace {

namespace wi = wininet;

constexpr wi::DWORD kHeaderBlockSize = 5000;
constexpr wi::DWORD kReadSize = 1024;

// Each check is an exact-case substring search anywhere in the text.
std::string withDefaultLines(std::string text, const std::string& address,
                             const std::string& cookieText) {
    if (text.empty()) {
        text = "Accept: */*";
    } else if (!containsText(text, "Accept:")) {
        text += "\r\nAccept: */*";
    }
    if (!containsText(text, "Referer:")) text += "\r\nReferer: " + address;
    if (!containsText(text, "Accept-Language:")) text += "\r\nAccept-Language: zh-cn";
    if (!containsText(text, "Content-Type:")) {
        text += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
    if (!cookieText.empty()) text += "\r\nCookie: " + cookieText;
    return text;
}

// The name=value part of every Set-Cookie line, joined by "; ". The block has every
// "Set-Cookie" already in this letter case.
std::string cookiesSet(const std::string& headerBlock) {
    std::string out;
    for (const std::string& line : splitText(headerBlock, "\r\n")) {
        if (!containsText(line, "Set-Cookie")) continue;
        std::string item = containsText(line, ";")
                               ? trimSpaces(textBetween(line, "Set-Cookie:", ";"))
                               : trimSpaces(replaceText(line, "Set-Cookie:", "", true));
        // A line such as "X-Set-Cookie-Note: a; b" holds no cookie; an empty item would
        // only put "; ; " into the caller's cookie text.
        if (item.empty()) continue;
        out += item;
        out += "; ";
    }
    if (!out.empty()) out.resize(out.size() - 2);
    return out;
}

}  // namespace

Bytes fetchPage(const std::string& address, int method, const std::string& postText,
                std::string* cookies, std::string* returnedCookies, const std::string& headers,
                std::string* returnedHeaders, bool noRedirect, const Bytes& postBytes,
                const std::string& proxy) {
    if (method < 0 || method > 2) method = 0;
    static constexpr const char* kVerbs[] = {"GET", "POST", "HEAD"};
    const char* verb = kVerbs[method];
    bool secure = asciiLower(std::string_view(address).substr(0, 5)) == "https";
    std::string identity = browserIdentity(headers);

    wi::DWORD flags = wi::INTERNET_FLAG_RELOAD | wi::INTERNET_FLAG_NEED_FILE;
    if (cookies) flags |= wi::INTERNET_FLAG_NO_COOKIES;
    if (noRedirect) flags |= wi::INTERNET_FLAG_NO_AUTO_REDIRECT;
    flags |= secure ? wi::INTERNET_FLAG_SECURE : wi::INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;

    // A proxy for a plain address serves the http scheme only.
    std::string proxyText = proxy.empty() || secure ? proxy : "http=" + proxy;
    wi::HINTERNET internet = wi::InternetOpenA(
        identity.c_str(),
        proxy.empty() ? wi::INTERNET_OPEN_TYPE_DIRECT : wi::INTERNET_OPEN_TYPE_PROXY,
        proxyText.c_str(), "", 0);
    if (!internet) return {};

    // A port outside 0..65535 must not wrap around to another port; 0 means the default one.
    int port = urlPort(address);
    wi::HINTERNET connection = port < 0 || port > 65535
                                   ? nullptr
                                   : wi::InternetConnectA(internet, urlHost(address).c_str(),
                                                          static_cast<wi::INTERNET_PORT>(port), "",
                                                          "", wi::INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection) {
        wi::InternetCloseHandle(internet);
        return {};
    }
    wi::HINTERNET request = wi::HttpOpenRequestA(connection, verb, urlPath(address).c_str(),
                                                 "HTTP/1.1", "", nullptr, flags, 0);
    if (!request) {
        wi::InternetCloseHandle(connection);
        wi::InternetCloseHandle(internet);
        return {};
    }

    std::string headerText = withDefaultLines(headers, address, cookies ? *cookies : "");
    // The result is not examined: after a failed send the reads and the header query fail.
    if (method == 0) {
        wi::HttpSendRequestA(request, headerText.c_str(), static_cast<wi::DWORD>(headerText.size()),
                             nullptr, 0);
    } else {
        const Bytes& data = postBytes.empty() ? postText : postBytes;
        wi::HttpSendRequestA(request, headerText.c_str(), static_cast<wi::DWORD>(headerText.size()),
                             data.data(), static_cast<wi::DWORD>(data.size()));
    }

    Bytes body;
    char buffer[kReadSize] = {};
    for (;;) {
        wi::DWORD read = 0;
        wi::InternetReadFile(request, buffer, kReadSize, &read);
        if (read == 0) break;
        body.append(buffer, read);
    }

    std::string block(kHeaderBlockSize, ' ');
    wi::DWORD length = kHeaderBlockSize;
    if (wi::HttpQueryInfoA(request, wi::HTTP_QUERY_RAW_HEADERS_CRLF, block.data(), &length,
                           nullptr)) {
        block.resize(length);
    } else {
        block.assign(kHeaderBlockSize, ' ');
    }
    // Later searches are exact-case; make every spelling of the name the same.
    block = replaceText(block, "Set-Cookie", "Set-Cookie", true);

    wi::InternetCloseHandle(request);
    wi::InternetCloseHandle(connection);
    wi::InternetCloseHandle(internet);

    std::string newCookies = cookiesSet(block);
    if (cookies) mergeCookies(*cookies, newCookies);
    if (returnedHeaders) *returnedHeaders = block;
    if (returnedCookies) *returnedCookies = newCookies;
    return body;
}

}  // namespace fl
