/*
 * Implements the test helpers. SeamRecorder installs the global message-box and shell-open
 * handlers for its lifetime and clears both on destruction. makeMainWindow builds a plain window
 * as the owner. pressMouse sends a press and a release. findTopLevel returns the first visible
 * top-level widget with a given object name.
 */
#include "WindowProbe.h"

#include <QApplication>
#include <QMouseEvent>

#include "platform/gui/Dialogs.h"
#include "platform/system/ShellOpen.h"

namespace fl::test {

SeamRecorder::SeamRecorder() {
    setMessageBoxHandler(
        [this](QWidget* owner, const QString& text, const QString& title, int style) {
            boxes.push_back({owner, text, title, style});
            if (onMessageBox) onMessageBox();
            // Every box returns 1 to its caller, after the call is recorded and the hook has run.
            return 1;
        });
    setShellOpenHandler([this](const QString& address) {
        opened << address;
        if (onOpen) onOpen();
    });
}

SeamRecorder::~SeamRecorder() {
    // Resetting to empty functions removes the handlers. Two recorders alive at once would not
    // nest: whichever is destroyed last clears both.
    setMessageBoxHandler({});
    setShellOpenHandler({});
}

std::unique_ptr<QWidget> makeMainWindow(int left, int top, int width, int height) {
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(width, height);
    window->move(left, top);
    window->show();
    return window;
}

void pressMouse(QWidget* widget, Qt::MouseButton button) {
    // The widget's centre, in its own coordinates.
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, inside, widget->mapToGlobal(inside), button, button,
                      Qt::NoModifier);
    // sendEvent delivers synchronously, so the press is handled before the release is built.
    QApplication::sendEvent(widget, &press);
    // The release reports no buttons still held, as a real release does.
    QMouseEvent release(QEvent::MouseButtonRelease, inside, widget->mapToGlobal(inside), button,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

QWidget* findTopLevel(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == objectName && widget->isVisible()) return widget;
    return nullptr;
}

}  // namespace fl::test
