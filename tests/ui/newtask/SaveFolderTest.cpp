/*
 * Tests saveFolderReady, which takes a GBK path and reports whether it can be used as the save
 * folder, creating any missing folders along it. The table test runs each case in a fresh
 * temporary folder that holds a file named blocker, so a case can put that file where a parent
 * folder is needed. The table covers nested, doubled-slash, existing, root, empty and unwritable
 * paths. The second test checks that a relative path resolves against the current directory.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "support/QtTempFolder.h"
#include "text/GbkCodec.h"
#include "ui/newtask/SaveFolder.h"

namespace fl {
namespace {

// Same conversion as the fixture's helper, redeclared here because this file is in namespace fl
// and does not include the fixture.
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
        {.what = "nested missing folders",
         .relative = QStringLiteral("一/二/三/"),
         .whole = {},
         .expected = true,
         .mustBeFolder = QStringLiteral("一/二/三")},
        {.what = "last folder without trailing slash",
         .relative = QStringLiteral("a/b"),
         .whole = {},
         .expected = true,
         .mustBeFolder = QStringLiteral("a/b")},
        {.what = "existing folder",
         .relative = QStringLiteral("."),
         .whole = {},
         .expected = true,
         .mustBeFolder = QStringLiteral(".")},
        {.what = "doubled slashes",
         .relative = QStringLiteral("d//e///"),
         .whole = {},
         .expected = true,
         .mustBeFolder = QStringLiteral("d/e")},
        {.what = "a file in the way of a parent",
         .relative = QStringLiteral("blocker/x/"),
         .whole = {},
         .expected = false,
         .mustBeFolder = {}},
        {.what = "a file as the last name counts as there",
         .relative = QStringLiteral("blocker"),
         .whole = {},
         .expected = true,
         .mustBeFolder = {}},
        {.what = "the root",
         .relative = {},
         .whole = QStringLiteral("/"),
         .expected = true,
         .mustBeFolder = {}},
        {.what = "empty",
         .relative = {},
         .whole = QString(),
         .expected = false,
         .mustBeFolder = {}},
        {.what = "below something unwritable",
         .relative = {},
         .whole = QStringLiteral("/proc/fernlatch-x/"),
         .expected = false,
         .mustBeFolder = {}},
    };
    // A fresh folder and a fresh blocker file per case keep the folders created by earlier cases
    // out of the later ones.
    for (const Case& c : cases) {
        test::TempFolder dir;
        QFile blocker(test::qtFilePath(dir, QStringLiteral("blocker")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // An empty relative with a non-null whole uses whole as given (the root case, /). An empty
        // relative with a null whole gives an empty path (the empty case). Anything else is joined
        // under the temporary folder.
        const QString path = c.relative.isEmpty() && !c.whole.isNull() ? c.whole
                             : c.relative.isEmpty()                    ? QString()
                                                    : test::qtFilePath(dir, c.relative);
        EXPECT_EQ(saveFolderReady(gbk(path)), c.expected) << c.what;
        // Only successful cases that name a folder are checked. For example, d//e/// must leave
        // d/e as a directory, while blocker still returns true and stays a file.
        if (!c.mustBeFolder.isEmpty()) {
            EXPECT_TRUE(QFileInfo(test::qtFilePath(dir, c.mustBeFolder)).isDir()) << c.what;
        }
    }
}

TEST(SaveFolder, CreatesFoldersOfARelativePath) {
    test::TempFolder dir;
    const QString before = QDir::currentPath();
    // The ASSERT returns before the current directory changes, so a failure here needs no restore.
    ASSERT_TRUE(QDir::setCurrent(test::qtPath(dir)));
    // The relative path resolves under the temporary folder now current.
    EXPECT_TRUE(saveFolderReady("rel/sub/"));
    EXPECT_TRUE(QFileInfo(QStringLiteral("rel/sub")).isDir());
    // Restores the earlier current directory so later tests resolve paths as before. A failed
    // EXPECT above still reaches this line.
    QDir::setCurrent(before);
}

}  // namespace
}  // namespace fl
