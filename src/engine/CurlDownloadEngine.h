#pragma once

// The download engine of the program, on libcurl: segmented HTTP(S) downloads over several
// connections with work stealing, resume bytes with a checksum, FTP through libcurl.
// Threading contract: see DownloadEngine.h and EngineDownload.h.

#include <chrono>
#include <memory>
#include <string>

#include "tasks/DownloadEngine.h"

namespace fl {

class CurlDownloadEngine : public DownloadEngine {
  public:
    // identityFile: where the last download identity handed out is kept (see
    // IdentitySource.h); empty for the per-user default.
    explicit CurlDownloadEngine(std::string identityFile = {});
    // Stops every download still running and joins its threads. Must not run while an event
    // callback of this engine is blocked waiting for the calling thread.
    ~CurlDownloadEngine() override;
    CurlDownloadEngine(const CurlDownloadEngine&) = delete;
    CurlDownloadEngine& operator=(const CurlDownloadEngine&) = delete;

    void setNetworkOptions(int32_t receiveBufferSize, int32_t retryWaitMs,
                           int32_t retryCount) override;
    EngineTaskPtr createTask() override;
    bool addTask(EngineTask& task, const EngineParams& params) override;
    bool resumeTask(EngineTask& task, const EngineParams& params, const Bytes& resumeData) override;
    bool stopTask(EngineTask& task, Bytes& resumeData) override;
    void destroyTask(EngineTask& task) override;
    int32_t getDoneLength(EngineTask& task) override;
    int32_t getSpeed(EngineTask& task) override;
    int32_t getObjectInfo(EngineTask& task) override;
    EngineFailure lastFailure(EngineTask& task) override;

    // How often a running download rewrites its control record (5 s unless tests change it);
    // for downloads started afterwards.
    void setControlRecordInterval(std::chrono::milliseconds interval);
    // The longest wait between two attempts of a connection (60 s), and the low-speed limit: a
    // connection receiving under bytesPerSecond on average over window (1024 over 60 s) is
    // tried again. For downloads started afterwards; tests shorten them.
    void setWaitLimits(std::chrono::milliseconds maxRetryWait, int32_t lowSpeedBytesPerSecond,
                       std::chrono::milliseconds lowSpeedWindow);

    struct Impl;

  private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace fl
