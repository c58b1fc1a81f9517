#include "profile/LocalFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "profile/AtomicFile.h"
#include "profile/UniqueFd.h"
#include "text/GbkCodec.h"

namespace fl {
namespace {

bool statPath(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

bool writeAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool makeFolder(const std::string& path) {
    struct stat st;
    if (statPath(path, st)) return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (!makeFolder(path.substr(0, slash))) return false;
    }
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    return errno == EEXIST && statPath(path, st) && S_ISDIR(st.st_mode);
}

}  // namespace

OsPath osPath(std::string_view gbkPath) { return OsPath{gbkToUtf8(gbkPath)}; }

bool pathExists(const OsPath& path) {
    struct stat st;
    return statPath(path.bytes, st);
}

bool pathExists(const std::string& gbkPath) { return pathExists(osPath(gbkPath)); }

bool isRegularFile(const std::string& gbkPath) {
    struct stat st;
    return statPath(osPath(gbkPath).bytes, st) && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& gbkPath) {
    struct stat st;
    return statPath(osPath(gbkPath).bytes, st) && S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> regularFileSize(const std::string& gbkPath) {
    struct stat st;
    if (!statPath(osPath(gbkPath).bytes, st) || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool nameTaken(const std::string& gbkPath) {
    std::string path = osPath(gbkPath).bytes;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool ensureFolder(const OsPath& folder) {
    std::string path = folder.bytes;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return false;
    return makeFolder(path);
}

bool ensureFolder(const std::string& gbkPath) { return ensureFolder(osPath(gbkPath)); }

std::optional<Bytes> readWholeFile(const OsPath& path) {
    // O_NONBLOCK: a FIFO or device in place of the file must not hang the caller; the type
    // check below turns it away.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // One byte more than the size: a read that does not fill the buffer has met the end of
    // the file, so no second read is needed to find it.
    Bytes bytes;
    bytes.resize(static_cast<size_t>(st.st_size) + 1);
    size_t used = 0;
    for (;;) {
        ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        used += static_cast<size_t>(n);
        if (n == 0 || used < bytes.size()) break;
        bytes.resize(bytes.size() * 2);  // the file grew while being read
    }
    bytes.resize(used);
    return bytes;
}

std::optional<Bytes> readWholeFile(const std::string& gbkPath) {
    return readWholeFile(osPath(gbkPath));
}

bool writeWholeFile(const OsPath& path, const Bytes& bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return false;
    bool ok = writeAll(fd.get(), bytes);
    return fd.close() && ok;
}

bool writeWholeFile(const std::string& gbkPath, const Bytes& bytes) {
    return writeWholeFile(osPath(gbkPath), bytes);
}

bool replaceFileAtomically(const OsPath& path, std::string_view bytes, unsigned newFileMode) {
    AtomicFile file(path, newFileMode);
    return file.write(bytes) && file.commit();
}

bool replaceFileAtomically(const std::string& gbkPath, const Bytes& bytes) {
    return replaceFileAtomically(osPath(gbkPath), bytes);
}

bool renameFile(const std::string& fromGbkPath, const std::string& toGbkPath) {
    return ::rename(osPath(fromGbkPath).c_str(), osPath(toGbkPath).c_str()) == 0;
}

bool renameFileNoReplace(const std::string& fromGbkPath, const std::string& toGbkPath) {
    const OsPath from = osPath(fromGbkPath);
    const OsPath to = osPath(toGbkPath);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system cannot rename without replacing: a hard link fails just as atomically
    // when the target exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    // No hard links either (FAT and the like): check, then rename. Another writer could slip in
    // between, which only such file systems allow.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool deleteFile(const OsPath& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

bool deleteFile(const std::string& gbkPath) { return deleteFile(osPath(gbkPath)); }

}  // namespace fl
