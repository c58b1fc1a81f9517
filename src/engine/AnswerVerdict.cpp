#include "engine/AnswerVerdict.h"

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

AnswerVerdict retry(AnswerReason reason, int status) {
    return verdict(AnswerAction::Retry, reason, statusFailure(status));
}

// The first answer decides the size of the file.
AnswerVerdict judgeProbe(const ServerAnswer& a) {
    AnswerVerdict accepted = verdict(AnswerAction::Accept, AnswerReason::None);
    if (a.status == 206 && a.rangeStart == 0 && a.total >= 0) {
        accepted.total = a.total;
        accepted.ranged = true;
    } else if (a.status == 200 && a.total >= 0) {
        accepted.total = a.total;
    } else if (a.status == 416 && a.total == 0) {
        accepted.total = 0;  // an empty file: there is no byte 0 to ask for
    } else if (a.status == 200 || a.status == 206) {
        // No length: the download could neither resume nor be checked.
        return verdict(AnswerAction::Fail, AnswerReason::NoSize,
                       {FailureKind::Other, "服务器未告知文件大小"_gbk});
    } else {
        return retry(AnswerReason::UnusableStatus, a.status);
    }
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
        return retry(AnswerReason::UnusableStatus, a.status);
    }
    const AnswerReason difference = resumeDifference(asked, a, known);
    if (difference == AnswerReason::None) return verdict(AnswerAction::Accept, difference);
    if (known.restarted) return verdict(AnswerAction::Fail, difference, fileChanged());
    return verdict(AnswerAction::Restart, difference);
}

// An answer for a segment of a file whose size and validators are known.
AnswerVerdict judgeSegment(const TransferRequest& asked, const ServerAnswer& a,
                           const DownloadKnowledge& known) {
    if (a.status == 416) {
        return verdict(AnswerAction::Fail, AnswerReason::RangeNotSatisfiable,
                       {FailureKind::Other, "服务器拒绝了请求的范围"_gbk});
    }
    if (a.status != 200 && a.status != 206) return retry(AnswerReason::UnusableStatus, a.status);
    // The file changed on the server while we fetch it.
    if (!a.etag.empty() && !known.etag.empty() && a.etag != known.etag) {
        return verdict(AnswerAction::Fail, AnswerReason::ValidatorChanged, fileChanged());
    }
    if (a.total >= 0 && a.total != known.total) {
        return verdict(AnswerAction::Fail, AnswerReason::SizeChanged, fileChanged());
    }
    if (a.status == 200) {
        // Never write a whole-file body at an offset; from 0 it is the segment itself.
        if (asked.from == 0 && a.total == known.total) {
            return verdict(AnswerAction::Accept, AnswerReason::None);
        }
        return verdict(AnswerAction::RangeRefused, AnswerReason::RangeIgnored,
                       {FailureKind::Other, "服务器不支持分段下载"_gbk});
    }
    if (a.rangeStart == asked.from) return verdict(AnswerAction::Accept, AnswerReason::None);
    return retry(AnswerReason::RangeMismatch, a.status);
}

}  // namespace

AnswerVerdict AnswerVerdict::noFinalAnswer(int status) {
    return retry(AnswerReason::NoFinalAnswer, status);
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
            if (!content.isVideo()) {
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

}  // namespace fl
