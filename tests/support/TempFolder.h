#pragma once

// A fresh folder under the system's temporary folder for one test, removed with everything in
// it afterwards, and the two file helpers tests use with it. Header-only, no Qt: core tests
// use it as well as window tests (QtTempFolder.h gives its paths as QString).
//
//   fl::test::TempFolder folder;
//   std::string file = folder / "one.ini";        // "<folder>/one.ini"
//   fl::test::writeFile(folder.path() / "a/b", "bytes");  // makes a/ first
//
// Its path is ASCII, so the same text is a GBK and a UTF-8 path.

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace fl::test {

class TempFolder {
  public:
    // Under the system's temporary folder ($TMPDIR, else /tmp), or under parent.
    TempFolder() : TempFolder(std::filesystem::temp_directory_path()) {}
    explicit TempFolder(const std::filesystem::path& parent) {
        std::string pattern = (parent / "fl-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            // Every test that has one writes into it: nothing sensible can follow.
            std::perror("TempFolder: mkdtemp");
            std::abort();
        }
        m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Converts to std::string where one is wanted.
    const std::filesystem::path& path() const { return m_path; }
    // The path of name inside the folder, as a string (bytes kept as given).
    std::string file(std::string_view name) const { return m_path.string() + "/" += name; }
    std::string operator/(std::string_view name) const { return file(name); }

  private:
    std::filesystem::path m_path;
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    if (path.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// Empty when the file cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder, sorted.
inline std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace fl::test
