/*
 * Message boxes and the folder picker go through process-wide handlers held in function-local
 * statics; a non-empty handler replaces the real dialog entirely. Centring reads both windows'
 * outer geometry, computes each axis with centredPosition, and places the frame with moveFrameTo.
 */
#include "platform/gui/Dialogs.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

#include "platform/gui/WindowFrame.h"

namespace fl {
namespace {

// Built on first use and empty until set, so the real dialog is shown by default.
MessageBoxHandler& messageBoxHandler() {
    static MessageBoxHandler h;
    return h;
}

FolderPickerHandler& folderPickerHandler() {
    static FolderPickerHandler h;
    return h;
}

// The box for a style; its standard buttons take their texts from Qt's translations.
void prepareMessageBox(QMessageBox& box, int style) {
    // Only the information bit of style is read; any other style gets no icon, and every box has
    // just the OK button.
    box.setIcon((style & kMessageBoxInformation) ? QMessageBox::Information : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
}

}  // namespace

int showMessageBox(QWidget* owner, const QString& text, const QString& title, int style) {
    if (messageBoxHandler()) return messageBoxHandler()(owner, text, title, style);
    QMessageBox box(owner);
    box.setWindowTitle(title);
    box.setText(text);
    prepareMessageBox(box, style);
    box.exec();
    // OK is the box's only button, so closing it always yields 1.
    return 1;
}

QStringList messageBoxButtonTexts(int style) {
    // A box that is never shown exists only to read button texts, so they follow whatever
    // translations are installed.
    QMessageBox box;
    prepareMessageBox(box, style);
    QStringList texts;
    for (const QAbstractButton* button : box.buttons()) texts << button->text();
    return texts;
}

void setMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler() = std::move(handler); }

QString pickFolder(QWidget* owner, const QString& title, const QString& startFolder) {
    if (folderPickerHandler()) return folderPickerHandler()(owner, title, startFolder);
    return QFileDialog::getExistingDirectory(owner, title, startFolder, QFileDialog::ShowDirsOnly);
}

void setFolderPickerHandler(FolderPickerHandler handler) {
    folderPickerHandler() = std::move(handler);
}

int centredPosition(int referencePos, int referenceSize, int windowSize) {
    // Reference at 100 with width 800 and a window of 301 gives 100 + 249.5, truncated to 349.
    return static_cast<int>(referencePos + (referenceSize - windowSize) / 2.0);
}

void centreOver(QWidget* window, const QWidget* reference) {
    const QRect outer = outerGeometry(reference);
    const QRect own = outerGeometry(window);
    moveFrameTo(window,
                {centredPosition(outer.left(), outer.width(), own.width()),
                 centredPosition(outer.top(), outer.height(), own.height())},
                reference);
}

}  // namespace fl
