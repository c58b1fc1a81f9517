/*
 * Appends test lines to the file named by FERNLATCH_TEST_LOG. When that variable is set, message
 * boxes go into that log instead of being shown.
 */
#include "app/TestHooks.h"

#include <QFile>

#include "platform/gui/Dialogs.h"

namespace fl {
namespace {

QString logPath() { return qEnvironmentVariable("FERNLATCH_TEST_LOG"); }

}  // namespace

bool testLogActive() { return !logPath().isEmpty(); }

void testLog(const QString& line) {
    if (!testLogActive()) return;
    QFile file(logPath());
    // The file is reopened for each line; a line whose open fails is dropped without notice.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write(line.toUtf8() + '\n');
}

void installTestHooks() {
    if (!testLogActive()) return;
    setMessageBoxHandler([](QWidget*, const QString& text, const QString& title, int style) {
        // What the user would read: title, text, style and the buttons' texts.
        testLog(QStringLiteral("messagebox\t%1\t%2\t%3\t%4")
                    .arg(title, text)
                    .arg(style)
                    .arg(messageBoxButtonTexts(style).join(u'|')));
        // Every box gets this answer at once, so the code that asked goes on without waiting for a
        // user.
        return 1;
    });
}

}  // namespace fl
