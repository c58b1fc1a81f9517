/*
 * Runs the blocking version check. The please-wait window is shown and painted first, then
 * fetchPage reads the version file into a body and a raw header block. judgeVersionResponse turns
 * those into one of three outcomes, and a message box over the main window reports it.
 */
#include "ui/about/VersionCheck.h"

#include <QString>
#include <algorithm>
#include <memory>

#include "http/HttpHead.h"
#include "net/FetchPage.h"
#include "platform/gui/Dialogs.h"
#include "platform/system/ShellOpen.h"
#include "ui/about/ProjectSite.h"
#include "ui/about/UpdateCheckWindow.h"

namespace fl {

int httpStatusOf(const std::string& rawHeaders) {
    // After followed redirects the block may hold several responses; the last one counts.
    int status = 0;
    // Each status line overwrites the last, so a 301 block followed by a 200 block yields 200.
    for (const std::string& line : splitText(rawHeaders, "\r\n")) {
        const std::string trimmed = trimSpaces(line);
        if (!startsWith(trimmed, "HTTP/")) continue;
        // A negative result from statusCodeOf counts as 0, which judgeVersionResponse treats like
        // no response.
        status = std::max(HttpHead::statusCodeOf(trimmed), 0);
    }
    return status;
}

VersionCheckOutcome judgeVersionResponse(const Bytes& body, const std::string& rawHeaders) {
    if (httpStatusOf(rawHeaders) != 200) return VersionCheckOutcome::Failed;
    // find gives npos when there is no zero byte, and substr then keeps the whole body.
    const std::string text = body.substr(0, body.find('\0'));
    return text == kProgramVersion ? VersionCheckOutcome::UpToDate
                                   : VersionCheckOutcome::NewVersion;
}

void checkForNewVersion(QWidget* mainWindow) {
    auto waitWindow = std::make_unique<UpdateCheckWindow>(mainWindow);
    // Painted before the fetch, because the fetch blocks the GUI thread and nothing could paint
    // the window until it returns.
    waitWindow->showPainted();

    std::string rawHeaders;
    const Bytes body = fetchPage(versionFileAddress(), 0, {}, nullptr, nullptr, {}, &rawHeaders);

    const QString title = QStringLiteral("提示");
    switch (judgeVersionResponse(body, rawHeaders)) {
        case VersionCheckOutcome::UpToDate:
            showMessageBox(mainWindow, QStringLiteral("当前版本为最新！"), title,
                           kMessageBoxInformation);
            break;
        case VersionCheckOutcome::NewVersion:
            showMessageBox(mainWindow, QStringLiteral("发现新版本，点击确认进入官网"), title,
                           kMessageBoxInformation);
            // Reached only after showMessageBox returns, so the page opens once the user has
            // dismissed the box.
            shellOpen(QString::fromStdString(projectPageAddress()));
            break;
        case VersionCheckOutcome::Failed:
            showMessageBox(mainWindow, QStringLiteral("检查更新失败，请检查网络连接后重试！"),
                           title, kMessageBoxInformation);
            break;
    }
    // Destroyed after the message box, so the window stays up for the whole check.
    waitWindow.reset();
}

}  // namespace fl
