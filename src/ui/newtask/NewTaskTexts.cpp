#include "ui/newtask/NewTaskTexts.h"

#include "text/Text.h"
#include "ui/about/VideoService.h"

namespace fl {

QString NewTaskMessages::browserFailed(const QString& reason) {
    const QString why =
        reason.isEmpty()
            ? QStringLiteral("请确认已安装 Chromium 浏览器（/usr/lib/chromium/chromium）。")
            : reason;
    return QStringLiteral("无法分析视频地址：内置浏览器未能运行。\n%1").arg(why);
}

QString urlProblem(std::string_view gbkAddress) {
    if (gbkAddress.empty()) return NewTaskMessages::enterUrl();
    if (startsWith(gbkAddress, "ftp://") || startsWith(gbkAddress, "http://") ||
        startsWith(gbkAddress, "https://"))
        return {};
    return NewTaskMessages::badUrl();
}

QString fileNameProblem(std::string_view gbkName) {
    const std::string name = trimSpaces(gbkName);
    if (name.empty()) return NewTaskMessages::enterFileName();
    // The search walks whole characters: the second byte of a double-byte character (it may
    // be 0x5C or 0x7C) is never taken for "\" or "|".
    static constexpr std::string_view kForbidden[] = {"/",  "\\", ":", "*", "?",
                                                      "\"", "<",  ">", "|"};
    for (std::string_view c : kForbidden) {
        if (containsText(name, c)) return NewTaskMessages::badFileName();
    }
    return {};
}

QString videoDomainProblem(std::string_view gbkAddress) {
    if (containsText(gbkAddress, kVideoServiceDomain)) return {};
    return NewTaskMessages::notVideoUrl();
}

}  // namespace fl
