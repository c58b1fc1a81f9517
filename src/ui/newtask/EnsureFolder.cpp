#include "ui/newtask/EnsureFolder.h"

#include <sys/stat.h>

#include <string>

#include "text/GbkCodec.h"

namespace fl {
namespace {

// Existence is tested without following a final symbolic link, so a dangling link still
// blocks the name instead of being treated as missing.
bool nameExists(const std::string& utf8Path) {
    struct stat info {};
    return lstat(utf8Path.c_str(), &info) == 0;
}

bool createFolder(const std::string& utf8Path) {
    return mkdir(utf8Path.c_str(), 0777) == 0 || nameExists(utf8Path);
}

bool ensureOne(std::string_view gbkFolder) {
    const std::string utf8 = gbkToUtf8(gbkFolder);
    return nameExists(utf8) || createFolder(utf8);
}

}  // namespace

bool ensureFolder(std::string_view gbkPath) {
    if (gbkPath.empty()) return false;
    if (gbkPath == "/") return true;
    // The slash of the root is never a folder end; a relative path starts its first folder at
    // its first byte.
    size_t searchFrom = 1;
    for (size_t rounds = 0; rounds <= gbkPath.size(); ++rounds) {
        const size_t slash = gbkPath.find('/', searchFrom);
        if (slash == std::string_view::npos) {
            if (gbkPath.back() == '/') return true;
            return ensureOne(gbkPath);
        }
        // Doubled slashes name no new folder.
        if (gbkPath[slash - 1] != '/' && !ensureOne(gbkPath.substr(0, slash))) return false;
        searchFrom = slash + 1;
    }
    return true;
}

}  // namespace fl
