/*
 * Tests ProfileFile, an in-memory INI file that reads like the Windows profile functions and edits
 * by changing as few bytes as it can. It also tests the one-shot getPrivateProfileString and
 * writePrivateProfileString on real files. Reads fold ASCII case in names but leave GBK trail
 * bytes alone, trim blanks, strip one pair of matching quotes and cap values to a 10 KB buffer.
 * Writes keep other lines, key spelling and line breaks, and add keys after a section's last key
 * and sections at the end. commit replaces the file only when it could be read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "profile/LocalFiles.h"
#include "profile/PrivateProfile.h"
#include "profile/ProfileFile.h"
#include "support/TempFolder.h"
#include "text/GbkCodec.h"
#include "text/GbkLiteral.h"

namespace fl {
namespace {

using test::TempFolder;

using test::folderEntries;

// Each case parses one byte image and looks up one key. nullopt means the key is absent, which is
// distinct from an empty value.
TEST(ProfileFileTest, ReadsValuesAsTheWindowsProfileFunctionsDo) {
    struct Case {
        const char* name;
        std::string file;
        std::string section;
        std::string key;
        std::optional<std::string> expected;
    };
    // On quotes, only one outer pair of the same kind is removed: "\"\"v\"\"" gives "\"v\"".
    // Mismatched or lone quotes stay as written, and blanks inside a quoted value are kept.
    const Case cases[] = {
        {.name = "plain", .file = "[a]\r\nk=v\r\n", .section = "a", .key = "k", .expected = "v"},
        {.name = "GBK names",
         .file = "[任务总数]\r\n列表总数=3\r\n"_gbk,
         .section = "任务总数"_gbk,
         .key = "列表总数"_gbk,
         .expected = "3"},
        {.name = "section case",
         .file = "[DownloadPath]\r\nPath=/x/\r\n",
         .section = "downloadpath",
         .key = "PATH",
         .expected = "/x/"},
        {.name = "blanks around names",
         .file = "  [ a ]  \r\n\t k \t= v\r\n",
         .section = "a",
         .key = "k",
         .expected = "v"},
        {.name = "blanks around value",
         .file = "[a]\r\nk=  v w \t\r\n",
         .section = "a",
         .key = "k",
         .expected = "v w"},
        {.name = "double quotes",
         .file = "[a]\r\nk=\" v \"\r\n",
         .section = "a",
         .key = "k",
         .expected = " v "},
        {.name = "single quotes",
         .file = "[a]\r\nk='v'\r\n",
         .section = "a",
         .key = "k",
         .expected = "v"},
        {.name = "one pair only",
         .file = "[a]\r\nk=\"\"v\"\"\r\n",
         .section = "a",
         .key = "k",
         .expected = "\"v\""},
        {.name = "unmatched quotes",
         .file = "[a]\r\nk=\"v'\r\n",
         .section = "a",
         .key = "k",
         .expected = "\"v'"},
        {.name = "lone quote",
         .file = "[a]\r\nk=\"\r\n",
         .section = "a",
         .key = "k",
         .expected = "\""},
        {.name = "empty value",
         .file = "[a]\r\nk=\r\n",
         .section = "a",
         .key = "k",
         .expected = ""},
        {.name = "first = splits",
         .file = "[a]\r\nk=x=y\r\n",
         .section = "a",
         .key = "k",
         .expected = "x=y"},
        {.name = "LF lines",
         .file = "[a]\nj=1\nk=2\n",
         .section = "a",
         .key = "k",
         .expected = "2"},
        {.name = "CR lines", .file = "[a]\rk=2\r", .section = "a", .key = "k", .expected = "2"},
        {.name = "last line without break",
         .file = "[a]\r\nk=2",
         .section = "a",
         .key = "k",
         .expected = "2"},
        {.name = "first key of two wins",
         .file = "[a]\r\nk=1\r\nK=2\r\n",
         .section = "a",
         .key = "k",
         .expected = "1"},
        {.name = "first section of two wins",
         .file = "[a]\r\nk=1\r\n[A]\r\nk=2\r\n",
         .section = "a",
         .key = "k",
         .expected = "1"},
        {.name = "key of another section",
         .file = "[a]\r\nk=1\r\n[b]\r\n",
         .section = "b",
         .key = "k",
         .expected = std::nullopt},
        {.name = "missing section",
         .file = "[a]\r\nk=1\r\n",
         .section = "c",
         .key = "k",
         .expected = std::nullopt},
        {.name = "key before any section",
         .file = "k=1\r\n[a]\r\n",
         .section = "a",
         .key = "k",
         .expected = std::nullopt},
        {.name = "line without =",
         .file = "[a]\r\nk\r\n",
         .section = "a",
         .key = "k",
         .expected = std::nullopt},
        {.name = "header without ]",
         .file = "[a\r\nk=1\r\n",
         .section = "a",
         .key = "k",
         .expected = std::nullopt},
        // 0xE5 0x5D is one GBK character whose trail byte is "]": not the end of the name.
        {.name = "] inside a GBK character",
         .file = "[\xE5\x5D]\r\nk=1\r\n",
         .section = "\xE5\x5D",
         .key = "k",
         .expected = "1"},
        // The trail byte 0x41 is "A": it must not fold to "a".
        {.name = "letters inside GBK characters",
         .file = "[\x81\x41]\r\nk=1\r\n",
         .section = "\x81\x61",
         .key = "k",
         .expected = std::nullopt},
        {.name = "empty file", .file = "", .section = "a", .key = "k", .expected = std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is only a name here: the bytes to parse are given directly.
        ProfileFile file = ProfileFile::parse("unused.ini", c.file);
        EXPECT_EQ(file.find(c.section, c.key), c.expected);
    }
}

TEST(ProfileFileTest, ListsSectionNamesInFileOrder) {
    // Names come back in file order with duplicates kept and blanks trimmed ("[ 2 ]" gives "2").
    // "[]" gives an empty name, a key before any section adds no name, and a section made by
    // setString comes last.
    ProfileFile file = ProfileFile::parse("unused.ini", "k=0\r\n[ 2 ]\r\n[1]\r\n[2]\r\n[]\r\n");
    file.setString("任务总数"_gbk, "k", "1");
    EXPECT_EQ(file.sectionNames(), (std::vector<std::string>{"2", "1", "2", "", "任务总数"_gbk}));
}

// getString returns at most 10239 bytes, the 10240-byte buffer less its terminating NUL. For GBK
// text the cut falls on whole characters: 5119 two-byte characters take 10238 bytes, and the
// 5120th would end at byte 10240, past the limit.
TEST(ProfileFileTest, ValuesComeBackThroughATenKilobyteBuffer) {
    struct Case {
        std::string value;
        size_t expectedSize;
    };
    const Case cases[] = {
        {.value = std::string(10239, 'x'), .expectedSize = 10239},
        {.value = std::string(10240, 'x'), .expectedSize = 10239},
        {.value = std::string(20000, 'x'), .expectedSize = 10239},
        // 5119 two-byte characters fill 10,238 bytes; the next one no longer fits.
        {.value =
             [] {
                 std::string s;
                 for (int i = 0; i < 6000; ++i) s += "视"_gbk;
                 return s;
             }(),
         .expectedSize = 10238},
    };
    for (const Case& c : cases) {
        ProfileFile file = ProfileFile::parse("unused.ini", "[a]\r\nk=" + c.value + "\r\n");
        std::string got = file.getString("a", "k");
        EXPECT_EQ(got.size(), c.expectedSize);
        EXPECT_EQ(got, c.value.substr(0, c.expectedSize));
        // A default value passes through the same cap as a found one.
        EXPECT_EQ(file.getString("a", "missing", c.value).size(), c.expectedSize);
    }
}

TEST(ProfileFileTest, WritesChangeOnlyWhatTheyMust) {
    struct Case {
        const char* name;
        std::string before;
        std::string section;
        std::string key;
        std::string value;
        std::string after;
    };
    // New lines always end in CR LF, even in an LF file. A last line without a break gets one
    // before anything is appended. An existing key is rewritten as "Key=new", keeping the file's
    // spelling and dropping its blanks. A new key in a section holding only a comment goes right
    // after the header. Section lookup folds case, so "A" finds "[a]".
    const Case cases[] = {
        {.name = "new file",
         .before = "",
         .section = "a",
         .key = "k",
         .value = "v",
         .after = "[a]\r\nk=v\r\n"},
        {.name = "new section goes last",
         .before = "[a]\r\nk=1\r\n\r\n[b]\r\nk=2\r\n",
         .section = "c",
         .key = "k",
         .value = "3",
         .after = "[a]\r\nk=1\r\n\r\n[b]\r\nk=2\r\n[c]\r\nk=3\r\n"},
        {.name = "new key after the section's last key",
         .before = "[a]\r\nj=1\r\n\r\n[b]\r\n",
         .section = "A",
         .key = "k",
         .value = "2",
         .after = "[a]\r\nj=1\r\nk=2\r\n\r\n[b]\r\n"},
        {.name = "new key in a section without keys",
         .before = "[a]\r\n; note\r\n[b]\r\n",
         .section = "a",
         .key = "k",
         .value = "1",
         .after = "[a]\r\nk=1\r\n; note\r\n[b]\r\n"},
        {.name = "existing key in place, spelling kept",
         .before = "[a]\r\n Key = old \r\nz=1\r\n",
         .section = "a",
         .key = "KEY",
         .value = "new",
         .after = "[a]\r\nKey=new\r\nz=1\r\n"},
        {.name = "LF file keeps its other bytes",
         .before = "x\n[a]\nk=1\n",
         .section = "a",
         .key = "j",
         .value = "2",
         .after = "x\n[a]\nk=1\nj=2\r\n"},
        {.name = "last line without break",
         .before = "[a]\r\nk=1",
         .section = "b",
         .key = "k",
         .value = "2",
         .after = "[a]\r\nk=1\r\n[b]\r\nk=2\r\n"},
        {.name = "last key without break",
         .before = "[a]\r\nk=1",
         .section = "a",
         .key = "j",
         .value = "2",
         .after = "[a]\r\nk=1\r\nj=2\r\n"},
        {.name = "header without break",
         .before = "[a]",
         .section = "a",
         .key = "j",
         .value = "2",
         .after = "[a]\r\nj=2\r\n"},
        {.name = "empty value",
         .before = "",
         .section = "a",
         .key = "k",
         .value = "",
         .after = "[a]\r\nk=\r\n"},
        {.name = "line breaks dropped",
         .before = "",
         .section = "a\r\n",
         .key = "k\n",
         .value = "x\r\n[b]\rq",
         .after = "[a]\r\nk=x[b]q\r\n"},
        {.name = "GBK texts",
         .before = "",
         .section = "任务总数"_gbk,
         .key = "列表总数"_gbk,
         .value = "视频"_gbk,
         .after = "[任务总数]\r\n列表总数=视频\r\n"_gbk},
    };
    // CR and LF are dropped from section, key and value, so a value such as "x\r\n[b]\rq" becomes
    // "x[b]q" and cannot start a new line or section.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFile file = ProfileFile::parse("unused.ini", c.before);
        file.setString(c.section, c.key, c.value);
        // bytes gives the whole edited file image, compared exactly with the expected text.
        EXPECT_EQ(file.bytes(), c.after);
    }
}

TEST(ProfileFileTest, WrittenValuesReadBack) {
    // Starts from no file at all, so the written image holds only section "s" with keys k0 to k4.
    ProfileFile file("unused.ini");
    const std::string values[] = {"", " padded ", "\"quoted\"", "a=b", "下载进度"_gbk};
    for (size_t i = 0; i < std::size(values); ++i) {
        file.setString("s", "k" + std::to_string(i), values[i]);
    }
    ProfileFile again = ProfileFile::parse("unused.ini", file.bytes());
    EXPECT_EQ(again.getString("s", "k0"), "");
    EXPECT_EQ(again.getString("s", "k1"), "padded");  // blanks are not kept, as on Windows
    // Quotes are written as given but stripped when read back.
    EXPECT_EQ(again.getString("s", "k2"), "quoted");
    EXPECT_EQ(again.getString("s", "k3"), "a=b");
    EXPECT_EQ(again.getString("s", "k4"), "下载进度"_gbk);
}

// Nine setString calls on one loaded file, then one commit, must produce the same bytes as nine
// one-shot writes that each read and rewrite the file. Section 2 exists, so b is changed in place
// and a and c follow it, while sections 1 and 3 are appended. Only the two files may remain
// afterwards.
TEST(ProfileFileTest, BatchedWritesGiveTheBytesOfOneShotWrites) {
    TempFolder dir;
    const std::string oneShot = dir / "one.ini";
    const std::string batched = dir / "batch.ini";
    const Bytes start = "; kept\r\n[2]\r\nb=old\r\n";
    ASSERT_TRUE(writeWholeFile(oneShot, start));
    ASSERT_TRUE(writeWholeFile(batched, start));

    ProfileFile file = ProfileFile::load(batched);
    for (int s = 1; s <= 3; ++s) {
        for (const char* key : {"a", "b", "c"}) {
            std::string section = std::to_string(s);
            std::string value = section + key;
            ASSERT_TRUE(writePrivateProfileString(section, key, value, oneShot));
            file.setString(section, key, value);
        }
    }
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readWholeFile(batched), readWholeFile(oneShot));
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"batch.ini", "one.ini"}));
}

TEST(ProfileFileTest, OneShotFunctionsOnFiles) {
    TempFolder dir;
    const std::string path = dir / "s.ini";
    EXPECT_EQ(getPrivateProfileString("DownloadPath", "Path", "none", path), "none");
    EXPECT_FALSE(pathExists(path));  // reading creates nothing

    // The first write creates the file with CR LF line ends.
    ASSERT_TRUE(writePrivateProfileString("DownloadPath", "Path", "/视频/"_gbk, path));
    EXPECT_EQ(readWholeFile(path), Bytes("[DownloadPath]\r\nPath=/视频/\r\n"_gbk));
    // Section and key lookup on a file folds case just as in memory, and the GBK value comes back
    // unchanged.
    EXPECT_EQ(getPrivateProfileString("downloadpath", "path", "", path), "/视频/"_gbk);
    // A missing key in an existing section still yields the default.
    EXPECT_EQ(getPrivateProfileString("DownloadPath", "Other", "d", path), "d");
}

TEST(ProfileFileTest, AWriteIntoAMissingFolderFailsAndCreatesNothing) {
    TempFolder dir;
    // A folder that does not exist is not created, and no temporary file is left in the parent.
    EXPECT_FALSE(writePrivateProfileString("a", "k", "v", dir / "missing/s.ini"));
    EXPECT_FALSE(pathExists(dir / "missing"));
    EXPECT_TRUE(folderEntries(dir.path()).empty());
}

TEST(ProfileFileTest, AFileThatCannotBeReadIsNeverReplaced) {
    TempFolder dir;
    const std::string path = dir / "s.ini";
    ASSERT_TRUE(ensureFolder(path));  // a folder where the file should be
    ProfileFile file = ProfileFile::load(path);
    // A folder at the path makes the file unreadable. Reads then return defaults, and setString
    // changes only the in-memory copy.
    EXPECT_FALSE(file.readable());
    EXPECT_EQ(file.getString("a", "k", "d"), "d");
    file.setString("a", "k", "v");
    // Both commit and the one-shot write refuse, so the folder stays and no temporary entry
    // appears beside it.
    EXPECT_FALSE(file.commit());
    EXPECT_FALSE(writePrivateProfileString("a", "k", "v", path));
    EXPECT_TRUE(isDirectory(path));
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"s.ini"});
}

TEST(ProfileFileTest, GbkPathsReachTheFileSystemAsUtf8) {
    TempFolder dir;
    const std::string gbkPath = dir / "配置.ini"_gbk;
    ASSERT_TRUE(writePrivateProfileString("a", "k", "v", gbkPath));
    // The one entry on disk is the UTF-8 form of the GBK name, and reading through the same GBK
    // path finds the value again.
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{gbkToUtf8("配置.ini"_gbk)});
    EXPECT_EQ(getPrivateProfileString("a", "k", "", gbkPath), "v");
}

}  // namespace
}  // namespace fl
