#pragma once

// Identities of engine downloads: positive 32-bit numbers that never repeat, also across runs
// of the program, because they name the resume files on disk.
//
// The last number handed out is kept in a small counter file, read and rewritten under an
// exclusive flock, so that several processes of the same user never hand out the same number.
// A missing or empty counter file starts at the seconds since 2024-01-01, which lies above
// every number an earlier counter can have reached at one number per second; the same seed
// serves (per process) when the file cannot be used at all. After 2^31 - 1 the count wraps to 1.

#include <cstdint>
#include <mutex>
#include <string>

namespace fl {

class IdentitySource {
  public:
    // counterFile empty: $XDG_STATE_HOME/fernlatch/engine-identity, or
    // $HOME/.local/state/fernlatch/engine-identity.
    explicit IdentitySource(std::string counterFile);
    int32_t next();
    const std::string& counterFile() const { return m_path; }

  private:
    std::mutex m_mutex;
    std::string m_path;
    int64_t m_fallback = 0;  // last number given out when the file is unusable
};

}  // namespace fl
