// One transfer of a connection: the request for its range, the server's answer, the first
// bytes of a download (judged before anything is written), the body into the segment, and
// what the attempt comes to. Runs on the connection's thread.

#include <curl/curl.h>

#include <algorithm>

#include "engine/EngineConnectionImpl.h"

namespace fl {

using Outcome = EngineConnection::Impl::Outcome;
using Abort = EngineConnection::Impl::Abort;

Outcome EngineConnection::Impl::transfer() {
    head = AnswerHead{};
    answered = false;
    sniffing = false;
    sniffed.clear();
    abort = Abort::None;
    verdict = AnswerVerdict::Accept;
    writtenThisAttempt = 0;
    passOpen = false;
    if (ftp) {
        curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(request.from));
    } else {
        std::string range = std::to_string(request.from) + "-" +
                            (request.to >= 0 ? std::to_string(request.to) : std::string());
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    }
    const EngineParams& p = download.params();
    const auto beforeAnswer = std::chrono::milliseconds(
        std::max<int64_t>(1, int64_t(p.sendTimeoutMs) + int64_t(p.receiveTimeoutMs)));
    const auto idleLimit = std::chrono::milliseconds(std::max(p.receiveTimeoutMs, 1));
    lastActivity = Clock::now();

    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        if (running == 0) break;
        if (download.halted()) {
            abort = Abort::Stopped;
            break;
        }
        if (abort == Abort::None &&
            Clock::now() - lastActivity > (answered || sniffing ? idleLimit : beforeAnswer)) {
            abort = Abort::TimedOut;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
    // The whole body was shorter than the sample: it is judged as it is.
    if (sniffing && abort == Abort::None && !download.halted()) judgeSniffed();
    if (abort == Abort::None || abort == Abort::SegmentDone || abort == Abort::TimedOut) {
        flush();
    }
    pending.clear();
    reportData();
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    curl_multi_remove_handle(multi, easy);
    return outcomeOf(result);
}

Outcome EngineConnection::Impl::outcomeOf(int curlResult) {
    const auto result = static_cast<CURLcode>(curlResult);
    switch (abort) {
        case Abort::Stopped:
            return Outcome::Stopped;
        case Abort::WriteFailed:
            failure = EngineFailure{FailureKind::LocalFile, "无法写入文件"};
            return Outcome::Fatal;
        case Abort::TimedOut:
            failure = EngineFailure{FailureKind::Network, "连接超时"};
            return Outcome::Retry;
        case Abort::SegmentDone:
            return Outcome::Done;
        case Abort::Verdict:
            switch (verdict) {
                case AnswerVerdict::RangeRefused:
                    failure = EngineFailure{FailureKind::Other, "服务器不支持分段下载"};
                    return Outcome::RangeRefused;
                case AnswerVerdict::Restart:
                    return Outcome::Restart;
                case AnswerVerdict::Fatal:
                    return Outcome::Fatal;  // the download has said why
                default:
                    failure = head.answer.status > 0
                                  ? EngineFailure{FailureKind::HttpError,
                                                  "HTTP " + std::to_string(head.answer.status)}
                                  : EngineFailure{FailureKind::Network, "无效的应答"};
                    return Outcome::Retry;
            }
        case Abort::None:
            break;
    }
    if (download.halted()) return Outcome::Stopped;
    if (!answered) {
        // A certificate that is not trusted stays so however often it is tried.
        if (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE) {
            failure = EngineFailure{FailureKind::Network, "服务器证书不受信任"};
            return Outcome::Fatal;
        }
        // An empty FTP file sends no data; anything else without an answer failed.
        if (!ftp || result != CURLE_OK) {
            failure = EngineFailure{FailureKind::Network, curl_easy_strerror(result)};
            return Outcome::Retry;
        }
        if (!evaluate()) return verdict == AnswerVerdict::Fatal ? Outcome::Fatal : Outcome::Retry;
    }
    // Bytes are judged by position, not by the transfer's own verdict: a body cut short
    // leaves the segment open and the next attempt goes on from where this one stopped.
    if (download.segmentComplete(segment)) return Outcome::Done;
    failure = EngineFailure{FailureKind::Network, "连接中断"};
    return Outcome::Retry;
}

bool EngineConnection::Impl::evaluate() {
    ServerAnswer& answer = head.answer;
    if (ftp) {
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        answer.status = request.from > 0 ? 206 : 200;
        answer.rangeStart = request.from;
        answer.total = length >= 0 ? request.from + length : -1;
    } else if (answer.status == 200) {
        answer.rangeStart = 0;
        answer.total = head.contentLength;
    }
    answered = true;
    verdict = download.onAnswer(number, segment, answer, request);
    return verdict == AnswerVerdict::Accept;
}

void EngineConnection::Impl::refuseContent(const ContentVerdict& content) {
    failure = EngineFailure{content.failure(), content.text()};
    download.fail(failure.kind, failure.text);
    verdict = AnswerVerdict::Fatal;
    abort = Abort::Verdict;
}

// Ends the holding back of the first bytes: a video is accepted (size announced, file
// created) and the held bytes go the way of any others. False: the transfer is to end, and
// abort says why.
bool EngineConnection::Impl::judgeSniffed() {
    sniffing = false;
    std::string held;
    held.swap(sniffed);
    const ContentVerdict content = judgeContent(head.contentType, held);
    if (!content.isVideo()) {
        refuseContent(content);
        return false;
    }
    if (!evaluate()) {
        abort = Abort::Verdict;
        return false;
    }
    return held.empty() || consume(held.data(), held.size()) == held.size();
}

size_t EngineConnection::Impl::onHeader(const char* data, size_t length) {
    lastActivity = Clock::now();
    if (ftp) return length;
    if (head.read(std::string_view(data, length)) != AnswerHead::Line::End) return length;
    const int status = head.answer.status;
    if (status >= 100 && status < 200) return length;
    if (status >= 300 && status < 400 && head.hasLocation) return length;
    if ((status == 200 || status == 206) && download.probing()) {
        // The first answer: judged by its type now, and by its first bytes once they are in.
        const ContentVerdict byType = judgeContent(head.contentType, {});
        if (!byType.isVideo()) {
            refuseContent(byType);
            return 0;  // nothing of it is read, let alone written
        }
        sniffing = true;
        return length;
    }
    if (!evaluate()) {
        abort = Abort::Verdict;
        return 0;  // the body of a refused answer is never read, let alone written
    }
    return length;
}

size_t EngineConnection::Impl::onData(const char* data, size_t length) {
    lastActivity = Clock::now();
    if (sniffing) {
        const size_t take = std::min(length, kContentSniffBytes - sniffed.size());
        sniffed.append(data, take);
        if (sniffed.size() < kContentSniffBytes) return length;
        if (!judgeSniffed()) return 0;
        if (take == length) return length;
        return consume(data + take, length - take) == length - take ? length : 0;
    }
    if (!answered && (!ftp || !evaluate())) {
        abort = Abort::Verdict;
        if (!answered) verdict = AnswerVerdict::Retry;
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
                if (!download.sleepUntil(passStart + std::chrono::seconds(1))) {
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
        pending.append(data + offset, take);
        offset += take;
        passBytes += static_cast<int64_t>(take);
        unreported += static_cast<int64_t>(take);
        download.countReceived(static_cast<int64_t>(take));
        if (pending.size() >= kFlushSize && !flush()) return 0;
        if (take < chunk) {
            // The segment is full (perhaps a helper took its upper part): the rest of this
            // answer belongs to someone else or to nobody.
            if (flush()) abort = Abort::SegmentDone;
            return 0;
        }
    }
    if (Clock::now() - lastReport >= kReportInterval) reportData();
    return length;
}

bool EngineConnection::Impl::flush() {
    if (pending.empty()) return true;
    size_t consumed = 0;
    const WriteVerdict written = download.write(segment, pending.data(), pending.size(), consumed);
    pending.clear();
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
