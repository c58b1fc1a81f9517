#pragma once

// One active download of an engine object: its control thread, its connections, the segment
// plan and the file. Created by CurlDownloadEngine for addTask and resumeTask; it lives until
// its control thread has delivered TaskEnded, also when the engine object is destroyed before.
//
// Threads:
// - the control thread starts connection 1, delivers every queued event in order and, once all
//   connections have ended, closes the file and delivers TaskEnded;
// - each connection runs on a thread of its own (EngineConnection) and only queues events,
//   except FileExists, which connection 1 delivers itself and waits for;
// - stop, abandon and the queries come from the caller's thread (the GUI thread) and never
//   wait for the control thread, which may be blocked inside a callback.
// No lock is held while an event callback runs.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "engine/ActiveDownload.h"
#include "engine/AnswerVerdict.h"
#include "engine/ResumeState.h"
#include "engine/SegmentPlan.h"
#include "profile/UniqueFd.h"
#include "tasks/DownloadEngine.h"
#include "tasks/EngineParams.h"
#include "text/Text.h"

namespace fl {

struct EngineSettings {
    int32_t receiveBufferSize = 20480;
    // The first wait between attempts of a connection; it doubles with every failure in a row
    // up to maxRetryWaitMs (also the longest Retry-After honoured).
    int32_t retryWaitMs = 5000;
    int32_t maxRetryWaitMs = 60000;
    int32_t retryCount = 999;
    // A connection that receives less than lowSpeedBytesPerSecond on average over
    // lowSpeedWindow is given up and tried again (a stalled or trickling server).
    int32_t lowSpeedBytesPerSecond = 1024;
    std::chrono::milliseconds lowSpeedWindow{60000};
    // Times a connection that finished its segment may split another one's: a split ends the
    // other's request early, and a connection whose request ended early is opened anew for its
    // next one.
    int32_t maxSteals = 4;
    // How often a running download rewrites its control record (controlRecordPath).
    std::chrono::milliseconds controlRecordInterval{5000};
};

class EngineConnection;

enum class WriteVerdict { Written, SegmentDone, Stopped, Failed };

class EngineDownload : public ActiveDownload, public std::enable_shared_from_this<EngineDownload> {
  public:
    // adopt: where the download goes on when its address turns out to name a stream (an HLS
    // playlist or a DASH manifest); empty: such an address fails as FailureKind::Stream.
    EngineDownload(const EngineSettings& settings, const EngineParams& params, int32_t identity,
                   std::shared_ptr<TaskSlot> slot, std::optional<ResumeState> resume,
                   AdoptDownload adopt = {});
    ~EngineDownload() override;  // where EngineConnection is complete
    EngineDownload(const EngineDownload&) = delete;
    EngineDownload& operator=(const EngineDownload&) = delete;

    void start() override;

    // Caller's thread. Stops, waits for the connections at most waitMs in 20 ms steps and
    // returns the resume bytes. The control record stays until the file is written again.
    Bytes stop(int32_t waitMs) override;
    // Caller's thread. Stops without resume bytes and without waiting. The control record
    // stays, as after a crash: the engine goes only when the program ends.
    void abandon() override;
    int32_t identity() const override { return m_identity; }
    // Both answer 0 once TaskEnded is being delivered: the object counts as idle for them from
    // then on, because the callback's return on the GUI thread cannot wait for this thread to
    // let go of the slot.
    int32_t doneLength() const override;
    int32_t takeReceived() override;
    // TaskEnded is being (or has been) delivered: nothing of this download changes any more.
    bool ending() const override { return m_ending; }
    bool finished() const override { return m_finished; }
    void join() override { m_control.join(); }
    int32_t stopWaitMs() const override { return m_params.stopWaitMs; }

    // Connection threads.
    const EngineParams& params() const { return m_params; }
    // What an answer is judged against (judgeAnswer). Only connection 1 runs while the phase
    // is Probe or ResumeCheck, and nothing of it changes while Running, so it still holds when
    // that connection's verdict is applied.
    DownloadKnowledge knowledge() const;
    // Why the download fails; the first reason given stays. It reaches the engine object
    // (TaskSlot::lastFailure) before the ConnectionFailed event that it explains is raised.
    void fail(FailureKind kind, std::string text);
    // The download has fallen back to one connection and this one is to end (without a
    // failure of its own).
    bool dismissed(int32_t connection) const {
        const int32_t sole = m_sole;
        return sole != 0 && connection != sole;
    }
    // The accepted first answer did not tell the size: the body is fetched whole on one
    // connection, from byte 0 on every attempt.
    bool lengthUnknown() const;
    // The body of unknown length has ended: its size is the bytes written. Announces it and
    // completes the segment; false when it is larger than the events can report.
    bool finishUnknownLength(int32_t connection, int& segment);
    const EngineSettings& settings() const { return m_settings; }
    bool halted() const { return m_stopRequested || m_failed || m_streamFound; }
    void post(int32_t event, int32_t connection, int64_t value3, int64_t value4);
    // Sleeps until the time point; false when the download was halted (or connection
    // dismissed) meanwhile.
    bool sleepUntil(std::chrono::steady_clock::time_point until, int32_t connection = 0);
    // The next request of connection, which holds segment (-1 none); false: nothing left.
    bool nextRequest(int32_t connection, int& segment, TransferRequest& request);
    // Acts on the verdict on an answer: records a failure, starts a resumed download over, or
    // takes an accepted answer (in a probe: announces the size, creates the file and gives the
    // connection its segment). Returns the verdict as acted on: an accepted probe whose file
    // cannot be created fails.
    AnswerVerdict onAnswer(int32_t connection, int& segment, AnswerVerdict verdict);
    // Writes the bytes reserved next in the segment; consumed tells how many reached the file.
    WriteVerdict write(int segment, const char* data, size_t length, size_t& consumed);
    int64_t segmentPosition(int segment) const;
    // Reserves up to length bytes of the segment for the bytes the caller is about to write;
    // returns how many.
    int64_t reserve(int segment, int64_t length);
    void countReceived(int64_t bytes) { m_received += bytes; }
    bool segmentComplete(int segment) const;
    void connectionEnded(int32_t connection, bool failed, int64_t position);

  private:
    using Phase = DownloadPhase;
    struct Event {
        int32_t event, connection;
        int64_t value3, value4;
    };

    void controlLoop();
    // Control thread: syncs the file, then records what reached it (controlRecordPath).
    void writeControlRecord();
    ResumeState resumeStateLocked() const;
    void deliver(const Event& event);
    void spawnLocked(int32_t connection);
    void spawnHelpersLocked(int32_t count);
    // 0, or the errno of the failed open.
    int openFreshFile(int64_t total, bool mayExist);
    int acceptProbe(int32_t connection, int& segment, const AnswerVerdict& verdict);
    void continueResume();
    void startOver();
    // Does nothing on a connection that another one's fall-back dismissed.
    void fallBackToOneConnection(int32_t connection, AnswerReason reason);
    void wakeAll();
    void failLocked(FailureKind kind, std::string text);
    // Control thread, once every connection has ended after the first answer named a stream:
    // a stream download takes the engine object's place under this download's identity and
    // delivers the rest of its events. False when the download was stopped or abandoned
    // meanwhile (it then ends as stopped).
    bool handToStream();

    const EngineSettings m_settings;
    const EngineParams m_params;
    const int32_t m_identity;
    const std::shared_ptr<TaskSlot> m_slot;
    const AdoptDownload m_adopt;
    ControlThread m_control;

    // Guards everything below that is not atomic. Taken before m_slot->mutex, never after.
    mutable std::mutex m_mutex;
    std::condition_variable m_controlCv;
    std::condition_variable m_sleepCv;
    std::deque<Event> m_events;
    std::vector<std::unique_ptr<EngineConnection>> m_connections;
    std::vector<std::thread> m_threads;
    std::vector<bool> m_overrun;  // by connection number - 1: reported failed at a stop
    int m_live = 0;               // connection threads not yet ended
    int m_steals = 0;
    int m_rangeRestarts = 0;
    bool m_lengthUnknown = false;
    Phase m_phase = Phase::Probe;
    SegmentPlan m_plan;
    bool m_truncateOnOpen = false;  // the file is ours but its content is not to be kept
    bool m_restarted = false;
    std::string m_file;
    std::string m_etag;
    std::string m_lastModified;
    int64_t m_extent = 0;
    int32_t m_connectionCount = 1;
    UniqueFd m_fd;
    EngineFailure m_failure;

    // Writers hold it shared; stop and abandon take it exclusively, so that once they
    // return no byte reaches the file any more.
    std::shared_mutex m_writeGate;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_ending{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int64_t> m_done{0};
    std::atomic<int64_t> m_received{0};
    std::optional<int64_t> m_doneAtStop;
    std::atomic<bool> m_abandoned{false};
    // The first answer is an HLS playlist or a DASH manifest: the connections end, and the
    // control thread hands the work to a stream download.
    std::atomic<bool> m_streamFound{false};
    // Non-zero once the download fell back to that connection alone.
    std::atomic<int32_t> m_sole{0};
    // Control thread: the done length the control record on disk describes.
    int64_t m_recordedDone = -1;
};

}  // namespace fl
