/*
 * Tests the local file helpers, each in a fresh temporary folder: whole-file reads and writes,
 * atomic replacement, the AtomicFile write-then-commit path, removal of temporary leftovers by
 * process id, folder creation, deletion and no-replace renames. Paths are GBK texts, and a GBK
 * name must appear on disk as its UTF-8 form. Several tests count the folder's entries to prove
 * that no temporary file stays behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "profile/AtomicFile.h"
#include "profile/LocalFiles.h"
#include "support/TempFolder.h"
#include "text/GbkCodec.h"
#include "text/GbkLiteral.h"

namespace fl {
namespace {

using test::TempFolder;

TEST(LocalFilesTest, ReadWholeFileOnlyReadsRegularFiles) {
    TempFolder dir;
    // The length 5 is given so the NUL byte is kept. The read must return the NUL and the CR LF
    // byte for byte.
    ASSERT_TRUE(writeWholeFile(dir / "f", Bytes("a\0b\r\n", 5)));
    ASSERT_TRUE(writeWholeFile(dir / "empty", ""));
    EXPECT_EQ(readWholeFile(dir / "f"), Bytes("a\0b\r\n", 5));
    // An empty file reads as empty bytes, while a missing path and a folder both read as nullopt,
    // so callers can tell "empty" from "unreadable".
    EXPECT_EQ(readWholeFile(dir / "empty"), Bytes());
    EXPECT_EQ(readWholeFile(dir / "missing"), std::nullopt);
    EXPECT_EQ(readWholeFile(dir.path()), std::nullopt);
}

TEST(LocalFilesTest, WriteWholeFileTruncatesAndNeedsItsFolder) {
    TempFolder dir;
    ASSERT_TRUE(writeWholeFile(dir / "f", "long contents"));
    ASSERT_TRUE(writeWholeFile(dir / "f", "short"));
    // Only "short" is left, so a write truncates instead of overwriting in place over the longer
    // old contents.
    EXPECT_EQ(readWholeFile(dir / "f"), Bytes("short"));
    // A missing parent folder is not created, and a folder is not overwritten by a write.
    EXPECT_FALSE(writeWholeFile(dir / "no/f", "x"));
    EXPECT_FALSE(writeWholeFile(dir.path(), "x"));
}

TEST(LocalFilesTest, ReplaceFileAtomicallyLeavesOnlyTheNewFileWithTheOldMode) {
    TempFolder dir;
    const std::string path = dir / "list.ini";
    ASSERT_TRUE(writeWholeFile(path, "old"));
    // The mode is set to 0600 first, so a matching mode afterwards shows that the replacement
    // takes the old file's permission bits rather than defaults.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(replaceFileAtomically(path, "new"));
    EXPECT_EQ(readWholeFile(path), Bytes("new"));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // A single entry means the temporary file used for the swap was moved onto the target, not
    // left beside it.
    EXPECT_EQ(entries, 1);

    EXPECT_FALSE(replaceFileAtomically(dir / "no/list.ini", "x"));
    ASSERT_TRUE(ensureFolder(dir / "sub"));
    EXPECT_FALSE(replaceFileAtomically(dir / "sub", "x"));  // never over a folder
    EXPECT_TRUE(isDirectory(dir / "sub"));
}

TEST(LocalFilesTest, AnAtomicFileNotCommittedChangesNothing) {
    TempFolder dir;
    const std::string path = dir / "list.ini";
    ASSERT_TRUE(writeWholeFile(path, "old"));
    {
        AtomicFile file(path);
        // The file is dropped without commit. The target must keep "old", and the count below
        // shows the partly written temporary file is removed too.
        EXPECT_TRUE(file.write(std::string(200000, 'n')));  // more than one buffer's worth
    }
    EXPECT_EQ(readWholeFile(path), Bytes("old"));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);

    AtomicFile file(path);
    const std::string big(200000, 'n');
    // Three writes in order, the middle one larger than a buffer, must come out in that order once
    // committed.
    EXPECT_TRUE(file.write("a") && file.write(big) && file.write("z"));
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(readWholeFile(path), "a" + big + "z");
}

TEST(LocalFilesTest, LeftoversOfAtomicFilesOfGoneProcessesAreRemoved) {
    TempFolder dir;
    // A process that has ended: its pid answers no signal any more.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string gone = std::to_string(child);
    const std::string own = std::to_string(::getpid());
    const std::string path = dir / "edown.ini";
    ASSERT_TRUE(writeWholeFile(path, "list"));
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {.name = "edown.ini.~" + gone + "-0.tmp", .removed = true},
        {.name = "edown.ini.~" + gone + "-17.tmp", .removed = true},
        {.name = "edown.ini.~" + own + "-3.tmp", .removed = false},  // this process's own
        {.name = "edown.ini.~1-0.tmp", .removed = false},            // a running process (init)
        {.name = "edown.ini.~" + gone + ".tmp", .removed = false},
        {.name = "edown.ini.~" + gone + "-x.tmp", .removed = false},
        {.name = "edown.ini.~-0.tmp", .removed = false},
        {.name = "edown.ini.~" + gone + "-0.tmp.bak", .removed = false},
        {.name = "other.ini.~" + gone + "-0.tmp", .removed = false},
        {.name = "xedown.ini.~" + gone + "-0.tmp", .removed = false},
    };
    for (const Case& c : cases) ASSERT_TRUE(writeWholeFile(dir / c.name, "part"));
    // The return value is the number removed: the gone process's "-0" and "-17" files.
    EXPECT_EQ(AtomicFile::removeLeftovers(path), 2);
    for (const Case& c : cases) EXPECT_EQ(pathExists(dir / c.name), !c.removed) << c.name;
    EXPECT_EQ(readWholeFile(path), Bytes("list"));
    // A folder that does not exist yields 0 rather than an error.
    EXPECT_EQ(AtomicFile::removeLeftovers(dir / "absent/edown.ini"), 0);
    // The whole folder in one look: the leftovers of every file whose process has gone.
    EXPECT_EQ(AtomicFile::removeLeftoversIn(dir.path()), 2);  // other.ini's, xedown.ini's
    // The folder-wide sweep spares this process's own temporary file just as the per-file one did.
    EXPECT_TRUE(pathExists(dir / ("edown.ini.~" + own + "-3.tmp")));
    EXPECT_FALSE(pathExists(dir / ("other.ini.~" + gone + "-0.tmp")));
}

TEST(LocalFilesTest, EnsureFolderAndDeleteFile) {
    TempFolder dir;
    // A trailing slash is accepted and every missing level is made.
    EXPECT_TRUE(ensureFolder(dir / "a/b/c/"));
    EXPECT_TRUE(isDirectory(dir / "a/b/c"));
    EXPECT_TRUE(ensureFolder(dir / "a/b"));  // already there
    ASSERT_TRUE(writeWholeFile(dir / "a/f", "x"));
    EXPECT_FALSE(ensureFolder(dir / "a/f"));  // a file is in the way
    EXPECT_FALSE(ensureFolder(dir / "a/f/g"));

    EXPECT_FALSE(deleteFile(dir / "a/b"));  // folders are never deleted
    EXPECT_TRUE(isDirectory(dir / "a/b"));
    EXPECT_TRUE(deleteFile(dir / "a/f"));
    EXPECT_FALSE(pathExists(dir / "a/f"));
    // A second delete of the same file reports false, so a missing file is not a success.
    EXPECT_FALSE(deleteFile(dir / "a/f"));
}

TEST(LocalFilesTest, RenameFileNoReplaceMovesOnlyOntoAFreeName) {
    TempFolder dir;
    const std::string video = dir / "视频.mp4"_gbk;  // GBK, like every path of the program
    ASSERT_TRUE(writeWholeFile(video + ".tmp", "new"));
    EXPECT_TRUE(renameFileNoReplace(video + ".tmp", video));
    EXPECT_EQ(readWholeFile(video), Bytes("new"));
    EXPECT_EQ(readWholeFile(video + ".tmp"), std::nullopt);
    // The name on disk must be the UTF-8 form of the GBK name, not the GBK bytes.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / gbkToUtf8("视频.mp4"_gbk)));

    ASSERT_TRUE(writeWholeFile(dir / "b.tmp", "second"));
    // The target is taken, so the rename is refused and both files keep their contents.
    EXPECT_FALSE(renameFileNoReplace(dir / "b.tmp", video));
    EXPECT_EQ(readWholeFile(video), Bytes("new"));
    EXPECT_EQ(readWholeFile(dir / "b.tmp"), Bytes("second"));

    // A missing source gives false and creates nothing under the target name.
    EXPECT_FALSE(renameFileNoReplace(dir / "absent.tmp", dir / "absent"));
    EXPECT_FALSE(pathExists(dir / "absent"));
}

}  // namespace
}  // namespace fl
