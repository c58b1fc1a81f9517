#pragma once

// What the engine object holds while it transfers: a file download (EngineDownload) or a
// stream download (StreamDownload), which goes on where a file download found that its address
// names an HLS playlist or a DASH manifest. The engine calls these from the caller's thread
// (the GUI thread); each download delivers its events on a control thread of its own.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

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

// What the queries answer for a byte count of a download: 0 once its end is being delivered,
// otherwise the count within what an event or a query can carry.
inline int32_t answeredBytes(int64_t bytes, bool ending) {
    if (ending) return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, std::numeric_limits<int32_t>::max()));
}

// A download's control thread, joined by whoever lets go of it last; the control thread itself
// may be that one (a callback releases the engine object), and then it is detached.
class ControlThread {
  public:
    ControlThread() = default;
    ControlThread(const ControlThread&) = delete;
    ControlThread& operator=(const ControlThread&) = delete;
    ~ControlThread() {
        if (!m_thread.joinable()) return;
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
        } else {
            m_thread.join();
        }
    }
    template <typename Body>
    void start(Body&& body) {
        m_thread = std::thread(std::forward<Body>(body));
    }
    // Waits for the thread unless called on it.
    void join() {
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
            m_thread.join();
        }
    }

  private:
    std::thread m_thread;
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
