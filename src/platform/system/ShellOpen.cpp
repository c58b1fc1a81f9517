/*
 * Routes shellOpen through a replaceable handler kept in a function-local static, falling back to
 * QDesktopServices while it is empty.
 */
#include "platform/system/ShellOpen.h"

#include <QDesktopServices>
#include <QUrl>

namespace fl {
namespace {

ShellOpenHandler& handler() {
    static ShellOpenHandler h;
    return h;
}

}  // namespace

void shellOpen(const QString& pathOrUrl) {
    if (handler()) {
        handler()(pathOrUrl);
        return;
    }
    // Text containing "://" is opened as a URL, anything else as a local path.
    const bool isWebAddress = pathOrUrl.contains(u"://");
    QDesktopServices::openUrl(isWebAddress ? QUrl(pathOrUrl) : QUrl::fromLocalFile(pathOrUrl));
}

void setShellOpenHandler(ShellOpenHandler h) { handler() = std::move(h); }

}  // namespace fl
