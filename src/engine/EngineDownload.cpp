#include "engine/EngineDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/EngineConnection.h"
#include "engine/StreamDownload.h"
#include "profile/LocalFiles.h"
#include "text/GbkLiteral.h"

namespace fl {

EngineDownload::EngineDownload(const EngineSettings& settings, const EngineParams& params,
                               int32_t identity, std::shared_ptr<TaskSlot> slot,
                               std::optional<ResumeState> resume, AdoptDownload adopt)
    : m_settings(settings),
      m_params(params),
      m_identity(identity),
      m_slot(std::move(slot)),
      m_adopt(std::move(adopt)),
      m_file(params.localFile),
      m_connectionCount(std::clamp(params.connectionCount, 1, 64)) {
    if (resume) {
        m_connectionCount = resume->connectionCount;
        if (!resume->file.empty()) m_file = resume->file;
        m_etag = resume->etag;
        m_lastModified = resume->lastModified;
        if (resume->totalSize < 0) {
            m_truncateOnOpen = true;  // stopped before the size was known: start afresh
        } else {
            m_phase = Phase::ResumeCheck;
            m_plan.setPending(resume->totalSize, resume->pending);
            m_extent = resume->extent;
            m_done = resume->totalSize - m_plan.remaining();
        }
    }
}

EngineDownload::~EngineDownload() = default;

void EngineDownload::start() {
    std::lock_guard lock(m_mutex);
    if (m_phase == Phase::ResumeCheck) {
        // The bytes on disk must still be the ones the resume bytes describe; a file that is
        // missing or shorter was replaced, and its segments are fetched again from the start.
        // A missing file is not created here: should the server now send something else
        // than the video, no file is left behind for it.
        m_fd.reset(::open(osPath(m_file).c_str(), O_RDWR | O_CLOEXEC));
        const bool missing = !m_fd && errno == ENOENT;
        struct stat info {};
        if (missing || (m_fd && (::fstat(m_fd.get(), &info) != 0 || info.st_size < m_extent))) {
            m_phase = Phase::Probe;
            m_truncateOnOpen = true;
            m_done = 0;
            m_fd.reset();
        }
    }
    m_connections.resize(static_cast<size_t>(m_connectionCount));
    m_overrun.assign(static_cast<size_t>(m_connectionCount), false);
    m_control.start([self = shared_from_this()] { self->controlLoop(); });
}

void EngineDownload::spawnLocked(int32_t connection) {
    auto& slot = m_connections[static_cast<size_t>(connection - 1)];
    slot = std::make_unique<EngineConnection>(*this, connection);
    ++m_live;
    m_threads.emplace_back([conn = slot.get()] { conn->run(); });
}

void EngineDownload::spawnHelpersLocked(int32_t count) {
    for (int32_t c = 2; c <= m_connectionCount && count > 0; ++c, --count) spawnLocked(c);
}

void EngineDownload::controlLoop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_phase == Phase::ResumeCheck && !m_fd) {
            // The file cannot be opened: connection 1 reports it.
            m_phase = Phase::Running;
            m_failed = true;
            failLocked(FailureKind::LocalFile, "无法打开文件"_gbk);
            m_events.push_back(Event{ConnectionFailed, 1, 0, 0});
        } else {
            spawnLocked(1);
        }
    }
    // A resumed download's file holds what its resume bytes describe: they are its record from
    // the start, so a crash before the first interval goes back no further than the stop it
    // continues (the program lets go of those bytes once the download runs).
    writeControlRecord();
    auto nextRecord = std::chrono::steady_clock::now() + m_settings.controlRecordInterval;
    for (;;) {
        std::deque<Event> batch;
        bool due = false;
        {
            std::unique_lock lock(m_mutex);
            due = !m_controlCv.wait_until(lock, nextRecord,
                                          [this] { return !m_events.empty() || m_live == 0; });
            if (!due && m_events.empty()) break;
            batch.swap(m_events);
        }
        for (const Event& event : batch) deliver(event);
        if (due || std::chrono::steady_clock::now() >= nextRecord) {
            writeControlRecord();
            nextRecord = std::chrono::steady_clock::now() + m_settings.controlRecordInterval;
        }
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
    }
    for (auto& thread : threads) thread.join();

    // The address named a stream: nothing was written, no event ends this download, and the
    // stream download delivers the rest under its identity.
    if (m_streamFound && handToStream()) {
        m_finished = true;
        return;
    }

    int64_t ended;
    bool incomplete = false;
    {
        std::lock_guard lock(m_mutex);
        m_fd.reset();
        if (m_stopRequested) {
            ended = m_doneAtStop.value_or(m_done.load());
        } else if (m_failed || m_phase != Phase::Running || !m_plan.complete()) {
            incomplete = !m_failed;
            ended = m_done;
        } else {
            ended = m_plan.total();
        }
    }
    // A finished file needs no record and a failure starts over. A stop leaves it: it is still
    // true of the file, and the caller keeps the stop's resume bytes only some time after the
    // stop (a kill in between would otherwise lose the whole file); the next download of the
    // file replaces it. An abandoned download (the engine goes with the program) keeps it, as
    // a crash would.
    if (!m_abandoned && !m_stopRequested) {
        std::string file;
        {
            std::lock_guard lock(m_mutex);
            file = m_file;
        }
        removeControlRecord(file);
    }
    // Every connection ended without error yet bytes are missing (say all were refused
    // their ranges): a download that cannot finish is reported like a failed connection.
    if (incomplete) {
        fail(FailureKind::Other, "服务器未送完文件"_gbk);
        deliver(Event{ConnectionFailed, 0, m_done, 0});
    }
    m_ending = true;
    deliver(Event{TaskEnded, 0, ended, 0});
    {
        std::lock_guard lock(m_slot->mutex);
        if (m_slot->active.get() == this) m_slot->active.reset();
    }
    m_finished = true;
}

bool EngineDownload::handToStream() {
    if (m_stopRequested || m_abandoned) return false;
    auto stream =
        std::make_shared<StreamDownload>(m_settings, m_params, m_identity, m_slot, std::nullopt);
    {
        std::lock_guard slotLock(m_slot->mutex);
        // A stop or a destroy that took the slot first wins; one that comes later finds the
        // stream download in the slot (the engine's stopTask looks again after its stop).
        if (m_slot->active.get() != this || m_stopRequested || m_abandoned) return false;
        m_slot->active = stream;
    }
    // Refused only while the engine is being destroyed: the slot's download then never runs,
    // and the engine object's end abandons it like any other.
    m_adopt(stream);
    return true;
}

void EngineDownload::deliver(const Event& event) {
    if (!m_params.eventCallback) return;
    m_params.eventCallback(event.event, event.connection, static_cast<int32_t>(event.value3),
                           static_cast<int32_t>(event.value4), m_identity);
}

void EngineDownload::post(int32_t event, int32_t connection, int64_t value3, int64_t value4) {
    std::lock_guard lock(m_mutex);
    if (connection > 0 && m_overrun[static_cast<size_t>(connection - 1)]) return;
    // Data chunks of one connection are summed so a fast transfer cannot flood the queue.
    if (event == DataReceived && !m_events.empty() && m_events.back().event == DataReceived &&
        m_events.back().connection == connection && m_events.back().value3 < kMaxFileSize / 2) {
        m_events.back().value3 += value3;
        return;
    }
    m_events.push_back(Event{event, connection, value3, value4});
    m_controlCv.notify_one();
}

bool EngineDownload::sleepUntil(std::chrono::steady_clock::time_point until, int32_t connection) {
    std::unique_lock lock(m_mutex);
    return !m_sleepCv.wait_until(lock, until, [&] { return halted() || dismissed(connection); });
}

void EngineDownload::wakeAll() {
    std::lock_guard lock(m_mutex);
    for (auto& connection : m_connections) {
        if (connection) connection->wake();
    }
    m_sleepCv.notify_all();
}

Bytes EngineDownload::stop(int32_t waitMs) {
    m_stopRequested = true;
    wakeAll();
    for (int32_t waited = 0; waited < std::max(waitMs, 0); waited += 20) {
        {
            std::lock_guard lock(m_mutex);
            if (m_live == 0) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::unique_lock gate(m_writeGate);
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < m_connections.size(); ++i) {
        if (m_connections[i] && !m_connections[i]->ended() && !m_overrun[i]) {
            m_events.push_back(Event{ConnectionFailed, static_cast<int32_t>(i + 1),
                                     m_connections[i]->position(), 0});
            m_overrun[i] = true;
        }
    }
    m_controlCv.notify_one();
    m_doneAtStop = m_done.load();
    return encodeResumeState(resumeStateLocked());
}

ResumeState EngineDownload::resumeStateLocked() const {
    ResumeState state;
    state.url = m_params.sourceUrl;
    state.file = m_file;
    state.connectionCount = m_connectionCount;
    state.etag = m_etag;
    state.lastModified = m_lastModified;
    state.referer = m_params.referer;
    state.cookie = m_params.cookie;
    state.userAgent = m_params.userAgent;
    if (m_phase == Phase::Probe || m_lengthUnknown) {
        state.totalSize = -1;
    } else {
        state.totalSize = m_plan.total();
        state.extent = m_extent;
        state.pending = m_plan.pending();
    }
    return state;
}

void EngineDownload::writeControlRecord() {
    Bytes record;
    std::string file;
    UniqueFd fd;
    {
        std::lock_guard lock(m_mutex);
        // Before the size is known there is nothing a resume could keep; a resume being checked
        // keeps what it was given.
        const bool sized = m_phase == Phase::Running || m_phase == Phase::ResumeCheck;
        if (halted() || !sized || m_lengthUnknown || !m_fd || m_done == m_recordedDone) return;
        // Only writes that have completed count (a segment's flushed position moves after
        // its write), so syncing the file afterwards puts every byte recorded on the disk.
        record = encodeResumeState(resumeStateLocked());
        file = m_file;
        fd.reset(::dup(m_fd.get()));
        m_recordedDone = m_done;
    }
    if (!fd) return;
    const bool synced = ::fdatasync(fd.get()) == 0;
    fd.reset();
    if (synced) replaceFileAtomically(controlRecordPath(file), record);
}

void EngineDownload::fail(FailureKind kind, std::string text) {
    std::lock_guard lock(m_mutex);
    failLocked(kind, std::move(text));
}

void EngineDownload::failLocked(FailureKind kind, std::string text) {
    if (m_failure.kind != FailureKind::None) return;
    m_failure = EngineFailure{kind, std::move(text)};
    std::lock_guard slotLock(m_slot->mutex);
    // A stopped or abandoned download no longer speaks for the engine object.
    if (m_slot->active.get() == this) m_slot->lastFailure = m_failure;
}

void EngineDownload::abandon() {
    m_abandoned = true;
    m_stopRequested = true;
    wakeAll();
    std::unique_lock gate(m_writeGate);
}

int32_t EngineDownload::doneLength() const { return answeredBytes(m_done.load(), m_ending); }

int32_t EngineDownload::takeReceived() { return answeredBytes(m_received.exchange(0), m_ending); }

bool EngineDownload::nextRequest(int32_t connection, int& segment, TransferRequest& request) {
    std::lock_guard lock(m_mutex);
    if (halted() || dismissed(connection)) return false;
    if (m_phase == Phase::Running && m_lengthUnknown) {
        // A body of unknown length cannot be continued: it is asked for again as a new
        // first answer, which may now tell the size.
        m_phase = Phase::Probe;
        m_truncateOnOpen = true;
        m_lengthUnknown = false;
        m_done = 0;
    }
    if (m_phase == Phase::Probe) {
        segment = -1;
        request = TransferRequest{0, -1};
        return true;
    }
    if (segment >= 0 && m_plan.at(segment).flushed < m_plan.at(segment).end) {
        Segment& s = m_plan.at(segment);
        s.pos = s.flushed;  // a new attempt fetches whatever did not reach the file
        request = TransferRequest{s.flushed, s.end - 1};
        return true;
    }
    if (m_phase == Phase::ResumeCheck && connection != 1) return false;
    const bool first = segment < 0;
    if (segment >= 0) m_plan.release(segment);
    bool stolen = false;
    segment = m_plan.take(connection, stolen, m_steals < m_settings.maxSteals);
    if (segment < 0) return false;
    m_steals += stolen ? 1 : 0;
    const Segment& s = m_plan.at(segment);
    m_events.push_back(Event{first ? WritingStarted : WritingContinued, connection, s.pos, s.end});
    m_controlCv.notify_one();
    request = TransferRequest{s.pos, s.end - 1};
    return true;
}

DownloadKnowledge EngineDownload::knowledge() const {
    std::lock_guard lock(m_mutex);
    DownloadKnowledge known;
    known.phase = m_phase;
    known.total = m_phase == Phase::Probe ? -1 : m_plan.total();
    known.etag = m_etag;
    known.lastModified = m_lastModified;
    known.restarted = m_restarted;
    known.rangeRestarts = m_rangeRestarts;
    return known;
}

AnswerVerdict EngineDownload::onAnswer(int32_t connection, int& segment, AnswerVerdict verdict) {
    Phase phase;
    {
        std::lock_guard lock(m_mutex);
        phase = m_phase;
    }
    switch (verdict.action) {
        case AnswerAction::Fail:
            if (verdict.failure.kind == FailureKind::Stream && phase == Phase::Probe && m_adopt) {
                // Not a failure: the connections end without one, and the control thread
                // hands the address to a stream download (handToStream).
                m_streamFound = true;
                wakeAll();
                verdict.action = AnswerAction::Wait;
                break;
            }
            fail(verdict.failure.kind, verdict.failure.text);
            break;
        case AnswerAction::Restart:
            if (phase == Phase::Running) {
                fallBackToOneConnection(connection, verdict.reason);
            } else {
                startOver();
            }
            segment = -1;
            break;
        case AnswerAction::Accept:
            if (phase == Phase::ResumeCheck) continueResume();
            if (phase == Phase::Probe) {
                if (const int error = acceptProbe(connection, segment, verdict); error != 0) {
                    verdict.action = AnswerAction::Fail;
                    verdict.reason = AnswerReason::LocalFile;
                    verdict.failure = localFileFailure(error, true);
                    fail(verdict.failure.kind, verdict.failure.text);
                }
            }
            break;
        default:
            break;
    }
    return verdict;
}

int EngineDownload::acceptProbe(int32_t connection, int& segment, const AnswerVerdict& verdict) {
    // A size not known yet is announced when the body has ended (finishUnknownLength).
    const bool unknown = verdict.total < 0;
    const int64_t total = unknown ? 0 : verdict.total;
    if (!unknown) post(SizeKnown, connection, total, 0);
    bool mayExist;
    {
        std::lock_guard lock(m_mutex);
        mayExist = m_truncateOnOpen;
    }
    if (const int error = openFreshFile(total, mayExist); error != 0) return error;

    std::lock_guard lock(m_mutex);
    // One byte more than the events can report: a body that reaches it is too large.
    m_plan.reset(unknown ? kMaxFileSize + 1 : total);
    m_lengthUnknown = unknown;
    m_etag = verdict.etag;
    m_lastModified = verdict.lastModified;
    m_done = 0;
    m_extent = 0;
    m_phase = Phase::Running;
    if (verdict.ranged) m_plan.splitForConnections(m_connectionCount);
    bool stolen;
    segment = m_plan.take(connection, stolen);
    if (segment >= 0) {  // an empty file has no segment to write
        const Segment& s = m_plan.at(segment);
        m_events.push_back(Event{WritingStarted, connection, s.pos, unknown ? 0 : s.end});
        m_controlCv.notify_one();
    }
    if (verdict.ranged) spawnHelpersLocked(m_plan.unownedCount());
    return 0;
}

bool EngineDownload::lengthUnknown() const {
    std::lock_guard lock(m_mutex);
    return m_lengthUnknown;
}

bool EngineDownload::finishUnknownLength(int32_t connection, int& segment) {
    std::lock_guard lock(m_mutex);
    if (!m_lengthUnknown || segment < 0) return true;
    const int64_t total = m_plan.at(segment).flushed;
    if (total > kMaxFileSize) return false;
    m_plan.reset(total);
    Segment& whole = m_plan.at(0);
    whole.pos = whole.flushed = total;
    whole.owner = connection;
    segment = 0;
    m_lengthUnknown = false;
    m_done = total;
    m_extent = total;
    m_events.push_back(Event{SizeKnown, connection, total, 0});
    m_controlCv.notify_one();
    return true;
}

int EngineDownload::openFreshFile(int64_t total, bool mayExist) {
    std::string path;
    {
        std::lock_guard lock(m_mutex);
        path = m_file;
    }
    UniqueFd fd;
    if (mayExist) {
        fd.reset(::open(osPath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    } else {
        for (int k = 1; !fd && k < 10000; ++k) {
            fd.reset(::open(osPath(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            if (fd || errno != EEXIST) break;
            struct stat info {};
            int64_t existing = ::stat(osPath(path).c_str(), &info) == 0 ? info.st_size : 0;
            int32_t answer = 0;
            if (m_params.eventCallback) {
                answer = m_params.eventCallback(
                    FileExists, 1, static_cast<int32_t>(std::min(existing, kMaxFileSize)),
                    static_cast<int32_t>(total), m_identity);
            }
            if (answer == 1) {
                fd.reset(
                    ::open(osPath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
                break;
            }
            if (answer != 0) return ECANCELED;
            path = numberedLocalFile(m_params.localFile, k);
        }
    }
    if (!fd) return errno != 0 ? errno : EIO;
    // A record beside a file written afresh (one a stop left, or one of a resume that starts
    // over) no longer describes it.
    removeControlRecord(path);
    std::lock_guard lock(m_mutex);
    m_fd = std::move(fd);
    m_file = path;
    return 0;
}

// The resumed file is the same: the bytes on disk are continued.
void EngineDownload::continueResume() {
    std::lock_guard lock(m_mutex);
    m_phase = Phase::Running;
    m_events.push_back(Event{SizeKnown, 1, m_plan.total(), 0});
    m_controlCv.notify_one();
    spawnHelpersLocked(m_connectionCount - 1);
}

// Range ignored, or a different file behind the address: the bytes on disk must not be
// continued. Start over once, from byte 0 into the same file.
void EngineDownload::startOver() {
    std::lock_guard lock(m_mutex);
    m_restarted = true;
    m_phase = Phase::Probe;
    m_truncateOnOpen = true;
    m_done = 0;
}

// Connection thread, inside its answer's head. While the segments are fetched the server
// stopped honouring ranges, or its answers disagree on the file (a different ETag or size
// from another copy behind the address). Nothing fetched so far can be trusted to fit with
// the rest: the download drops to this connection alone and starts over from byte 0, after
// the others have ended (so that none still holds a segment of the plan about to be
// replaced, or writes into the file about to be truncated).
void EngineDownload::fallBackToOneConnection(int32_t connection, AnswerReason reason) {
    // Of two connections that find the same fault at once, the first one goes on alone.
    int32_t expected = 0;
    if (!m_sole.compare_exchange_strong(expected, connection) && expected != connection) return;
    wakeAll();
    std::unique_lock lock(m_mutex);
    m_sleepCv.wait(lock, [this] { return m_live <= 1 || halted(); });
    if (reason == AnswerReason::RangeIgnored) {
        ++m_rangeRestarts;
    } else {
        m_restarted = true;
    }
    m_connectionCount = 1;
    m_phase = Phase::Probe;
    m_truncateOnOpen = true;
    m_done = 0;
    if (m_params.messageCallback) {
        // Said on this connection's thread, as the engine's other status texts.
        lock.unlock();
        m_params.messageCallback(reason == AnswerReason::RangeIgnored
                                     ? "服务器不再支持分段下载，改为单线程从头下载"_gbk
                                     : "服务器上的文件不一致，改为单线程从头下载"_gbk);
    }
}

int64_t EngineDownload::reserve(int segment, int64_t length) {
    std::lock_guard lock(m_mutex);
    if (segment < 0) return 0;
    Segment& s = m_plan.at(segment);
    const int64_t granted = std::clamp<int64_t>(s.end - s.pos, 0, length);
    s.pos += granted;  // reserved at once, so a helper never splits inside held bytes
    return granted;
}

WriteVerdict EngineDownload::write(int segment, const char* data, size_t length, size_t& consumed) {
    consumed = 0;
    std::shared_lock gate(m_writeGate);
    if (halted()) return WriteVerdict::Stopped;
    int64_t at, take;
    {
        std::lock_guard lock(m_mutex);
        if (segment < 0) return WriteVerdict::SegmentDone;
        const Segment& s = m_plan.at(segment);
        if (dismissed(s.owner)) return WriteVerdict::Stopped;
        at = s.flushed;
        take = std::min<int64_t>(static_cast<int64_t>(length), s.end - s.flushed);
        if (take <= 0) return WriteVerdict::SegmentDone;
    }
    int64_t written = 0;
    int error = 0;
    while (written < take) {
        ssize_t n =
            ::pwrite(m_fd.get(), data + written, static_cast<size_t>(take - written), at + written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += n;
    }
    m_done += written;
    consumed = static_cast<size_t>(written);
    std::lock_guard lock(m_mutex);
    Segment& s = m_plan.at(segment);
    s.flushed = at + written;
    m_extent = std::max(m_extent, s.flushed);
    if (written < take) {
        s.pos = s.flushed;
        const EngineFailure failure = localFileFailure(error, false);
        failLocked(failure.kind, failure.text);
        return WriteVerdict::Failed;
    }
    return WriteVerdict::Written;
}

int64_t EngineDownload::segmentPosition(int segment) const {
    std::lock_guard lock(m_mutex);
    return segment < 0 ? 0 : m_plan.at(segment).flushed;
}

bool EngineDownload::segmentComplete(int segment) const {
    std::lock_guard lock(m_mutex);
    if (segment < 0) return m_phase == Phase::Running && m_plan.complete();
    return m_plan.at(segment).flushed >= m_plan.at(segment).end;
}

void EngineDownload::connectionEnded(int32_t connection, bool failed, int64_t position) {
    // A download fails once: connections that fail after the first (all writing to a full
    // disk, say) end with it and report nothing of their own.
    const bool firstFailure = failed && !m_failed.exchange(true);
    if (firstFailure) wakeAll();
    std::lock_guard lock(m_mutex);
    if (!m_overrun[static_cast<size_t>(connection - 1)] && (!failed || firstFailure)) {
        m_events.push_back(
            Event{failed ? ConnectionFailed : ConnectionDone, connection, position, 0});
    }
    --m_live;
    m_controlCv.notify_one();
    m_sleepCv.notify_all();  // a connection falling back waits for the others to end
}

}  // namespace fl
