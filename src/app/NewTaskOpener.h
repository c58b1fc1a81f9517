#pragma once

// 图形按钮_新建 of the main window: a fresh NewTaskWindow, modal over the main window, its
// tasks going to the window's list and its help links opening the help windows. The windows
// never include each other; this is where they meet. Returns when the new-task window has
// closed.
// Thread: GUI thread.

#include <QString>

#include "ui/newtask/NewTaskWindow.h"

namespace fl {

class MainWindow;

// runDir: the folder of the executable, where the settings file lives. Help openers already
// set in options are kept (tests replace them).
void openNewTaskWindow(MainWindow& window, const QString& runDir,
                       NewTaskWindowOptions options = {});

}  // namespace fl
