/*
 * Fills in the default help openers, builds a modal NewTaskWindow bound to the main window's list,
 * view and engine callback, and runs it until it closes.
 */
#include "app/NewTaskOpener.h"

#include "platform/qtext/GbkText.h"
#include "ui/about/AboutActions.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TaskTableView.h"

namespace fl {

void openNewTaskWindow(MainWindow& window, const QString& runDir, NewTaskWindowOptions options) {
    // Only empty openers get the defaults, so openers a caller already set stay.
    if (!options.openUrlExample) options.openUrlExample = openUrlExampleWindow;
    if (!options.openHowTo) options.openHowTo = openHowToWindow;
    TaskCreationTarget target{window.taskList(), window.listView(), window.engineEventCallback()};
    NewTaskWindow dialog(std::move(target), window.downloadFolder(), toGbk(runDir), &window,
                         std::move(options));
    dialog.exec();
    // A task the window created goes to the list on disk.
    window.tasksChanged();
}

}  // namespace fl
