#include "profile/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "profile/LocalFiles.h"

namespace fl {
namespace {

constexpr size_t kBufferBytes = 64 * 1024;

// The rename is durable only once the folder's entry has reached the disk. A file system
// that cannot sync folders still has the new bytes under one name or the other: not an error.
void syncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) (void)::fsync(fd.get());
}

// The pid in the name of a temporary file made for `name` ("<name>.~<pid>-<n>.tmp"), or 0. An
// empty name stands for any.
pid_t temporaryOwner(std::string_view entry, std::string_view name) {
    static constexpr std::string_view kTail = ".tmp";
    const size_t mark = entry.rfind(".~");
    if (mark == std::string_view::npos || mark == 0 || !entry.ends_with(kTail) ||
        (!name.empty() && entry.substr(0, mark) != name)) {
        return 0;
    }
    std::string_view middle = entry.substr(mark + 2);
    if (middle.size() < kTail.size()) return 0;
    middle.remove_suffix(kTail.size());
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size() || dash > 9)
        return 0;
    pid_t pid = 0;
    for (size_t i = 0; i < middle.size(); ++i) {
        const char c = middle[i];
        if (i == dash) continue;
        if (c < '0' || c > '9') return 0;
        if (i < dash) pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Removes from the folder (UTF-8, ending in '/', or empty for the current one) the temporary
// files made for `name` (any name when empty) by processes that no longer run.
int removeTemporariesOfGoneProcesses(const std::string& folder, std::string_view name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t pid = temporaryOwner(entry->d_name, name);
        // A process that still runs (or that this one may not signal) may still write it.
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        if (::unlink((folder + entry->d_name).c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace

int AtomicFile::removeLeftovers(const std::string& gbkPath) {
    const std::string path = osPath(gbkPath).bytes;
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) return 0;
    return removeTemporariesOfGoneProcesses(folder, name);
}

int AtomicFile::removeLeftoversIn(const std::string& gbkFolder) {
    std::string folder = osPath(gbkFolder).bytes;
    if (folder.empty()) return 0;
    if (!folder.ends_with('/')) folder += '/';
    return removeTemporariesOfGoneProcesses(folder, {});
}

AtomicFile::AtomicFile(const std::string& gbkPath) : AtomicFile(osPath(gbkPath)) {}

AtomicFile::AtomicFile(const OsPath& path, unsigned newFileMode) : m_path(path.bytes) {
    static std::atomic<unsigned> counter{0};
    struct stat old;
    if (::stat(m_path.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) {
            m_failed = true;
            return;
        }
        m_hadOld = true;
        m_oldMode = old.st_mode & 07777;
    }
    m_temp = m_path + ".~" + std::to_string(::getpid()) + "-" +
             std::to_string(counter.fetch_add(1)) + ".tmp";
    m_fd.reset(::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode));
    if (!m_fd) m_failed = true;
    m_buffer.reserve(kBufferBytes);
}

AtomicFile::~AtomicFile() {
    if (m_fd) {
        m_fd.reset();
        ::unlink(m_temp.c_str());
    }
}

bool AtomicFile::flush() {
    const char* data = m_buffer.data();
    size_t left = m_buffer.size();
    while (left > 0 && !m_failed) {
        ssize_t n = ::write(m_fd.get(), data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            m_failed = true;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    m_buffer.clear();
    return !m_failed;
}

bool AtomicFile::write(std::string_view bytes) {
    if (m_failed) return false;
    if (m_buffer.size() + bytes.size() > kBufferBytes && !flush()) return false;
    if (bytes.size() >= kBufferBytes) {
        m_buffer.assign(bytes);
        return flush();
    }
    m_buffer.append(bytes);
    return true;
}

bool AtomicFile::commit() {
    if (m_failed || !m_fd || !flush()) return false;
    bool ok = !m_hadOld || ::fchmod(m_fd.get(), m_oldMode) == 0;
    ok = ::fsync(m_fd.get()) == 0 && ok;
    ok = m_fd.close() && ok;
    ok = ok && ::rename(m_temp.c_str(), m_path.c_str()) == 0;
    if (!ok) {
        ::unlink(m_temp.c_str());
        m_failed = true;
        return false;
    }
    syncFolderOf(m_path);
    return true;
}

}  // namespace fl
