#pragma once

// 图形按钮_新建 of the main window: a fresh NewTaskWindow, modal over the main window, its
// tasks going to the window's list. Returns when the new-task window has closed.
// Thread: GUI thread.

#include <QString>

#include "ui/newtask/NewTaskWindow.h"

namespace fl {

class MainWindow;

// runDir: the folder of the executable, where the settings file lives.
void openNewTaskWindow(MainWindow& window, const QString& runDir,
                       NewTaskWindowOptions options = {});

}  // namespace fl
