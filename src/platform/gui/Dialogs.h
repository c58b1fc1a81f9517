#pragma once

// Message boxes, the folder picker and window centring. Message boxes and the picker go
// through handlers that tests replace, so that no modal dialog ever blocks a test.
// Thread: GUI thread.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace fl {

// Style flags as the program uses them: 0x40 is OK with the information icon.
constexpr int kMessageBoxInformation = 0x40;

using MessageBoxHandler =
    std::function<int(QWidget* owner, const QString& text, const QString& title, int style)>;
using FolderPickerHandler =
    std::function<QString(QWidget* owner, const QString& title, const QString& startFolder)>;

// Shows a modal message box over owner and returns when it is closed (1 = OK).
int showMessageBox(QWidget* owner, const QString& text, const QString& title, int style);
// An empty handler restores the real dialog.
void setMessageBoxHandler(MessageBoxHandler handler);
// The texts of the buttons the real message box shows for style, in their order.
QStringList messageBoxButtonTexts(int style);

// The chosen folder, or an empty text when the user cancelled.
QString pickFolder(QWidget* owner, const QString& title, const QString& startFolder);
void setFolderPickerHandler(FolderPickerHandler handler);

// Places window over reference: left = reference's left + (reference's width - window's
// width) / 2 computed in floating point and truncated toward zero; top likewise. Whole windows:
// the frames' places and sizes, the window's own frame put there once it has one
// (platform/gui/WindowFrame.h).
void centreOver(QWidget* window, const QWidget* reference);
// The arithmetic of centreOver, for one axis.
int centredPosition(int referencePos, int referenceSize, int windowSize);

}  // namespace fl
