#include "profile/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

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

}  // namespace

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
