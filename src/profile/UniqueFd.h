#pragma once

// The one owner of a POSIX file descriptor: closed when the owner goes, moved but never
// copied. Header-only, so that the capture provider module can hold descriptors without
// linking anything else of the core.
//
// Thread: one owner at a time; get() may be read from other threads while the owner lives
// (a poll on a stop descriptor, for instance).

#include <unistd.h>

#include <utility>

namespace fl {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(m_fd, -1); }

    // Closes the descriptor held (its result ignored) and takes fd instead.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(m_fd, fd);
        if (old >= 0) ::close(old);
    }

    // Closes now and says whether the close succeeded: a write may report its failure only
    // here (NFS, a full disk). True when nothing was held.
    bool close() noexcept {
        const int old = release();
        return old < 0 || ::close(old) == 0;
    }

  private:
    int m_fd = -1;
};

}  // namespace fl
