/*
 * Hands out identities by reading the last number from a counter file held under an exclusive
 * flock, writing its successor back and syncing it before the lock is released. next() serializes
 * callers in this process with m_mutex, and the flock serializes other processes. When the file
 * cannot be opened, locked or rewritten, a per-process counter takes over: it is seeded from the
 * clock and then counts on.
 */
#include "engine/IdentitySource.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "profile/LocalFiles.h"
#include "profile/UniqueFd.h"

namespace fl {
namespace {

constexpr int64_t kMaxIdentity = 0x7FFFFFFF;
constexpr int64_t kEpoch2024 = 1704067200;

int64_t timeSeed() {
    using namespace std::chrono;
    int64_t seconds =
        duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch()).count();
    // The clamp keeps the seed inside 1 to kMaxIdentity - 1. A clock set before the epoch yields 1
    // instead of zero or a negative seed.
    return std::clamp<int64_t>(seconds - kEpoch2024, 1, kMaxIdentity - 1);
}

std::string defaultCounterFile() {
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.local/state";
    } else {
        base = "/tmp";
    }
    return base + "/fernlatch/engine-identity";
}

// Wraps at the top of the range: following(0x7FFFFFFF) is 1, so every result stays a positive
// int32_t.
int64_t following(int64_t value) { return value >= kMaxIdentity ? 1 : value + 1; }

}  // namespace

IdentitySource::IdentitySource(std::string counterFile)
    : m_path(counterFile.empty() ? defaultCounterFile() : std::move(counterFile)) {}

int32_t IdentitySource::next() {
    std::lock_guard lock(m_mutex);
    // The counter file's path comes from the environment as it is: never GBK text. A folder
    // that cannot be made shows as the open's failure below.
    ensureFolder(OsPath{std::filesystem::path(m_path).parent_path().string()});
    UniqueFd fd(::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd || ::flock(fd.get(), LOCK_EX) != 0) {
        fd.reset();
        // The first failure seeds from the clock. Later failures count on from the previous
        // fallback, so this process never repeats a fallback number.
        m_fallback = m_fallback == 0 ? timeSeed() : following(m_fallback);
        return static_cast<int32_t>(m_fallback);
    }
    char text[32] = {};
    ssize_t got = ::pread(fd.get(), text, sizeof text - 1, 0);
    int64_t last = got > 0 ? std::strtoll(text, nullptr, 10) : 0;
    // A stored value that does not parse, or is zero, negative or above the maximum, reseeds from
    // the clock. For example, text "41\n" yields 42.
    int64_t value = last > 0 && last <= kMaxIdentity ? following(last) : timeSeed();
    std::string out = std::to_string(value) + "\n";
    // Truncating first leaves no stale bytes from a longer earlier number. fdatasync runs before
    // the lock is dropped, so the next holder reads the stored value.
    bool written =
        ::ftruncate(fd.get(), 0) == 0 &&
        ::pwrite(fd.get(), out.data(), out.size(), 0) == static_cast<ssize_t>(out.size()) &&
        ::fdatasync(fd.get()) == 0;
    fd.reset();  // releases the lock
    // A number the file may not record is not handed out. The fallback counter answers instead.
    if (!written) {
        m_fallback = m_fallback == 0 ? timeSeed() : following(m_fallback);
        return static_cast<int32_t>(m_fallback);
    }
    return static_cast<int32_t>(value);
}

}  // namespace fl
