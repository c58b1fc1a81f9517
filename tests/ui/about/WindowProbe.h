#pragma once

// Helpers for driving real windows in tests: a stand-in main window, mouse presses, and
// recorders for the message-box and shell-open seams.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace fl::test {

struct MessageBoxCall {
    QWidget* owner = nullptr;
    QString text;
    QString title;
    int style = 0;
};

// Replaces the message-box and shell-open handlers for its lifetime and records every call.
// onMessageBox, when set, runs inside the message box, i.e. while it would be open; onOpen
// runs when an address is opened.
class SeamRecorder {
  public:
    SeamRecorder();
    ~SeamRecorder();

    std::vector<MessageBoxCall> boxes;
    QStringList opened;
    std::function<void()> onMessageBox;
    std::function<void()> onOpen;
};

// A plain top-level window at the given outer place, shown.
std::unique_ptr<QWidget> makeMainWindow(int left, int top, int width = 459, int height = 264);

void pressMouse(QWidget* widget, Qt::MouseButton button);

// The one visible top-level widget with that object name, or null.
QWidget* findTopLevel(const QString& objectName);

}  // namespace fl::test
