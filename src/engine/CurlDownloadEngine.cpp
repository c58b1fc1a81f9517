#include "engine/CurlDownloadEngine.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "engine/EngineDownload.h"
#include "engine/IdentitySource.h"
#include "engine/StreamDownload.h"
#include "libcurl/CurlHandles.h"

namespace fl {
namespace {

// An engine object: only the slot it shares with its active download. Destroying it
// abandons that download, which winds down on its own threads.
class CurlEngineTask : public EngineTask {
  public:
    CurlEngineTask() : m_slot(std::make_shared<TaskSlot>()) {}
    ~CurlEngineTask() override { abandonActive(); }
    const std::shared_ptr<TaskSlot>& slot() const { return m_slot; }

    std::shared_ptr<ActiveDownload> active() const {
        std::lock_guard lock(m_slot->mutex);
        return m_slot->active;
    }
    void abandonActive() {
        std::shared_ptr<ActiveDownload> download;
        {
            std::lock_guard lock(m_slot->mutex);
            download.swap(m_slot->active);
        }
        if (download) download->abandon();
    }

  private:
    std::shared_ptr<TaskSlot> m_slot;
};

CurlEngineTask* asCurlTask(EngineTask& task) { return dynamic_cast<CurlEngineTask*>(&task); }

bool supportedAddress(const std::string& url) {
    const std::string scheme = asciiLower(url.substr(0, url.find("://") + 3));
    return scheme == "http://" || scheme == "https://" || scheme == "ftp://";
}

// Bits 8-15 of mode name the operation; only a download (0x10, or nothing, which the engine
// turns into a download) is served.
bool isDownloadMode(int32_t mode) {
    const int32_t operation = (mode >> 8) & 0xFF;
    return operation == 0 || operation == (kModeDownload >> 8);
}

}  // namespace

struct CurlDownloadEngine::Impl {
    explicit Impl(std::string identityFile) : identities(std::move(identityFile)) {}

    std::mutex mutex;  // guards settings, downloads and closing
    EngineSettings settings;
    IdentitySource identities;
    std::vector<std::shared_ptr<ActiveDownload>> downloads;
    bool closing = false;  // the engine is being destroyed: no download is taken in any more

    // A file download of params, or (stream set) a stream download resumed from it.
    bool launch(CurlEngineTask& task, const EngineParams& params, std::optional<ResumeState> resume,
                std::optional<StreamResumeState> stream = std::nullopt);
    // A file download's control thread hands its address to a stream download.
    bool adopt(const std::shared_ptr<ActiveDownload>& download);
    void reapFinished();
};

CurlDownloadEngine::CurlDownloadEngine(std::string identityFile)
    : m_impl(std::make_unique<Impl>(std::move(identityFile))) {
    ensureCurlReady();
}

CurlDownloadEngine::~CurlDownloadEngine() {
    std::vector<std::shared_ptr<ActiveDownload>> downloads;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->closing = true;
        downloads.swap(m_impl->downloads);
    }
    for (auto& download : downloads) download->abandon();
    for (auto& download : downloads) download->join();
}

void CurlDownloadEngine::setNetworkOptions(int32_t receiveBufferSize, int32_t retryWaitMs,
                                           int32_t retryCount) {
    std::lock_guard lock(m_impl->mutex);
    if (receiveBufferSize > 0) m_impl->settings.receiveBufferSize = receiveBufferSize;
    m_impl->settings.retryWaitMs = retryWaitMs > 0 ? retryWaitMs : 5000;
    m_impl->settings.retryCount = retryCount > 0 ? retryCount : 999;
}

void CurlDownloadEngine::setControlRecordInterval(std::chrono::milliseconds interval) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->settings.controlRecordInterval = std::max(interval, std::chrono::milliseconds(1));
}

void CurlDownloadEngine::setWaitLimits(std::chrono::milliseconds maxRetryWait,
                                       int32_t lowSpeedBytesPerSecond,
                                       std::chrono::milliseconds lowSpeedWindow) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->settings.maxRetryWaitMs =
        static_cast<int32_t>(std::clamp<int64_t>(maxRetryWait.count(), 1, 3600 * 1000));
    m_impl->settings.lowSpeedBytesPerSecond = std::max(lowSpeedBytesPerSecond, 0);
    m_impl->settings.lowSpeedWindow = std::max(lowSpeedWindow, std::chrono::milliseconds(1));
}

EngineTaskPtr CurlDownloadEngine::createTask() { return std::make_unique<CurlEngineTask>(); }

bool CurlDownloadEngine::Impl::adopt(const std::shared_ptr<ActiveDownload>& download) {
    std::lock_guard lock(mutex);
    if (closing) return false;
    downloads.push_back(download);
    // Started under the lock, so that the destructor, which takes the list under it, joins
    // a download that runs.
    download->start();
    return true;
}

void CurlDownloadEngine::Impl::reapFinished() {
    std::vector<std::shared_ptr<ActiveDownload>> done;
    {
        std::lock_guard lock(mutex);
        auto it = std::partition(downloads.begin(), downloads.end(),
                                 [](const auto& d) { return !d->finished(); });
        done.assign(std::make_move_iterator(it), std::make_move_iterator(downloads.end()));
        downloads.erase(it, downloads.end());
    }
    for (auto& download : done) download->join();
}

bool CurlDownloadEngine::Impl::launch(CurlEngineTask& task, const EngineParams& params,
                                      std::optional<ResumeState> resume,
                                      std::optional<StreamResumeState> stream) {
    if (!isDownloadMode(params.mode) || !supportedAddress(params.sourceUrl) ||
        params.localFile.empty()) {
        return false;
    }
    reapFinished();
    EngineParams forced = params;
    forced.mode |= kModeDownload;
    EngineSettings current;
    {
        std::lock_guard lock(mutex);
        current = settings;
    }
    std::shared_ptr<ActiveDownload> download;
    {
        std::lock_guard slotLock(task.slot()->mutex);
        // A download whose end is being delivered no longer counts as active; its control
        // thread lets go of the slot only if the slot still holds it.
        if (task.slot()->active && !task.slot()->active->ending()) return false;
        if (stream) {
            download = std::make_shared<StreamDownload>(current, forced, identities.next(),
                                                        task.slot(), std::move(stream));
        } else {
            download = std::make_shared<EngineDownload>(
                current, forced, identities.next(), task.slot(), std::move(resume),
                [this](const std::shared_ptr<ActiveDownload>& next) { return adopt(next); });
        }
        task.slot()->active = download;
        task.slot()->lastFailure = EngineFailure{};
    }
    {
        std::lock_guard lock(mutex);
        downloads.push_back(download);
    }
    download->start();
    return true;
}

bool CurlDownloadEngine::addTask(EngineTask& task, const EngineParams& params) {
    CurlEngineTask* curlTask = asCurlTask(task);
    return curlTask && m_impl->launch(*curlTask, params, std::nullopt);
}

bool CurlDownloadEngine::resumeTask(EngineTask& task, const EngineParams& params,
                                    const Bytes& resumeData) {
    CurlEngineTask* curlTask = asCurlTask(task);
    if (!curlTask || resumeData.empty()) return false;
    if (std::optional<StreamResumeState> stream = decodeStreamResumeState(resumeData)) {
        EngineParams effective = params;
        // The manifest the stream's pieces were planned from.
        effective.sourceUrl = stream->url;
        if (!effective.referer) effective.referer = stream->referer;
        if (!effective.cookie) effective.cookie = stream->cookie;
        if (!effective.userAgent) effective.userAgent = stream->userAgent;
        return m_impl->launch(*curlTask, effective, std::nullopt, std::move(stream));
    }
    std::optional<ResumeState> state = decodeResumeState(resumeData);
    if (!state) return false;
    EngineParams effective = params;
    if (effective.sourceUrl.empty()) effective.sourceUrl = state->url;
    // A task restored from the task-list file has no headers of its own: it goes on with the
    // ones its download started with.
    if (!effective.referer) effective.referer = state->referer;
    if (!effective.cookie) effective.cookie = state->cookie;
    if (!effective.userAgent) effective.userAgent = state->userAgent;
    return m_impl->launch(*curlTask, effective, std::move(state));
}

bool CurlDownloadEngine::stopTask(EngineTask& task, Bytes& resumeData) {
    CurlEngineTask* curlTask = asCurlTask(task);
    if (!curlTask) return false;
    std::shared_ptr<ActiveDownload> download = curlTask->active();
    // An ended download has nothing left to stop; its resume bytes would describe a finished
    // or failed transfer as one to continue.
    if (!download || download->ending()) return false;
    Bytes bytes = download->stop(download->stopWaitMs());
    for (;;) {
        std::shared_ptr<ActiveDownload> next;
        {
            std::lock_guard lock(curlTask->slot()->mutex);
            if (curlTask->slot()->active == download) curlTask->slot()->active.reset();
            next = curlTask->slot()->active;
        }
        // The stopped download had just handed its address to a stream download, which is
        // what runs now: that one is stopped instead, and its bytes are the ones to keep.
        if (!next || next->ending()) break;
        download = std::move(next);
        bytes = download->stop(download->stopWaitMs());
    }
    resumeData = std::move(bytes);
    return true;
}

void CurlDownloadEngine::destroyTask(EngineTask& task) {
    if (CurlEngineTask* curlTask = asCurlTask(task)) curlTask->abandonActive();
}

int32_t CurlDownloadEngine::getDoneLength(EngineTask& task) {
    CurlEngineTask* curlTask = asCurlTask(task);
    auto download = curlTask ? curlTask->active() : nullptr;
    return download ? download->doneLength() : 0;
}

int32_t CurlDownloadEngine::getSpeed(EngineTask& task) {
    CurlEngineTask* curlTask = asCurlTask(task);
    auto download = curlTask ? curlTask->active() : nullptr;
    return download ? download->takeReceived() : 0;
}

EngineFailure CurlDownloadEngine::lastFailure(EngineTask& task) {
    CurlEngineTask* curlTask = asCurlTask(task);
    if (!curlTask) return {};
    std::lock_guard lock(curlTask->slot()->mutex);
    return curlTask->slot()->lastFailure;
}

int32_t CurlDownloadEngine::getObjectInfo(EngineTask& task) {
    CurlEngineTask* curlTask = asCurlTask(task);
    auto download = curlTask ? curlTask->active() : nullptr;
    return download ? download->identity() : -1;
}

}  // namespace fl
