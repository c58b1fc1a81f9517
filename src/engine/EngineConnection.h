#pragma once

// One transfer connection of an EngineDownload, on a thread of its own: asks the download for
// work, fetches it with libcurl, writes through the download, retries by the engine's policy
// and reports its start and end. libcurl stays inside the .cpp.

#include <atomic>
#include <cstdint>
#include <memory>

namespace fl {

class EngineDownload;

class EngineConnection {
  public:
    EngineConnection(EngineDownload& download, int32_t number);
    ~EngineConnection();
    EngineConnection(const EngineConnection&) = delete;
    EngineConnection& operator=(const EngineConnection&) = delete;

    // Thread body.
    void run();
    // Any thread: interrupts a transfer in progress so that it notices a stop at once.
    void wake();
    bool ended() const { return m_ended; }
    // Position reached in the current segment.
    int64_t position() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> m_impl;
    std::atomic<bool> m_ended{false};
};

}  // namespace fl
