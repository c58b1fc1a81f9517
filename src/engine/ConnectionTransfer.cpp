// One transfer of a connection: the request for its range, the server's answer, the first
// bytes of a download (judged before anything is written), the body into the segment, and
// what the attempt comes to. Runs on the connection's thread.

#include <curl/curl.h>

#include <algorithm>

#include "engine/EngineConnectionImpl.h"
#include "text/GbkLiteral.h"

namespace fl {

using Outcome = EngineConnection::Impl::Outcome;
using Abort = EngineConnection::Impl::Abort;

Outcome EngineConnection::Impl::transfer() {
    head = AnswerHead{};
    answered = false;
    sniffing = false;
    sniffed.clear();
    abort = Abort::None;
    verdict = AnswerVerdict{};
    writtenThisAttempt = 0;
    passOpen = false;
    if (ftp) {
        curl_easy_setopt(easy.get(), CURLOPT_RESUME_FROM_LARGE,
                         static_cast<curl_off_t>(request.from));
    } else {
        std::string range = std::to_string(request.from) + "-" +
                            (request.to >= 0 ? std::to_string(request.to) : std::string());
        curl_easy_setopt(easy.get(), CURLOPT_RANGE, range.c_str());
    }
    const EngineParams& p = download.params();
    const EngineSettings& s = download.settings();
    // Silence longer than the receive time-out ends the attempt, before the answer (its
    // request is small and sent at once) as while the body comes.
    const auto idleLimit = std::chrono::milliseconds(std::max(p.receiveTimeoutMs, 1));
    // A trickle is given up as well: under the low-speed limit on average over its window.
    // The user's own speed limit may lie below it; half of that is then the floor.
    int64_t floor = s.lowSpeedBytesPerSecond;
    if (p.speedLimit > 0) floor = std::min<int64_t>(floor, p.speedLimit / 2);
    const auto window = s.lowSpeedWindow;
    const int64_t windowFloor = floor * window.count() / 1000;
    lastActivity = Clock::now();
    lowSpeedStart = lastActivity;
    lowSpeedBytes = 0;

    curl_multi_add_handle(multi.get(), easy.get());
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi.get(), &running);
        if (running == 0) break;
        if (download.halted() || download.dismissed(number)) {
            abort = Abort::Stopped;
            break;
        }
        const auto now = Clock::now();
        if (abort == Abort::None && now - lastActivity > idleLimit) {
            abort = Abort::TimedOut;
            break;
        }
        if (abort == Abort::None && now - lowSpeedStart >= window) {
            if (lowSpeedBytes < windowFloor) {
                abort = Abort::TooSlow;
                break;
            }
            lowSpeedStart = now;
            lowSpeedBytes = 0;
        }
        curl_multi_poll(multi.get(), nullptr, 0, 200, nullptr);
    }
    // The whole body was shorter than the sample: it is judged as it is.
    if (sniffing && abort == Abort::None && !download.halted()) judgeSniffed();
    reportData();
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    curl_multi_remove_handle(multi.get(), easy.get());
    return outcomeOf(result);
}

Outcome EngineConnection::Impl::outcomeOf(int curlResult) {
    const auto result = static_cast<CURLcode>(curlResult);
    switch (abort) {
        case Abort::Stopped:
            return Outcome::Stopped;
        case Abort::WriteFailed:
            failure = EngineFailure{FailureKind::LocalFile, "无法写入文件"_gbk};
            return Outcome::Fatal;
        case Abort::TimedOut:
            failure = EngineFailure{FailureKind::Network, "连接超时"_gbk};
            return Outcome::Retry;
        case Abort::TooSlow:
            failure = EngineFailure{FailureKind::Network, "下载速度过低"_gbk};
            return Outcome::Retry;
        case Abort::SegmentDone:
            if (download.lengthUnknown()) {
                // A body of unknown length ran past what the events can report.
                failure = EngineFailure{FailureKind::Other, "文件超过 2 GB"_gbk};
                download.fail(failure.kind, failure.text);
                return Outcome::Fatal;
            }
            return Outcome::Done;
        case Abort::Verdict:
            switch (verdict.action) {
                case AnswerAction::Restart:
                    return Outcome::Restart;
                case AnswerAction::Fail:
                    failure = verdict.failure;  // the download has been told first
                    return Outcome::Fatal;
                default:
                    failure = verdict.failure;
                    return Outcome::Retry;
            }
        case Abort::None:
            break;
    }
    if (download.halted() || download.dismissed(number)) return Outcome::Stopped;
    if (!answered) {
        // An empty FTP file sends no data; anything else without an answer failed, passing
        // or lasting by the libcurl result and how often it came in a row.
        if (!ftp || result != CURLE_OK) {
            const int before = result == lastTransportResult ? transportRepeats : 0;
            lastTransportResult = result;
            transportRepeats = before + 1;
            verdict = judgeTransport(result, before);
            failure = verdict.failure;
            if (verdict.action != AnswerAction::Fail) return Outcome::Retry;
            download.fail(failure.kind, failure.text);
            return Outcome::Fatal;
        }
        if (!act(judge())) {
            return verdict.action == AnswerAction::Fail ? Outcome::Fatal : Outcome::Retry;
        }
    }
    lastTransportResult = -1;
    // The body of unknown length ended as libcurl expected it to (chunked to its last chunk,
    // or the server closed): its size is what was written.
    if (result == CURLE_OK && download.lengthUnknown()) {
        if (!download.finishUnknownLength(number, segment)) {
            failure = EngineFailure{FailureKind::Other, "文件超过 2 GB"_gbk};
            download.fail(failure.kind, failure.text);
            return Outcome::Fatal;
        }
        return Outcome::Done;
    }
    // Bytes are judged by position, not by the transfer's own verdict: a body cut short
    // leaves the segment open and the next attempt goes on from where this one stopped.
    if (download.segmentComplete(segment)) return Outcome::Done;
    failure = EngineFailure{FailureKind::Network, "连接中断"_gbk};
    return Outcome::Retry;
}

// The verdict on the final answer; for the first answer of an HTTP download, firstBytes are
// its held first bytes once they are in.
AnswerVerdict EngineConnection::Impl::judge(std::optional<std::string_view> firstBytes) {
    if (!ftp) return judgeAnswer(request, false, head.answer(), download.knowledge(), firstBytes);
    // An FTP transfer has no head: its answer is the asked offset and the size libcurl learned.
    ServerAnswer answer;
    curl_off_t length = -1;
    curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    answer.status = request.from > 0 ? 206 : 200;
    answer.rangeStart = request.from;
    answer.total = length >= 0 ? request.from + length : -1;
    return judgeAnswer(request, true, answer, download.knowledge());
}

// Hands a final verdict to the download, which acts on it. False: the answer is not taken.
bool EngineConnection::Impl::act(const AnswerVerdict& judged) {
    answered = true;
    verdict = download.onAnswer(number, segment, judged);
    // Acting may have waited (for the answer to FileExists, for the other connections to end
    // in a fall-back): that time is no silence of the server.
    lastActivity = Clock::now();
    lowSpeedStart = lastActivity;
    lowSpeedBytes = 0;
    return verdict.action == AnswerAction::Accept;
}

// Ends the holding back of the first bytes: a video is accepted (size announced, file
// created) and the held bytes go the way of any others. False: the transfer is to end, and
// abort says why.
bool EngineConnection::Impl::judgeSniffed() {
    sniffing = false;
    std::string held;
    held.swap(sniffed);
    if (!act(judge(held))) {
        abort = Abort::Verdict;
        return false;
    }
    return held.empty() || consume(held.data(), held.size()) == held.size();
}

size_t EngineConnection::Impl::onHeader(const char* data, size_t length) {
    lastActivity = Clock::now();
    if (ftp) return length;
    if (head.read(std::string_view(data, length)) != AnswerHead::Line::End) return length;
    const AnswerVerdict judged = judge();
    if (judged.action == AnswerAction::Wait) return length;
    if (judged.action == AnswerAction::HoldBody) {
        sniffing = true;
        return length;
    }
    if (!act(judged)) {
        abort = Abort::Verdict;
        return 0;  // the body of a refused answer is never read, let alone written
    }
    return length;
}

size_t EngineConnection::Impl::onData(const char* data, size_t length) {
    lastActivity = Clock::now();
    lowSpeedBytes += static_cast<int64_t>(length);
    if (sniffing) {
        const size_t take = std::min(length, kContentSniffBytes - sniffed.size());
        sniffed.append(data, take);
        if (sniffed.size() < kContentSniffBytes) return length;
        if (!judgeSniffed()) return 0;
        if (take == length) return length;
        return consume(data + take, length - take) == length - take ? length : 0;
    }
    if (!answered && (!ftp || !act(judge()))) {
        abort = Abort::Verdict;
        if (!answered) verdict = AnswerVerdict::noFinalAnswer(head.answer().status);
        return 0;
    }
    return consume(data, length);
}

// Takes received body bytes into the segment: length when all were taken, 0 when the transfer
// is to end (abort says why).
size_t EngineConnection::Impl::consume(const char* data, size_t length) {
    const int64_t limit = download.params().speedLimit;
    size_t offset = 0;
    while (offset < length) {
        size_t chunk = length - offset;
        if (limit > 0) {
            // Passes of at least one second, each reading at most limit bytes.
            const auto now = Clock::now();
            if (!passOpen || now >= passStart + std::chrono::seconds(1)) {
                passOpen = true;
                passStart = now;
                passBytes = 0;
            }
            if (passBytes >= limit) {
                if (!download.sleepUntil(passStart + std::chrono::seconds(1), number)) {
                    abort = Abort::Stopped;
                    return 0;
                }
                passStart = Clock::now();
                passBytes = 0;
                lastActivity = passStart;
            }
            chunk = std::min<size_t>(chunk, static_cast<size_t>(limit - passBytes));
        }
        const size_t take =
            static_cast<size_t>(download.reserve(segment, static_cast<int64_t>(chunk)));
        passBytes += static_cast<int64_t>(take);
        unreported += static_cast<int64_t>(take);
        download.countReceived(static_cast<int64_t>(take));
        if (!writeOut(data + offset, take)) return 0;
        offset += take;
        if (take < chunk) {
            // The segment is full (perhaps a helper took its upper part): the rest of this
            // answer belongs to someone else or to nobody.
            abort = Abort::SegmentDone;
            return 0;
        }
    }
    if (Clock::now() - lastReport >= kReportInterval) reportData();
    return length;
}

// Received bytes go to the file at their offset as they arrive, straight from libcurl's
// buffer: a stop keeps everything received, and the done length moves with every read.
bool EngineConnection::Impl::writeOut(const char* data, size_t length) {
    if (length == 0) return true;
    size_t consumed = 0;
    const WriteVerdict written = download.write(segment, data, length, consumed);
    writtenThisAttempt += static_cast<int64_t>(consumed);
    if (written == WriteVerdict::Written || written == WriteVerdict::SegmentDone) return true;
    abort = written == WriteVerdict::Stopped ? Abort::Stopped : Abort::WriteFailed;
    return false;
}

void EngineConnection::Impl::reportData() {
    if (unreported > 0) download.post(DataReceived, number, unreported, 0);
    unreported = 0;
    lastReport = Clock::now();
}

}  // namespace fl
