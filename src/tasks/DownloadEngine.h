#pragma once

// The download engine as the program sees it. The real engine (engine) runs every
// active download on threads of its own; tests may put a double in its place.
//
// Threads: every operation below is called on the GUI thread. Events come back through
// EngineParams::eventCallback on engine threads:
// - each active download has a control thread that delivers its events one at a time, in the
//   order they were raised, TaskEnded last; several downloads' threads may call at once;
// - FileExists alone comes from the connection thread that wants to create the file; it waits
//   for the answer, so the answer must not wait for the GUI thread;
// - stopTask and destroyTask never wait for a control thread: the callback may block while it
//   hands an event to the GUI thread (and wait there until the GUI thread has applied it),
//   and the GUI thread may meanwhile stop or destroy the task. stopTask waits only for the
//   download's connections (at most stopWaitMs, in 20 ms steps); once it has returned, no
//   byte of that download reaches the file any more. Events raised before the stop may still
//   arrive after it, under the old identity, which no idle or resumed object answers;
// - the callback may call destroyTask (and release the engine object) from inside any event,
//   ConnectionFailed included, and may call the queries at any time;
// - destroying the engine joins every control thread, so it must not happen while a callback
//   is blocked waiting for the destroying thread.

#include <cstdint>
#include <memory>
#include <string>

#include "profile/AtomicFile.h"
#include "profile/LocalFiles.h"
#include "tasks/EngineParams.h"
#include "text/Text.h"

namespace fl {

// While a download runs, the engine keeps beside its file a control record: resume bytes (the
// same self-checking format stopTask gives) of what has reached the disk, written every few
// seconds and only after the data it describes has been synced; a resumed download writes the
// resume bytes it was given at once. A download that finishes or fails removes it, and so does
// one that writes the file afresh; a stop leaves it (still true of the file) until the caller
// has kept the stop's resume bytes, and one cut off by a crash or a kill leaves it: resumeTask
// with its bytes continues from there.
inline std::string controlRecordPath(const std::string& gbkLocalFile) {
    return gbkLocalFile + ".flctl";
}

// Removes the control record of a download's file, and the temporary files that a write of it
// cut off by a kill left beside it.
inline void removeControlRecord(const std::string& gbkLocalFile) {
    const std::string record = controlRecordPath(gbkLocalFile);
    deleteFile(record);
    AtomicFile::removeLeftovers(record);
}

// One engine download object: idle when created, active while the engine transfers.
// Destroying it has the effect of DownloadEngine::destroyTask.
class EngineTask {
  public:
    virtual ~EngineTask() = default;
};
using EngineTaskPtr = std::unique_ptr<EngineTask>;

// Why a download failed, as far as the engine can tell.
enum class FailureKind {
    None,       // no failure (yet), or the download was stopped
    NotVideo,   // the server answered with something else: a page, an image, a text, JSON
    Stream,     // the address names a segmented stream (an HLS playlist, a DASH manifest)
    HttpError,  // the server kept answering an error status
    Network,    // no answer: connect, TLS, time-outs, endless redirects
    LocalFile,  // the local file could not be created or written
    Other,      // the file changed on the server, ranges refused, size unknown or too large
};

struct EngineFailure {
    FailureKind kind = FailureKind::None;
    // A short GBK text naming what came instead or what went wrong, e.g. "网页", "HLS",
    // "HTTP 403"; empty for None.
    std::string text;
};

class DownloadEngine {
  public:
    virtual ~DownloadEngine() = default;

    // Once per process. A retry wait or retry count of 0 keeps the engine's defaults
    // (5000 ms before the first retry, doubling with each failure in a row up to 60 s; at most
    // 999 retries). Only passing faults are retried: a lasting one (an HTTP 404, an untrusted
    // certificate, a full disk) ends the download at once.
    virtual void setNetworkOptions(int32_t receiveBufferSize, int32_t retryWaitMs,
                                   int32_t retryCount) = 0;

    // A new idle engine object.
    virtual EngineTaskPtr createTask() = 0;

    // Starts a fresh download at once, writing params.localFile.
    virtual bool addTask(EngineTask& task, const EngineParams& params) = 0;
    // Continues from resume bytes into params.localFile. False, starting nothing, for empty or
    // damaged bytes or while a download of task is active.
    virtual bool resumeTask(EngineTask& task, const EngineParams& params,
                            const Bytes& resumeData) = 0;
    // Stops an active download and replaces resumeData with new resume bytes: true. False on an
    // idle object, resumeData unchanged.
    virtual bool stopTask(EngineTask& task, Bytes& resumeData) = 0;
    // Stops without resume bytes; harmless on an idle object. Safe from inside the task's own
    // event callback.
    virtual void destroyTask(EngineTask& task) = 0;

    // Bytes of the file the active download has so far; 0 when idle.
    virtual int32_t getDoneLength(EngineTask& task) = 0;
    // Bytes received since the previous getSpeed call for this object (the call resets the
    // count); 0 when idle.
    virtual int32_t getSpeed(EngineTask& task) = 0;
    // Identity of the active download (a positive number never repeated across runs), -1 idle.
    // Still answers during the TaskEnded call; idle once it returns. From the start of that
    // call getDoneLength and getSpeed answer 0 and stopTask false, so that a caller that sees
    // the call return never finds the ended download still running.
    virtual int32_t getObjectInfo(EngineTask& task) = 0;
    // Why the latest download of task failed: set before its ConnectionFailed event is raised,
    // so it answers during that call; kept while the object is idle; cleared by the next
    // successful addTask or resumeTask. None for a download that has not failed.
    virtual EngineFailure lastFailure(EngineTask& task) = 0;
};

}  // namespace fl
