#pragma once

// One active stream download: an HLS playlist or a DASH manifest made into one .mp4 at the
// download's file by fetchStream (src/streamfetch), on a control thread of its own. It starts
// where a file download found that its address names a stream (under that download's
// identity), or from stream resume bytes. Its events are those of any download: SizeKnown with
// the expected size (the manifest's byte sizes, or an estimate from the pieces so far) and
// again with the real size of the .mp4 once made, ConnectionFailed on a failure or a refusal
// (a live or protected stream), TaskEnded last with the bytes done.
//
// Threads: the control thread runs fetchStream and delivers every event; stop, abandon and
// the queries come from the caller's thread (the GUI thread) and never wait for the control
// thread while it is inside a callback. The track files (.v.part, .a.part beside the file) are
// written only by the control thread; its control record (controlRecordPath) holds stream
// resume bytes of what has been synced.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/ActiveDownload.h"
#include "engine/EngineDownload.h"
#include "engine/ResumeState.h"
#include "tasks/EngineParams.h"

namespace fl {

class StreamDownload : public ActiveDownload, public std::enable_shared_from_this<StreamDownload> {
  public:
    StreamDownload(const EngineSettings& settings, const EngineParams& params, int32_t identity,
                   std::shared_ptr<TaskSlot> slot, std::optional<StreamResumeState> resume);
    StreamDownload(const StreamDownload&) = delete;
    StreamDownload& operator=(const StreamDownload&) = delete;

    void start() override;
    // Waits at most waitMs for the fetch to return (it looks at the stop every 50 ms, a remux
    // at every packet). The resume bytes name every piece written: a piece the fetch writes
    // after them is cut off again by the resume.
    Bytes stop(int32_t waitMs) override;
    void abandon() override;
    int32_t identity() const override { return m_identity; }
    int32_t doneLength() const override;
    int32_t takeReceived() override;
    bool ending() const override { return m_ending; }
    bool finished() const override { return m_finished; }
    void join() override { m_control.join(); }
    int32_t stopWaitMs() const override { return m_params.stopWaitMs; }

  private:
    void run();
    // Fresh downloads: the file to make, numbered as a file download numbers its own when
    // FileExists is answered 0. Empty (a failure recorded) when none may be used.
    std::string chooseFile();
    // Control thread, inside fetchStream: each piece written.
    void onMarks(const std::vector<streamfetch::TrackMark>& marks);
    void onProgress(std::uint64_t fetched, std::optional<std::uint64_t> total);
    // Control thread: syncs the track files, then records the marks they hold.
    void writeControlRecord(const std::vector<streamfetch::TrackMark>& marks);
    StreamResumeState stateLocked() const;
    void deliver(int32_t event, int32_t connection, int64_t value3, int64_t value4);
    void fail(FailureKind kind, std::string text);

    const EngineSettings m_settings;
    const EngineParams m_params;
    const int32_t m_identity;
    const std::shared_ptr<TaskSlot> m_slot;
    const bool m_resumed;
    ControlThread m_control;

    mutable std::mutex m_mutex;  // guards what follows, up to the atomics
    std::condition_variable m_returnedCv;
    std::string m_file;
    std::vector<streamfetch::TrackMark> m_marks;
    bool m_returned = false;  // fetchStream has returned (or never ran)
    EngineFailure m_failure;

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_abandoned{false};
    std::atomic<bool> m_ending{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int64_t> m_done{0};
    std::atomic<int64_t> m_received{0};

    // Control thread only.
    std::uint64_t m_lastFetched = 0;
    std::optional<std::uint64_t> m_announced;
    std::chrono::steady_clock::time_point m_nextRecord{};
};

}  // namespace fl
