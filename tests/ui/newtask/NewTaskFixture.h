/*
 * Builds a NewTaskWindow for each test over a real TaskList, a TaskTableView and an engine fake,
 * with a temporary run folder. SetUp replaces the message-box and folder-picker handlers with
 * lambdas that record every call into m_boxes and the picker fields, so a test can read what would
 * have been shown. TearDown destroys the window before it clears both handlers. open must run
 * before control, edit, button or message, because those search m_window's children by object
 * name.
 */
#pragma once

// A new-task window over a real task list view and the scriptable engine, in a temporary run
// folder, with message boxes and the folder picker recorded instead of shown.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "fakes/FakeDownloadEngine.h"
#include "platform/gui/Dialogs.h"
#include "support/EventLoopWait.h"
#include "support/QtTempFolder.h"
#include "tasks/TaskList.h"
#include "text/GbkCodec.h"
#include "ui/main/TaskTableView.h"
#include "ui/newtask/NewTaskWindow.h"

namespace fl::test {

struct ShownBox {
    QString text;
    QString title;
    int style;
};

// Converts a UTF-8 copy of the QString to GBK bytes with utf8ToGbk. The tests use it to pass
// folders to the window and to compare what the settings hold.
inline std::string gbk(const QString& text) { return utf8ToGbk(text.toUtf8().toStdString()); }

class NewTaskFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        setMessageBoxHandler(
            [this](QWidget*, const QString& text, const QString& title, int style) {
                // Each box is appended in call order and answered with 1, so no dialog ever
                // appears and tests can count the boxes and inspect them.
                m_boxes.push_back({text, title, style});
                return 1;
            });
        setFolderPickerHandler([this](QWidget*, const QString& title, const QString& start) {
            m_pickerTitle = title;
            m_pickerStart = start;
            // Returns whatever the test set in m_pickerAnswer before the click. It stays an empty
            // QString unless set, which the change-folder test uses as its cancel case.
            return m_pickerAnswer;
        });
    }
    void TearDown() override {
        // The window goes first, while the recording handlers are still installed.
        m_window.reset();
        setMessageBoxHandler({});
        setFolderPickerHandler({});
    }

    // The folder given is the start-up download folder (UTF-8 here, GBK inside).
    NewTaskWindow& open(const QString& downloadFolder = {}, NewTaskWindowOptions options = {}) {
        // Both folder arguments reach the window as GBK bytes. Calling open again replaces
        // m_window and destroys the earlier window.
        TaskCreationTarget target{m_tasks, m_rows, m_engine.engineEventCallback()};
        m_window = std::make_unique<NewTaskWindow>(
            target, gbk(downloadFolder), gbk(qtPath(m_runDir)), &m_owner, std::move(options));
        return *m_window;
    }
    // For windows that never need the browser.
    NewTaskWindow& openQuiet(const QString& downloadFolder = {}) {
        NewTaskWindowOptions options;
        // Keeps the window from sniffing as it opens.
        options.startSniffingAtOpen = false;
        return open(downloadFolder, options);
    }

    template <typename W>
    W* control(const char16_t* name) const {
        // findChild searches all descendants and returns nullptr when no object has that name.
        // m_window must already exist.
        return m_window->findChild<W*>(QString::fromUtf16(name));
    }
    QLineEdit* edit(const char16_t* name) const { return control<QLineEdit>(name); }
    QPushButton* button(const char16_t* name) const { return control<QPushButton>(name); }
    // Dereferences the label directly, so it is only valid on an open window.
    QString message() const { return control<QLabel>(u"标签_错误提示")->text(); }

    QString path(const QString& relative) const { return qtFilePath(m_runDir, relative); }

    struct EngineWithCallback : FakeDownloadEngine {
        EngineEventCallback engineEventCallback() {
            // The callback ignores its five arguments and always returns 0.
            return [](int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; };
        }
    };

    TempFolder m_runDir;
    EngineWithCallback m_engine;
    // m_tasks is constructed from m_engine. Members are initialised in declaration order, so
    // m_engine must stay declared above this line.
    TaskList m_tasks{m_engine};
    QWidget m_owner;
    TaskTableView m_rows;
    // Declared after m_owner and m_rows, so it is destroyed before them even without TearDown's
    // reset.
    std::unique_ptr<NewTaskWindow> m_window;
    std::vector<ShownBox> m_boxes;
    QString m_pickerAnswer;
    QString m_pickerTitle;
    QString m_pickerStart;
};

}  // namespace fl::test
