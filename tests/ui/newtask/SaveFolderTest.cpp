#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "text/GbkCodec.h"
#include "ui/newtask/SaveFolder.h"

namespace fl {
namespace {

std::string gbk(const QString& text) { return utf8ToGbk(text.toUtf8().toStdString()); }

TEST(SaveFolder, CreatesWhatIsMissingAndRefusesWhatCannotBeAFolder) {
    struct Case {
        const char* what;
        QString relative;  // under the temporary folder; "" means the path is given whole
        QString whole;     // used when relative is empty
        bool expected;
        QString mustBeFolder;  // relative, checked after the call
    };
    const Case cases[] = {
        {"nested missing folders",
         QStringLiteral("一/二/三/"),
         {},
         true,
         QStringLiteral("一/二/三")},
        {"last folder without trailing slash",
         QStringLiteral("a/b"),
         {},
         true,
         QStringLiteral("a/b")},
        {"existing folder", QStringLiteral("."), {}, true, QStringLiteral(".")},
        {"doubled slashes", QStringLiteral("d//e///"), {}, true, QStringLiteral("d/e")},
        {"a file in the way of a parent", QStringLiteral("blocker/x/"), {}, false, {}},
        {"a file as the last name counts as there", QStringLiteral("blocker"), {}, true, {}},
        {"the root", {}, QStringLiteral("/"), true, {}},
        {"empty", {}, QString(), false, {}},
        {"below something unwritable", {}, QStringLiteral("/proc/fernlatch-x/"), false, {}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = c.relative.isEmpty() && !c.whole.isNull() ? c.whole
                             : c.relative.isEmpty()                    ? QString()
                                                                       : dir.filePath(c.relative);
        EXPECT_EQ(saveFolderReady(gbk(path)), c.expected) << c.what;
        if (!c.mustBeFolder.isEmpty()) {
            EXPECT_TRUE(QFileInfo(dir.filePath(c.mustBeFolder)).isDir()) << c.what;
        }
    }
}

TEST(SaveFolder, CreatesFoldersOfARelativePath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_TRUE(saveFolderReady("rel/sub/"));
    EXPECT_TRUE(QFileInfo(QStringLiteral("rel/sub")).isDir());
    QDir::setCurrent(before);
}

}  // namespace
}  // namespace fl
