#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "profile/LocalFiles.h"
#include "profile/PrivateProfile.h"
#include "profile/ProfileFile.h"
#include "support/TempFolder.h"
#include "text/GbkCodec.h"

namespace fl {
namespace {

using test::TempFolder;

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ProfileFileTest, ReadsValuesAsTheWindowsProfileFunctionsDo) {
    struct Case {
        const char* name;
        std::string file;
        std::string section;
        std::string key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"plain", "[a]\r\nk=v\r\n", "a", "k", "v"},
        {"GBK names", "[任务总数]\r\n列表总数=3\r\n", "任务总数", "列表总数", "3"},
        {"section case", "[DownloadPath]\r\nPath=/x/\r\n", "downloadpath", "PATH", "/x/"},
        {"blanks around names", "  [ a ]  \r\n\t k \t= v\r\n", "a", "k", "v"},
        {"blanks around value", "[a]\r\nk=  v w \t\r\n", "a", "k", "v w"},
        {"double quotes", "[a]\r\nk=\" v \"\r\n", "a", "k", " v "},
        {"single quotes", "[a]\r\nk='v'\r\n", "a", "k", "v"},
        {"one pair only", "[a]\r\nk=\"\"v\"\"\r\n", "a", "k", "\"v\""},
        {"unmatched quotes", "[a]\r\nk=\"v'\r\n", "a", "k", "\"v'"},
        {"lone quote", "[a]\r\nk=\"\r\n", "a", "k", "\""},
        {"empty value", "[a]\r\nk=\r\n", "a", "k", ""},
        {"first = splits", "[a]\r\nk=x=y\r\n", "a", "k", "x=y"},
        {"LF lines", "[a]\nj=1\nk=2\n", "a", "k", "2"},
        {"CR lines", "[a]\rk=2\r", "a", "k", "2"},
        {"last line without break", "[a]\r\nk=2", "a", "k", "2"},
        {"first key of two wins", "[a]\r\nk=1\r\nK=2\r\n", "a", "k", "1"},
        {"first section of two wins", "[a]\r\nk=1\r\n[A]\r\nk=2\r\n", "a", "k", "1"},
        {"key of another section", "[a]\r\nk=1\r\n[b]\r\n", "b", "k", std::nullopt},
        {"missing section", "[a]\r\nk=1\r\n", "c", "k", std::nullopt},
        {"key before any section", "k=1\r\n[a]\r\n", "a", "k", std::nullopt},
        {"line without =", "[a]\r\nk\r\n", "a", "k", std::nullopt},
        {"header without ]", "[a\r\nk=1\r\n", "a", "k", std::nullopt},
        // 0xE5 0x5D is one GBK character whose trail byte is "]": not the end of the name.
        {"] inside a GBK character", "[\xE5\x5D]\r\nk=1\r\n", "\xE5\x5D", "k", "1"},
        // The trail byte 0x41 is "A": it must not fold to "a".
        {"letters inside GBK characters", "[\x81\x41]\r\nk=1\r\n", "\x81\x61", "k", std::nullopt},
        {"empty file", "", "a", "k", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFile file = ProfileFile::parse("unused.ini", c.file);
        EXPECT_EQ(file.find(c.section, c.key), c.expected);
    }
}

TEST(ProfileFileTest, ListsSectionNamesInFileOrder) {
    ProfileFile file = ProfileFile::parse("unused.ini", "k=0\r\n[ 2 ]\r\n[1]\r\n[2]\r\n[]\r\n");
    file.setString("任务总数", "k", "1");
    EXPECT_EQ(file.sectionNames(), (std::vector<std::string>{"2", "1", "2", "", "任务总数"}));
}

TEST(ProfileFileTest, ValuesComeBackThroughATenKilobyteBuffer) {
    struct Case {
        std::string value;
        size_t expectedSize;
    };
    const Case cases[] = {
        {std::string(10239, 'x'), 10239},
        {std::string(10240, 'x'), 10239},
        {std::string(20000, 'x'), 10239},
        // 5119 two-byte characters fill 10,238 bytes; the next one no longer fits.
        {[] {
             std::string s;
             for (int i = 0; i < 6000; ++i) s += "视";
             return s;
         }(),
         10238},
    };
    for (const Case& c : cases) {
        ProfileFile file = ProfileFile::parse("unused.ini", "[a]\r\nk=" + c.value + "\r\n");
        std::string got = file.getString("a", "k");
        EXPECT_EQ(got.size(), c.expectedSize);
        EXPECT_EQ(got, c.value.substr(0, c.expectedSize));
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
    const Case cases[] = {
        {"new file", "", "a", "k", "v", "[a]\r\nk=v\r\n"},
        {"new section goes last", "[a]\r\nk=1\r\n\r\n[b]\r\nk=2\r\n", "c", "k", "3",
         "[a]\r\nk=1\r\n\r\n[b]\r\nk=2\r\n[c]\r\nk=3\r\n"},
        {"new key after the section's last key", "[a]\r\nj=1\r\n\r\n[b]\r\n", "A", "k", "2",
         "[a]\r\nj=1\r\nk=2\r\n\r\n[b]\r\n"},
        {"new key in a section without keys", "[a]\r\n; note\r\n[b]\r\n", "a", "k", "1",
         "[a]\r\nk=1\r\n; note\r\n[b]\r\n"},
        {"existing key in place, spelling kept", "[a]\r\n Key = old \r\nz=1\r\n", "a", "KEY", "new",
         "[a]\r\nKey=new\r\nz=1\r\n"},
        {"LF file keeps its other bytes", "x\n[a]\nk=1\n", "a", "j", "2", "x\n[a]\nk=1\nj=2\r\n"},
        {"last line without break", "[a]\r\nk=1", "b", "k", "2", "[a]\r\nk=1\r\n[b]\r\nk=2\r\n"},
        {"last key without break", "[a]\r\nk=1", "a", "j", "2", "[a]\r\nk=1\r\nj=2\r\n"},
        {"header without break", "[a]", "a", "j", "2", "[a]\r\nj=2\r\n"},
        {"empty value", "", "a", "k", "", "[a]\r\nk=\r\n"},
        {"line breaks dropped", "", "a\r\n", "k\n", "x\r\n[b]\rq", "[a]\r\nk=x[b]q\r\n"},
        {"GBK texts", "", "任务总数", "列表总数", "视频", "[任务总数]\r\n列表总数=视频\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileFile file = ProfileFile::parse("unused.ini", c.before);
        file.setString(c.section, c.key, c.value);
        EXPECT_EQ(file.bytes(), c.after);
    }
}

TEST(ProfileFileTest, WrittenValuesReadBack) {
    ProfileFile file("unused.ini");
    const std::string values[] = {"", " padded ", "\"quoted\"", "a=b", "下载进度"};
    for (size_t i = 0; i < std::size(values); ++i) {
        file.setString("s", "k" + std::to_string(i), values[i]);
    }
    ProfileFile again = ProfileFile::parse("unused.ini", file.bytes());
    EXPECT_EQ(again.getString("s", "k0"), "");
    EXPECT_EQ(again.getString("s", "k1"), "padded");  // blanks are not kept, as on Windows
    EXPECT_EQ(again.getString("s", "k2"), "quoted");
    EXPECT_EQ(again.getString("s", "k3"), "a=b");
    EXPECT_EQ(again.getString("s", "k4"), "下载进度");
}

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

    ASSERT_TRUE(writePrivateProfileString("DownloadPath", "Path", "/视频/", path));
    EXPECT_EQ(readWholeFile(path), Bytes("[DownloadPath]\r\nPath=/视频/\r\n"));
    EXPECT_EQ(getPrivateProfileString("downloadpath", "path", "", path), "/视频/");
    EXPECT_EQ(getPrivateProfileString("DownloadPath", "Other", "d", path), "d");
}

TEST(ProfileFileTest, AWriteIntoAMissingFolderFailsAndCreatesNothing) {
    TempFolder dir;
    EXPECT_FALSE(writePrivateProfileString("a", "k", "v", dir / "missing/s.ini"));
    EXPECT_FALSE(pathExists(dir / "missing"));
    EXPECT_TRUE(folderEntries(dir.path()).empty());
}

TEST(ProfileFileTest, AFileThatCannotBeReadIsNeverReplaced) {
    TempFolder dir;
    const std::string path = dir / "s.ini";
    ASSERT_TRUE(ensureFolder(path));  // a folder where the file should be
    ProfileFile file = ProfileFile::load(path);
    EXPECT_FALSE(file.readable());
    EXPECT_EQ(file.getString("a", "k", "d"), "d");
    file.setString("a", "k", "v");
    EXPECT_FALSE(file.commit());
    EXPECT_FALSE(writePrivateProfileString("a", "k", "v", path));
    EXPECT_TRUE(isDirectory(path));
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"s.ini"});
}

TEST(ProfileFileTest, GbkPathsReachTheFileSystemAsUtf8) {
    TempFolder dir;
    const std::string gbkPath = dir / "配置.ini";
    ASSERT_TRUE(writePrivateProfileString("a", "k", "v", gbkPath));
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{gbkToUtf8("配置.ini")});
    EXPECT_EQ(getPrivateProfileString("a", "k", "", gbkPath), "v");
}

}  // namespace
}  // namespace fl
