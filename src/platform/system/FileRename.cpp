#include "platform/system/FileRename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fl {

bool renameNoReplace(const std::string& fromPath, const std::string& toPath) {
    if (::renameat2(AT_FDCWD, fromPath.c_str(), AT_FDCWD, toPath.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system cannot rename without replacing: a hard link fails just as atomically
    // when the target exists.
    if (::link(fromPath.c_str(), toPath.c_str()) == 0) {
        ::unlink(fromPath.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    // No hard links either (FAT and the like): check, then rename. Another writer could slip in
    // between, which only such file systems allow.
    struct stat st;
    if (::lstat(toPath.c_str(), &st) == 0 || errno != ENOENT) return false;
    return ::rename(fromPath.c_str(), toPath.c_str()) == 0;
}

}  // namespace fl
