#include "engine/StreamDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/AnswerVerdict.h"
#include "libcurl/RequestHeaders.h"
#include "profile/LocalFiles.h"
#include "profile/UniqueFd.h"
#include "stream/StreamPlan.h"
#include "streamfetch/StreamFetch.h"
#include "text/GbkLiteral.h"

namespace fl {
namespace {

// More pieces at once than this gain nothing from one server.
constexpr int kMaxTransfers = 8;
// The fewest pieces at once: a stream's pieces are small, and one at a time waits a round trip
// for each.
constexpr int kMinTransfers = 4;
// A size announced again only when the estimate moved more than this share of it.
constexpr double kAnnounceStep = 0.02;

// What kind of failure a failed fetch is, from its reason.
FailureKind failureKindOf(const std::string& reason) {
    if (reason.starts_with(streamfetch::reason::kWriteFailed)) return FailureKind::LocalFile;
    if (reason == stream::reason::kTooLarge || reason == streamfetch::reason::kBadKey) {
        return FailureKind::Other;
    }
    if (reason.find("(HTTP ") != std::string::npos) return FailureKind::HttpError;
    return FailureKind::Network;
}

}  // namespace

StreamDownload::StreamDownload(const EngineSettings& settings, const EngineParams& params,
                               int32_t identity, std::shared_ptr<TaskSlot> slot,
                               std::optional<StreamResumeState> resume)
    : m_settings(settings),
      m_params(params),
      m_identity(identity),
      m_slot(std::move(slot)),
      m_resumed(resume.has_value()),
      m_file(params.localFile) {
    if (resume) {
        m_file = resume->file;
        m_marks = resume->tracks;
        int64_t done = 0;
        for (const streamfetch::TrackMark& mark : m_marks) done += static_cast<int64_t>(mark.bytes);
        m_done = done;
        m_lastFetched = static_cast<std::uint64_t>(done);
    }
}

void StreamDownload::start() {
    m_control.start([self = shared_from_this()] { self->run(); });
}

std::string StreamDownload::chooseFile() {
    std::string path = m_params.localFile;
    for (int k = 1; k < 10000; ++k) {
        if (!nameTaken(path)) return path;
        int32_t answer = 0;
        if (m_params.eventCallback) {
            const std::optional<std::uint64_t> size = regularFileSize(path);
            answer = m_params.eventCallback(
                FileExists, 1,
                static_cast<int32_t>(std::min<std::uint64_t>(size.value_or(0), kMaxFileSize)), 0,
                m_identity);
        }
        if (answer == 1) return path;  // made anew over the old one
        if (answer != 0) break;
        path = numberedLocalFile(m_params.localFile, k);
    }
    const EngineFailure failure = localFileFailure(ECANCELED, true);
    fail(failure.kind, failure.text);
    return {};
}

void StreamDownload::run() {
    std::string file;
    bool written = false;
    {
        std::lock_guard lock(m_mutex);
        written = !m_marks.empty();
        if (written) file = m_file;
    }
    // A download stopped before it read the manifest may not have checked its name yet: it
    // does so now, as a fresh one.
    if (!written && !m_stop) {
        file = chooseFile();
        std::lock_guard lock(m_mutex);
        m_file = file;
    }
    std::vector<streamfetch::TrackMark> resume;
    {
        std::lock_guard lock(m_mutex);
        resume = m_marks;
    }
    // A resumed download's track files hold what its resume bytes describe: they are its
    // record from the start (the program lets go of those bytes once the download runs).
    if (m_resumed && !resume.empty()) writeControlRecord(resume);
    m_nextRecord = std::chrono::steady_clock::now() + m_settings.controlRecordInterval;

    streamfetch::StreamFetchResult result{.outcome = streamfetch::StreamOutcome::Stopped,
                                          .reason = {}};
    bool failedToStart = false;
    if (file.empty()) {
        failedToStart = !m_stop;
    } else if (!m_stop) {
        const RequestHeaders headers = requestHeadersFor(m_params);
        streamfetch::StreamFetchRequest request{
            .manifestUrl = m_params.sourceUrl,
            .headers = headers,
            .outputPath = file,
            .connectTimeoutMs = std::max(m_params.connectTimeoutMs, 1000),
            .receiveTimeoutMs = std::max(m_params.receiveTimeoutMs, 1000),
            .transfers = std::clamp(m_params.connectionCount, kMinTransfers, kMaxTransfers),
            .retries = m_settings.retryCount,
            .progress = [this](std::uint64_t fetched,
                               std::optional<std::uint64_t> total) { onProgress(fetched, total); },
            .stop = &m_stop,
            .resume = resume,
            .marks = [this](const std::vector<streamfetch::TrackMark>& marks) { onMarks(marks); },
            .retryWaitMs = m_settings.retryWaitMs,
            .maxRetryWaitMs = m_settings.maxRetryWaitMs,
            .speedLimit = m_params.speedLimit,
            .keepTracksOnFailure = true};
        result = streamfetch::fetchStream(request);
    }
    {
        std::lock_guard lock(m_mutex);
        m_returned = true;
    }
    m_returnedCv.notify_all();

    using streamfetch::StreamOutcome;
    int64_t ended = m_done;
    if (failedToStart) {
        deliver(ConnectionFailed, 1, 0, 0);
    } else if (!m_stop && result.outcome == StreamOutcome::Done) {
        // The .mp4 is whole: its size is the task's size and its bytes the bytes done.
        const std::optional<std::uint64_t> size = regularFileSize(file);
        if (!size || *size > static_cast<std::uint64_t>(kMaxFileSize)) {
            fail(FailureKind::Other, stream::reason::kTooLarge);
            deliver(ConnectionFailed, 1, m_done, 0);
        } else {
            ended = static_cast<int64_t>(*size);
            m_done = ended;
            removeControlRecord(file);
            deliver(SizeKnown, 1, ended, 0);
        }
    } else if (!m_stop && result.outcome != StreamOutcome::Stopped) {
        // A refusal (live, protected, too large) wrote nothing; a failure keeps its track
        // files, which the stop the program makes of a failed download resumes from.
        fail(result.outcome == StreamOutcome::Refused ? FailureKind::Stream
                                                      : failureKindOf(result.reason),
             result.reason);
        removeControlRecord(file);
        deliver(ConnectionFailed, 1, m_done, 0);
    }
    m_ending = true;
    deliver(TaskEnded, 0, ended, 0);
    {
        std::lock_guard lock(m_slot->mutex);
        if (m_slot->active.get() == this) m_slot->active.reset();
    }
    m_finished = true;
}

void StreamDownload::onProgress(std::uint64_t fetched, std::optional<std::uint64_t> total) {
    if (fetched > m_lastFetched) m_received += static_cast<int64_t>(fetched - m_lastFetched);
    m_lastFetched = fetched;
    if (total && !m_stop) {
        const std::uint64_t size = std::min<std::uint64_t>(*total, kMaxFileSize);
        const bool moved =
            !m_announced ||
            static_cast<double>(size > *m_announced ? size - *m_announced : *m_announced - size) >
                kAnnounceStep * static_cast<double>(*m_announced);
        if (moved) {
            m_announced = size;
            deliver(SizeKnown, 1, static_cast<int64_t>(size), 0);
        }
    }
    // Never more done than the size told: the row would show more than 100 %.
    const std::uint64_t done = std::min<std::uint64_t>(fetched, m_announced.value_or(fetched));
    m_done = static_cast<int64_t>(std::min<std::uint64_t>(done, kMaxFileSize));
}

void StreamDownload::onMarks(const std::vector<streamfetch::TrackMark>& marks) {
    {
        std::lock_guard lock(m_mutex);
        m_marks = marks;
    }
    if (std::chrono::steady_clock::now() < m_nextRecord) return;
    writeControlRecord(marks);
    m_nextRecord = std::chrono::steady_clock::now() + m_settings.controlRecordInterval;
}

void StreamDownload::writeControlRecord(const std::vector<streamfetch::TrackMark>& marks) {
    // Once stopped, the caller keeps the stop's bytes; a record written after them could name
    // pieces the caller's bytes do not.
    if (m_stop) return;
    Bytes record;
    std::string file;
    {
        std::lock_guard lock(m_mutex);
        StreamResumeState state = stateLocked();
        state.tracks = marks;
        record = encodeStreamResumeState(state);
        file = m_file;
    }
    // Every byte the marks count was written before this call: syncing the track files puts
    // them on the disk before the record says so.
    for (std::size_t k = 0; k < marks.size(); ++k) {
        if (marks[k].bytes == 0) continue;
        const UniqueFd fd(
            ::open(osPath(streamfetch::trackPartPath(file, k)).c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd || ::fdatasync(fd.get()) != 0) return;
    }
    replaceFileAtomically(controlRecordPath(file), record);
}

StreamResumeState StreamDownload::stateLocked() const {
    StreamResumeState state;
    state.url = m_params.sourceUrl;
    state.file = m_file.empty() ? m_params.localFile : m_file;
    state.referer = m_params.referer;
    state.cookie = m_params.cookie;
    state.userAgent = m_params.userAgent;
    state.tracks = m_marks;
    return state;
}

Bytes StreamDownload::stop(int32_t waitMs) {
    m_stop = true;
    std::unique_lock lock(m_mutex);
    m_returnedCv.wait_for(lock, std::chrono::milliseconds(std::max(waitMs, 0)),
                          [this] { return m_returned; });
    return encodeStreamResumeState(stateLocked());
}

void StreamDownload::abandon() {
    m_abandoned = true;
    m_stop = true;
}

void StreamDownload::deliver(int32_t event, int32_t connection, int64_t value3, int64_t value4) {
    if (!m_params.eventCallback) return;
    m_params.eventCallback(event, connection, static_cast<int32_t>(value3),
                           static_cast<int32_t>(value4), m_identity);
}

void StreamDownload::fail(FailureKind kind, std::string text) {
    std::lock_guard lock(m_mutex);
    if (m_failure.kind != FailureKind::None) return;
    m_failure = EngineFailure{kind, std::move(text)};
    std::lock_guard slotLock(m_slot->mutex);
    if (m_slot->active.get() == this) m_slot->lastFailure = m_failure;
}

int32_t StreamDownload::doneLength() const { return answeredBytes(m_done.load(), m_ending); }

int32_t StreamDownload::takeReceived() { return answeredBytes(m_received.exchange(0), m_ending); }

}  // namespace fl
