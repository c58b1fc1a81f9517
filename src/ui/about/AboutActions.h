#pragma once

// What MainWindow's and NewTaskWindow's help controls do. Each open* function of a window
// returns when that modal window has been closed.
// Thread: GUI thread.

class QWidget;

namespace fl {

// Opens AboutWindow, owned by and centred over mainWindow.
void openAboutWindow(QWidget* mainWindow);

// Opens the author's home page in the default browser.
void openAuthorHomePage();

// Open the help windows, modal over owner (NewTaskWindow).
void openUrlExampleWindow(QWidget* owner);
void openHowToWindow(QWidget* owner);

}  // namespace fl
