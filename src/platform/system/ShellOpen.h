#pragma once

// The shell's "open" action: a folder in the file manager, a file with its default program, a
// web address in the default browser. The result is not examined. Tests replace the handler.
// Thread: GUI thread.

#include <QString>
#include <functional>

namespace fl {

using ShellOpenHandler = std::function<void(const QString& pathOrUrl)>;

void shellOpen(const QString& pathOrUrl);
// An empty handler restores the real one (QDesktopServices).
void setShellOpenHandler(ShellOpenHandler handler);

}  // namespace fl
