#pragma once

// What the engine object holds while it transfers: a file download (EngineDownload) or a
// stream download (StreamDownload), which goes on where a file download found that its address
// names an HLS playlist or a DASH manifest. The engine calls these from the caller's thread
// (the GUI thread); each download delivers its events on a control thread of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "tasks/DownloadEngine.h"
#include "text/Text.h"

namespace fl {

class ActiveDownload {
  public:
    virtual ~ActiveDownload() = default;

    // Starts the control thread.
    virtual void start() = 0;
    // Stops, waits at most waitMs and returns the resume bytes. The control record stays
    // until the file is written again.
    virtual Bytes stop(int32_t waitMs) = 0;
    // Stops without resume bytes and without waiting; the control record stays, as after a
    // crash.
    virtual void abandon() = 0;
    virtual int32_t identity() const = 0;
    // Both answer 0 once TaskEnded is being delivered (see DownloadEngine::getObjectInfo).
    virtual int32_t doneLength() const = 0;
    virtual int32_t takeReceived() = 0;
    // TaskEnded is being (or has been) delivered: nothing of this download changes any more.
    virtual bool ending() const = 0;
    // The control thread has done everything; join() returns at once.
    virtual bool finished() const = 0;
    virtual void join() = 0;
    virtual int32_t stopWaitMs() const = 0;
};

// The link between an engine object and its active download, shared by both so that either
// may go first.
struct TaskSlot {
    std::mutex mutex;
    std::shared_ptr<ActiveDownload> active;
    EngineFailure lastFailure;  // of the latest download; reset when another one starts
};

// Takes a download that another one hands its work to into the engine's care and starts it;
// false (nothing started) once the engine is being destroyed. Called on the handing
// download's control thread.
using AdoptDownload = std::function<bool(const std::shared_ptr<ActiveDownload>&)>;

}  // namespace fl
