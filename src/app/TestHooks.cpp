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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write(line.toUtf8() + '\n');
}

void installTestHooks() {
    if (!testLogActive()) return;
    setMessageBoxHandler([](QWidget*, const QString& text, const QString& title, int style) {
        testLog(QStringLiteral("messagebox\t%1\t%2\t%3").arg(title, text).arg(style));
        return 1;
    });
}

}  // namespace fl
