/*
 * Builds the new-task window's user messages and checks its address and file name fields. Each
 * check returns an empty QString when the input passes, or the message to show otherwise.
 */
#include "ui/newtask/NewTaskTexts.h"

#include "net/VideoService.h"
#include "text/Text.h"

namespace fl {

QString NewTaskMessages::browserFailed(const QString& reason) {
    // With no reason from the browser, a hint to install Chromium takes its place.
    const QString why =
        reason.isEmpty()
            ? QStringLiteral("请确认已安装 Chromium 浏览器（/usr/lib/chromium/chromium）。")
            : reason;
    return QStringLiteral("无法分析视频地址：内置浏览器未能运行。\n%1").arg(why);
}

QString NewTaskMessages::pageFailed(const QString& error) {
    // The browser's reason in plain words; the reason itself follows for whoever needs it.
    struct Plain {
        QLatin1StringView prefix;
        const char16_t* words;
    };
    // The first matching prefix wins, so specific entries come before general ones:
    // "net::ERR_CONNECTION_REFUSED" hits its own entry, while "net::ERR_CONNECTION_RESET" falls to
    // the "net::ERR_CONNECTION_" entry.
    static const Plain kPlain[] = {
        {QLatin1StringView("net::ERR_NAME_NOT_RESOLVED"), u"找不到该网站"},
        {QLatin1StringView("net::ERR_CONNECTION_REFUSED"), u"网站拒绝连接"},
        {QLatin1StringView("net::ERR_TUNNEL_CONNECTION_FAILED"), u"无法连接到该网站"},
        {QLatin1StringView("net::ERR_CONNECTION_"), u"与网站的连接中断"},
        {QLatin1StringView("net::ERR_TIMED_OUT"), u"连接网站超时"},
        {QLatin1StringView("net::ERR_CERT_"), u"网站的安全证书无法验证"},
        {QLatin1StringView("net::ERR_SSL_"), u"无法与网站建立安全连接"},
        {QLatin1StringView("net::ERR_INVALID_URL"), u"网址无效"},
        // The capture proxy answers these when it cannot reach the site.
        {QLatin1StringView("HTTP 502"), u"无法连接到该网站"},
        {QLatin1StringView("HTTP 504"), u"网站没有回应"},
        {QLatin1StringView("HTTP 404"), u"网页不存在"},
        {QLatin1StringView("HTTP 403"), u"网站拒绝访问"},
    };
    // This is the fallback when no prefix matches: "HTTP 500" gets the words for a wrong answer,
    // and any other unmatched error gets the words for a page that cannot load.
    QString words = error.startsWith(QLatin1StringView("HTTP ")) ? QStringLiteral("网站回答了错误")
                                                                 : QStringLiteral("网页无法加载");
    for (const Plain& plain : kPlain) {
        if (error.startsWith(plain.prefix)) {
            words = QString::fromUtf16(plain.words);
            break;
        }
    }
    // The plain words come first, and the raw error follows in parentheses.
    return QStringLiteral("无法打开该网页：%1（%2），请检查视频网址。").arg(words, error);
}

QString urlProblem(std::string_view gbkAddress) {
    // An empty address asks for one; any other address must start with one of the three scheme
    // prefixes.
    if (gbkAddress.empty()) return NewTaskMessages::enterUrl();
    if (startsWith(gbkAddress, "ftp://") || startsWith(gbkAddress, "http://") ||
        startsWith(gbkAddress, "https://"))
        return {};
    return NewTaskMessages::badUrl();
}

QString fileNameProblem(std::string_view gbkName) {
    // The name is checked after trimSpaces, so a name that trims to empty asks for a file name.
    const std::string name = trimSpaces(gbkName);
    if (name.empty()) return NewTaskMessages::enterFileName();
    // The search walks whole characters: the second byte of a double-byte character (it may
    // be 0x5C or 0x7C) is never taken for "\" or "|".
    static constexpr std::string_view kForbidden[] = {"/",  "\\", ":", "*", "?",
                                                      "\"", "<",  ">", "|"};
    for (std::string_view c : kForbidden) {
        // Any one forbidden character is enough to reject the name.
        if (containsText(name, c)) return NewTaskMessages::badFileName();
    }
    return {};
}

QString videoDomainProblem(std::string_view gbkAddress) {
    // The domain may appear anywhere in the address text, not only in its host part.
    if (containsText(gbkAddress, kVideoServiceDomain)) return {};
    return NewTaskMessages::notVideoUrl();
}

}  // namespace fl
