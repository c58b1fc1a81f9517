#include "engine/AnswerVerdict.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "engine/ContentCheck.h"
#include "text/GbkLiteral.h"

namespace fl {
namespace {

AnswerVerdict verdict(AnswerAction action, AnswerReason reason, EngineFailure failure = {}) {
    AnswerVerdict v;
    v.action = action;
    v.reason = reason;
    v.failure = std::move(failure);
    return v;
}

EngineFailure fileChanged() { return {FailureKind::Other, "服务器上的文件已改变"_gbk}; }

// What a connection reports when it gives up after answers of this status.
EngineFailure statusFailure(int status) {
    return status > 0 ? EngineFailure{FailureKind::HttpError, "HTTP " + std::to_string(status)}
                      : EngineFailure{FailureKind::Network, "无效的应答"_gbk};
}

// A status the phase cannot use. Passing: no readable status, 408 (the server gave up
// waiting), 429 (too many requests; Retry-After says how long to wait), 5xx and anything
// unknown. Lasting: every other 4xx (gone, forbidden, a signed address that expired), a
// redirect that names no target, and the 2xx and 3xx a download has no use for.
AnswerVerdict unusable(AnswerReason reason, const ServerAnswer& a) {
    const int status = a.status;
    if (status >= 300 && status < 400 && !a.hasLocation) {
        return verdict(AnswerAction::Fail, AnswerReason::NoLocation,
                       {FailureKind::HttpError, "重定向没有目标地址"_gbk});
    }
    const bool passing = status == 0 || status == 408 || status == 429 || status >= 500;
    AnswerVerdict v =
        verdict(passing ? AnswerAction::Retry : AnswerAction::Fail, reason, statusFailure(status));
    if (passing && a.retryAfterSeconds > 0) {
        v.retryAfterMs = std::min<int64_t>(a.retryAfterSeconds, 24 * 3600) * 1000;
    }
    return v;
}

AnswerVerdict wrongRange() {
    return verdict(AnswerAction::Fail, AnswerReason::RangeMismatch,
                   {FailureKind::Other, "服务器返回的范围不对"_gbk});
}

// The body is not the file's bytes as they are (gzip and the like): libcurl decodes it, and
// the lengths in the head count the encoded bytes, so the size is known only at the end.
bool encoded(const ServerAnswer& a) {
    return !a.contentEncoding.empty() && a.contentEncoding != "identity";
}

// The first answer decides the size of the file.
AnswerVerdict judgeProbe(const ServerAnswer& a) {
    AnswerVerdict accepted = verdict(AnswerAction::Accept, AnswerReason::None);
    if (a.status == 416 && a.total == 0) {
        accepted.total = 0;  // an empty file: there is no byte 0 to ask for
    } else if (a.status != 200 && a.status != 206) {
        return unusable(AnswerReason::UnusableStatus, a);
    } else if (a.status == 206 && a.rangeStart != 0) {
        return wrongRange();
    } else if (!encoded(a) && a.total >= 0) {
        accepted.total = a.total;
        accepted.ranged = a.status == 206;
    }
    // Otherwise the length is not known (chunked, ended by closing, encoded): the whole body
    // is fetched on one connection and its size announced once it has ended.
    if (accepted.total > kMaxFileSize) {
        return verdict(AnswerAction::Fail, AnswerReason::TooLarge,
                       {FailureKind::Other, "文件超过 2 GB"_gbk});
    }
    accepted.etag = a.etag;
    accepted.lastModified = a.lastModified;
    return accepted;
}

// Which difference makes a resumed file another one; None when it is the same.
AnswerReason resumeDifference(const TransferRequest& asked, const ServerAnswer& a,
                              const DownloadKnowledge& known) {
    if (a.status == 416) return AnswerReason::RangeNotSatisfiable;
    if (a.status != 206) return AnswerReason::RangeIgnored;
    if (a.rangeStart != asked.from) return AnswerReason::RangeMismatch;
    if (a.total != known.total) return AnswerReason::SizeChanged;
    // A validator counts only where both the server and the resume bytes have one.
    if (!a.etag.empty() && !known.etag.empty() && a.etag != known.etag) {
        return AnswerReason::ValidatorChanged;
    }
    if (!a.lastModified.empty() && !known.lastModified.empty() &&
        a.lastModified != known.lastModified) {
        return AnswerReason::ValidatorChanged;
    }
    return AnswerReason::None;
}

// The first answer after a resume: the bytes on disk are continued only when it shows the
// same file from the asked offset. Otherwise the download starts over once, from byte 0 into
// the same file.
AnswerVerdict judgeResume(const TransferRequest& asked, const ServerAnswer& a,
                          const DownloadKnowledge& known) {
    if (a.status != 200 && a.status != 206 && a.status != 416) {
        return unusable(AnswerReason::UnusableStatus, a);
    }
    const AnswerReason difference =
        encoded(a) ? AnswerReason::RangeIgnored : resumeDifference(asked, a, known);
    if (difference == AnswerReason::None) return verdict(AnswerAction::Accept, difference);
    if (known.restarted) return verdict(AnswerAction::Fail, difference, fileChanged());
    return verdict(AnswerAction::Restart, difference);
}

// Ranges honoured at first and ignored now: the bytes are fetched again from 0 on one
// connection, a few times at most.
AnswerVerdict rangesIgnored(const DownloadKnowledge& known) {
    if (known.rangeRestarts >= kMaxRangeRestarts) {
        return verdict(AnswerAction::Fail, AnswerReason::RangeIgnored,
                       {FailureKind::Other, "服务器不支持断点续传"_gbk});
    }
    return verdict(AnswerAction::Restart, AnswerReason::RangeIgnored);
}

// An answer for a segment of a file whose size and validators are known.
AnswerVerdict judgeSegment(const TransferRequest& asked, const ServerAnswer& a,
                           const DownloadKnowledge& known) {
    if (a.status == 416) {
        return verdict(AnswerAction::Fail, AnswerReason::RangeNotSatisfiable,
                       {FailureKind::Other, "服务器拒绝了请求的范围"_gbk});
    }
    if (a.status != 200 && a.status != 206) return unusable(AnswerReason::UnusableStatus, a);
    if (encoded(a)) return rangesIgnored(known);
    // Answers that disagree with the first one: the file changed on the server, or the
    // server's copies differ. Fetched again from 0 on one connection, once.
    AnswerReason difference = AnswerReason::None;
    if (!a.etag.empty() && !known.etag.empty() && a.etag != known.etag) {
        difference = AnswerReason::ValidatorChanged;
    } else if (a.total >= 0 && a.total != known.total) {
        difference = AnswerReason::SizeChanged;
    }
    if (difference != AnswerReason::None) {
        if (known.restarted) return verdict(AnswerAction::Fail, difference, fileChanged());
        return verdict(AnswerAction::Restart, difference);
    }
    if (a.status == 200) {
        // Never write a whole-file body at an offset; from 0 it is the segment itself.
        if (asked.from == 0 && a.total == known.total) {
            return verdict(AnswerAction::Accept, AnswerReason::None);
        }
        return rangesIgnored(known);
    }
    if (a.rangeStart == asked.from) return verdict(AnswerAction::Accept, AnswerReason::None);
    return wrongRange();
}

}  // namespace

AnswerVerdict AnswerVerdict::noFinalAnswer(int status) {
    ServerAnswer a;
    a.status = status;
    a.hasLocation = true;  // a redirect's body: whatever came next did not say where to go
    AnswerVerdict v = unusable(AnswerReason::NoFinalAnswer, a);
    v.action = AnswerAction::Retry;
    return v;
}

AnswerVerdict judgeAnswer(const TransferRequest& asked, bool ftp, const ServerAnswer& answer,
                          const DownloadKnowledge& known,
                          std::optional<std::string_view> firstBytes) {
    ServerAnswer a = answer;
    if (!ftp) {
        if (a.status >= 100 && a.status < 200) {
            return verdict(AnswerAction::Wait, AnswerReason::Interim);
        }
        if (a.status >= 300 && a.status < 400 && a.hasLocation) {
            return verdict(AnswerAction::Wait, AnswerReason::Redirect);
        }
        if ((a.status == 200 || a.status == 206) && known.phase == DownloadPhase::Probe) {
            // Judged by its type at once, by its first bytes once they are in; nothing of it
            // is written before.
            const ContentVerdict content = judgeContent(a.contentType, firstBytes.value_or(""));
            // A text or XML type waits for the first bytes, which may show a playlist.
            if (!content.isVideo() && (firstBytes || !content.mayBeStream())) {
                return verdict(AnswerAction::Fail, AnswerReason::NotVideo,
                               {content.failure(), content.text()});
            }
            if (!firstBytes) return verdict(AnswerAction::HoldBody, AnswerReason::None);
        }
        // A 200 carries the whole file from byte 0; its length is the file's size.
        if (a.status == 200) {
            a.rangeStart = 0;
            a.total = a.contentLength;
        }
    } else if (known.phase == DownloadPhase::Probe && a.total < 0) {
        // libcurl learned no size: a transfer that cannot be resumed or checked.
        return verdict(AnswerAction::Fail, AnswerReason::NoSize,
                       {FailureKind::Other, "服务器未告知文件大小"_gbk});
    }
    switch (known.phase) {
        case DownloadPhase::Probe:
            return judgeProbe(a);
        case DownloadPhase::ResumeCheck:
            return judgeResume(asked, a, known);
        case DownloadPhase::Running:
            break;
    }
    return judgeSegment(asked, a, known);
}

AnswerVerdict judgeTransport(int curlResult, int earlierAttempts) {
    const auto retry = [](std::string text) {
        return verdict(AnswerAction::Retry, AnswerReason::Transport,
                       {FailureKind::Network, std::move(text)});
    };
    const auto fail = [](FailureKind kind, std::string text) {
        return verdict(AnswerAction::Fail, AnswerReason::Transport, {kind, std::move(text)});
    };
    // Nobody listens, or the name is unknown: a server being restarted or a network coming
    // back clears up within a few tries; beyond them it is lasting.
    const auto unreachable = [&](std::string text) {
        return earlierAttempts + 1 >= kMaxUnreachableAttempts
                   ? fail(FailureKind::Network, std::move(text))
                   : retry(std::move(text));
    };
    switch (static_cast<CURLcode>(curlResult)) {
        case CURLE_COULDNT_CONNECT:
            return unreachable("服务器拒绝连接"_gbk);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return unreachable("找不到服务器"_gbk);
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            // A certificate that is not trusted stays so however often it is tried.
            return fail(FailureKind::Network, "服务器证书不受信任"_gbk);
        case CURLE_TOO_MANY_REDIRECTS:
            return fail(FailureKind::Network, "重定向过多"_gbk);
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return fail(FailureKind::Network, "地址无效"_gbk);
        case CURLE_BAD_CONTENT_ENCODING:
            return fail(FailureKind::Other, "不支持的内容编码"_gbk);
        case CURLE_LOGIN_DENIED:
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return fail(FailureKind::HttpError, "服务器拒绝访问"_gbk);
        case CURLE_OPERATION_TIMEDOUT:
            return retry("连接超时"_gbk);
        default:
            return retry("连接中断"_gbk);
    }
}

EngineFailure localFileFailure(int error, bool creating) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return {FailureKind::LocalFile, "磁盘已满"_gbk};
        case EACCES:
        case EPERM:
        case EROFS:
            return {FailureKind::LocalFile, "文件夹不可写"_gbk};
        case ENOENT:
        case ENOTDIR:
            return {FailureKind::LocalFile, "文件夹不存在"_gbk};
        case EFBIG:
            return {FailureKind::LocalFile, "文件超过 2 GB"_gbk};
        default:
            return {FailureKind::LocalFile, creating ? "无法创建文件"_gbk : "无法写入文件"_gbk};
    }
}

int64_t retryWaitMs(int attempt, int64_t baseMs, int64_t maxMs, int64_t askedMs) {
    int64_t wait = std::max<int64_t>(baseMs, 0);
    for (int i = 1; i < attempt && wait < maxMs; ++i) wait *= 2;
    return std::min(std::max(wait, askedMs), std::max(maxMs, baseMs));
}

}  // namespace fl
