#pragma once

// Carries the download engine's events to the GUI thread, which owns TaskList, the list rows
// and the buttons.
//
// onEngineEvent() runs on whatever thread the engine calls from:
// - FileExists and the events the window ignores are answered 0 at once, without the GUI.
//   FileExists is counted per download first: the engine then writes under the next numbered
//   name (numberedLocalFile), and the GUI thread asks fileNumber() which one it took.
// - SizeKnown, TaskEnded, WritingContinued and ConnectionFailed are queued for the GUI thread
//   and the engine thread waits until the GUI thread has applied them, so the task is still
//   found by the identity the engine gives (the engine keeps it valid until the callback
//   returns). The GUI thread applies them from its event loop, between two handlers, never in
//   the middle of one. Called on the GUI thread itself (a test double may do so), the event
//   is applied at once.
// - A GUI handler that runs long (the save at the end) may apply the waiting events itself
//   through settle() at a point of its choosing.
// - After close() every event is answered 0 at once and nothing is applied; the events that
//   were waiting are applied by close() itself.
//
// The applier may hand back an engine object to be released on the calling engine thread after
// the event is applied: releasing a download from inside its own callback is the one place
// where the engine allows it, and the GUI thread never waits on a callback that waits on it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "tasks/DownloadEngine.h"

class QThread;

namespace fl {

struct EngineEventRecord {
    int32_t event = 0;
    int32_t connection = 0;
    int32_t value3 = 0;
    int32_t value4 = 0;
    int32_t identity = 0;
};

class EngineEventRelay : public std::enable_shared_from_this<EngineEventRelay> {
  public:
    // Runs on the GUI thread. May move an engine object into `release` for the engine thread.
    using Applier = std::function<void(const EngineEventRecord& record, EngineTaskPtr& release)>;

    // Created on the GUI thread; that thread is the one events are applied on.
    static std::shared_ptr<EngineEventRelay> create(DownloadEngine& engine, Applier apply);

    // Any thread. Always 0.
    int32_t onEngineEvent(const EngineEventRecord& record);
    // GUI thread.
    void close();
    bool isClosed() const;
    // GUI thread: applies the waiting events, and while `awaited` holds keeps applying events
    // as they come, for at most `limit`.
    void settle(const std::function<bool()>& awaited, std::chrono::milliseconds limit);

    // GUI thread: how many times the download with this identity was told that its file's name
    // was taken, that is the k of the numbered name it writes; 0 for the name it was given.
    int32_t fileNumber(int32_t identity) const;
    // GUI thread: the download has ended or been stopped; its count is not needed any more.
    void forgetFileNumber(int32_t identity);

    // True for the events that change tasks, rows or buttons.
    static bool isHandled(int32_t event);

    EngineEventRelay(DownloadEngine& engine, Applier apply);

  private:
    struct Pending {
        EngineEventRecord record;
        EngineTaskPtr release;
        bool done = false;
    };

    void drain();                  // GUI thread
    void apply(Pending& pending);  // GUI thread
    void releaseOnThisThread(EngineTaskPtr task);

    DownloadEngine& m_engine;
    Applier m_apply;
    QThread* m_guiThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_applied;
    std::condition_variable m_queued;
    std::deque<std::shared_ptr<Pending>> m_queue;
    bool m_closed = false;
    std::map<int32_t, int32_t> m_fileNumbers;  // by download identity
};

}  // namespace fl
