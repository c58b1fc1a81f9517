// What a connection does with each answer, judged without a socket: the head is read line by
// line as libcurl hands it over (AnswerHead) and judged against what was asked and what the
// download knows. The engine's use of the verdicts is tested over loopback in the other
// engine tests.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AnswerHead.h"
#include "engine/AnswerVerdict.h"
#include "text/GbkLiteral.h"

namespace fl {

// Names in failure messages instead of bytes.
void PrintTo(AnswerAction action, std::ostream* os) {
    constexpr const char* kNames[] = {"Wait",         "HoldBody", "Accept", "Retry",
                                      "RangeRefused", "Restart",  "Fail"};
    *os << kNames[static_cast<int>(action)];
}

void PrintTo(AnswerReason reason, std::ostream* os) {
    *os << "reason " << static_cast<int>(reason);
}

namespace {

using A = AnswerAction;
using R = AnswerReason;
using F = FailureKind;

// What the download knows: nothing yet; a file of 5000 bytes resumed from the bytes of a stop;
// the same file being fetched in segments.
const DownloadKnowledge kProbe{};
const DownloadKnowledge kResumed{.phase = DownloadPhase::ResumeCheck,
                                 .total = 5000,
                                 .etag = "\"a\"",
                                 .lastModified = "Mon, 01 Jan 2024 00:00:00 GMT"};
const DownloadKnowledge kRunning{.phase = DownloadPhase::Running,
                                 .total = 5000,
                                 .etag = "\"a\"",
                                 .lastModified = "Mon, 01 Jan 2024 00:00:00 GMT"};

struct Expect {
    AnswerAction action = AnswerAction::Accept;
    AnswerReason reason = AnswerReason::None;
    FailureKind failure = FailureKind::None;
    std::string text = {};
    int64_t total = -1;  // of an accepted probe
    bool ranged = false;
    std::string etag = {};  // carried by an accepted probe
};

struct Case {
    const char* name;
    int status = 200;
    std::vector<std::string_view> headers = {};
    TransferRequest askedRange = {};
    bool restarted = false;                           // a resume has already started over once
    std::optional<std::string_view> firstBytes = {};  // held first bytes of the first answer
    bool ftp = false;  // the connection's own answer: Content-Range stands for what it made
    const char* statusLine = nullptr;  // instead of "HTTP/1.1 <status> X"
    Expect expect = {};
};

constexpr std::string_view kMp4(
    "\0\0\0\x20"
    "ftypisom",
    12);

// The answer as libcurl hands it over: one line at a time, each with its CR LF.
ServerAnswer readAnswer(const Case& c) {
    AnswerHead head;
    const std::string status =
        c.statusLine ? c.statusLine : "HTTP/1.1 " + std::to_string(c.status) + " X";
    EXPECT_EQ(head.read(status + "\r\n"), AnswerHead::Line::Status);
    for (std::string_view field : c.headers) {
        EXPECT_EQ(head.read(std::string(field) + "\r\n"), AnswerHead::Line::Field);
    }
    EXPECT_EQ(head.read("\r\n"), AnswerHead::Line::End);
    return head.answer();
}

template <size_t N>
void expectVerdicts(DownloadKnowledge known, const Case (&cases)[N]) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        known.restarted = c.restarted;
        const AnswerVerdict v =
            judgeAnswer(c.askedRange, c.ftp, readAnswer(c), known, c.firstBytes);
        EXPECT_EQ(v.action, c.expect.action);
        EXPECT_EQ(v.reason, c.expect.reason);
        EXPECT_EQ(v.failure.kind, c.expect.failure);
        EXPECT_EQ(v.failure.text, c.expect.text);
        EXPECT_EQ(v.total, c.expect.total);
        EXPECT_EQ(v.ranged, c.expect.ranged);
        EXPECT_EQ(v.etag, c.expect.etag);
    }
}

// The first answer of a download: its type first, then its first bytes, then its size. FTP
// answers have no head and are not checked for content.
TEST(AnswerVerdict, FirstAnswerIsCheckedForVideoAndDecidesTheSize) {
    const Case cases[] = {
        {.name = "probe 200 with a length, head only",
         .headers = {"Content-Length: 5000"},
         .expect = {.action = A::HoldBody}},
        {.name = "probe 200 with a length",
         .headers = {"Content-Length: 5000", "ETag: \"a\""},
         .firstBytes = kMp4,
         .expect = {.total = 5000, .etag = "\"a\""}},
        {.name = "probe 206 from 0",
         .status = 206,
         .headers = {"Content-Range: bytes 0-4999/5000"},
         .firstBytes = kMp4,
         .expect = {.total = 5000, .ranged = true}},
        {.name = "probe page by type",
         .headers = {"Content-Type: text/html", "Content-Length: 9"},
         .expect = {A::Fail, R::NotVideo, F::NotVideo, "网页"_gbk}},
        {.name = "probe playlist by bytes",
         .headers = {"Content-Length: 9"},
         .firstBytes = "#EXTM3U\n",
         .expect = {A::Fail, R::NotVideo, F::Stream, "HLS"}},
        {.name = "probe page by type on a 206",
         .status = 206,
         .headers = {"Content-Type: text/html", "Content-Range: bytes 0-8/9"},
         .expect = {A::Fail, R::NotVideo, F::NotVideo, "网页"_gbk}},
        {.name = "probe 200 without a length",
         .firstBytes = kMp4,
         .expect = {A::Fail, R::NoSize, F::Other, "服务器未告知文件大小"_gbk}},
        {.name = "probe 200 with a garbled length",
         .headers = {"Content-Length: 12x"},
         .firstBytes = kMp4,
         .expect = {A::Fail, R::NoSize, F::Other, "服务器未告知文件大小"_gbk}},
        {.name = "probe 206 not from 0",
         .status = 206,
         .headers = {"Content-Range: bytes 100-4999/5000"},
         .firstBytes = kMp4,
         .expect = {A::Fail, R::NoSize, F::Other, "服务器未告知文件大小"_gbk}},
        {.name = "probe 206 of unknown size",
         .status = 206,
         .headers = {"Content-Range: bytes 0-4999/*"},
         .firstBytes = kMp4,
         .expect = {A::Fail, R::NoSize, F::Other, "服务器未告知文件大小"_gbk}},
        {.name = "probe 416 of an empty file",
         .status = 416,
         .headers = {"Content-Range: bytes */0"},
         .expect = {.total = 0}},
        {.name = "probe 416 of a file",
         .status = 416,
         .headers = {"Content-Range: bytes */5000"},
         .expect = {A::Retry, R::UnusableStatus, F::HttpError, "HTTP 416"}},
        {.name = "probe of 3 GB",
         .headers = {"Content-Length: 3000000000"},
         .firstBytes = kMp4,
         .expect = {A::Fail, R::TooLarge, F::Other, "文件超过 2 GB"_gbk}},
        {.name = "probe 404",
         .status = 404,
         .headers = {"Content-Type: text/html"},
         .expect = {A::Retry, R::UnusableStatus, F::HttpError, "HTTP 404"}},
        {.name = "unreadable status line",
         .statusLine = "HTTP/1.1 OK",
         .expect = {A::Retry, R::UnusableStatus, F::Network, "无效的应答"_gbk}},
        {.name = "redirect",
         .status = 302,
         .headers = {"Location: /v.mp4"},
         .expect = {.action = A::Wait, .reason = R::Redirect}},
        {.name = "redirect without a Location",
         .status = 302,
         .expect = {A::Retry, R::UnusableStatus, F::HttpError, "HTTP 302"}},
        {.name = "ftp first answer",
         .headers = {"Content-Range: bytes 0-4999/5000"},
         .ftp = true,
         .expect = {.total = 5000}},
        {.name = "ftp first answer without a size",
         .ftp = true,
         .expect = {A::Fail, R::NoSize, F::Other, "服务器未告知文件大小"_gbk}},
    };
    expectVerdicts(kProbe, cases);
}

// The first answer after a resume from byte 2000: the bytes on disk are continued only for the
// same file from the asked offset; otherwise the download starts over, once.
TEST(AnswerVerdict, ResumedFileIsContinuedOnlyWhenItIsTheSame) {
    const Case cases[] = {
        {.name = "resume same file",
         .status = 206,
         .headers = {"Content-Range: bytes 2000-4999/5000", "ETag: \"a\"",
                     "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT"},
         .askedRange = {2000, 4999},
         .expect = {}},
        {.name = "resume without validators",
         .status = 206,
         .headers = {"Content-Range: bytes 2000-4999/5000", "Content-Type: text/html"},
         .askedRange = {2000, 4999},
         .expect = {}},
        {.name = "resume range ignored",
         .headers = {"Content-Length: 5000"},
         .askedRange = {2000, 4999},
         .expect = {.action = A::Restart, .reason = R::RangeIgnored}},
        {.name = "resume at another offset",
         .status = 206,
         .headers = {"Content-Range: bytes 0-4999/5000"},
         .askedRange = {2000, 4999},
         .expect = {.action = A::Restart, .reason = R::RangeMismatch}},
        {.name = "resume size changed",
         .status = 206,
         .headers = {"Content-Range: bytes 2000-5999/6000"},
         .askedRange = {2000, 4999},
         .expect = {.action = A::Restart, .reason = R::SizeChanged}},
        {.name = "resume ETag changed",
         .status = 206,
         .headers = {"Content-Range: bytes 2000-4999/5000", "ETag: \"b\""},
         .askedRange = {2000, 4999},
         .expect = {.action = A::Restart, .reason = R::ValidatorChanged}},
        {.name = "resume Last-Modified changed",
         .status = 206,
         .headers = {"Content-Range: bytes 2000-4999/5000",
                     "Last-Modified: Tue, 02 Jan 2024 00:00:00 GMT"},
         .askedRange = {2000, 4999},
         .expect = {.action = A::Restart, .reason = R::ValidatorChanged}},
        {.name = "resume changed again after starting over",
         .status = 206,
         .headers = {"Content-Range: bytes 2000-4999/5000", "ETag: \"b\""},
         .askedRange = {2000, 4999},
         .restarted = true,
         .expect = {A::Fail, R::ValidatorChanged, F::Other, "服务器上的文件已改变"_gbk}},
        {.name = "resume 416",
         .status = 416,
         .headers = {"Content-Range: bytes */5000"},
         .askedRange = {2000, 4999},
         .expect = {.action = A::Restart, .reason = R::RangeNotSatisfiable}},
        {.name = "resume 503",
         .status = 503,
         .askedRange = {2000, 4999},
         .expect = {A::Retry, R::UnusableStatus, F::HttpError, "HTTP 503"}},
    };
    expectVerdicts(kResumed, cases);
}

// A segment of the known file: written only from the asked offset of the same file.
TEST(AnswerVerdict, SegmentIsTakenOnlyAtTheAskedOffsetOfTheSameFile) {
    const Case cases[] = {
        {.name = "interim 100", .status = 100, .expect = {.action = A::Wait, .reason = R::Interim}},
        {.name = "segment at the asked offset",
         .status = 206,
         .headers = {"Content-Range: bytes 1000-2999/5000", "ETag: \"a\""},
         .askedRange = {1000, 2999},
         .expect = {}},
        {.name = "segment at another offset",
         .status = 206,
         .headers = {"Content-Range: bytes 0-2999/5000"},
         .askedRange = {1000, 2999},
         .expect = {A::Retry, R::RangeMismatch, F::HttpError, "HTTP 206"}},
        {.name = "segment with a garbled Content-Range",
         .status = 206,
         .headers = {"Content-Range: bytes 1000-x/5000"},
         .askedRange = {1000, 2999},
         .expect = {A::Retry, R::RangeMismatch, F::HttpError, "HTTP 206"}},
        {.name = "whole file for the segment from 0",
         .headers = {"Content-Length: 5000"},
         .askedRange = {0, 2999},
         .expect = {}},
        {.name = "whole file for a later segment",
         .headers = {"Content-Length: 5000"},
         .askedRange = {1000, 2999},
         .expect = {A::RangeRefused, R::RangeIgnored, F::Other, "服务器不支持分段下载"_gbk}},
        {.name = "whole file without a length",
         .askedRange = {0, 2999},
         .expect = {A::RangeRefused, R::RangeIgnored, F::Other, "服务器不支持分段下载"_gbk}},
        {.name = "whole file of another size",
         .headers = {"Content-Length: 6000"},
         .askedRange = {0, 2999},
         .expect = {A::Fail, R::SizeChanged, F::Other, "服务器上的文件已改变"_gbk}},
        {.name = "segment with another ETag",
         .status = 206,
         .headers = {"Content-Range: bytes 1000-2999/5000", "ETag: \"b\""},
         .askedRange = {1000, 2999},
         .expect = {A::Fail, R::ValidatorChanged, F::Other, "服务器上的文件已改变"_gbk}},
        {.name = "segment 416",
         .status = 416,
         .askedRange = {1000, 2999},
         .expect = {A::Fail, R::RangeNotSatisfiable, F::Other, "服务器拒绝了请求的范围"_gbk}},
        {.name = "segment 500",
         .status = 500,
         .askedRange = {1000, 2999},
         .expect = {A::Retry, R::UnusableStatus, F::HttpError, "HTTP 500"}},
        {.name = "ftp segment",
         .status = 206,
         .headers = {"Content-Range: bytes 1000-4999/5000"},
         .askedRange = {1000, 2999},
         .ftp = true,
         .expect = {}},
    };
    expectVerdicts(kRunning, cases);
}

TEST(AnswerVerdict, BodyBeforeAnyFinalAnswerIsTriedAgain) {
    const AnswerVerdict afterRedirect = AnswerVerdict::noFinalAnswer(302);
    EXPECT_EQ(afterRedirect.action, AnswerAction::Retry);
    EXPECT_EQ(afterRedirect.reason, AnswerReason::NoFinalAnswer);
    EXPECT_EQ(afterRedirect.failure.kind, FailureKind::HttpError);
    EXPECT_EQ(afterRedirect.failure.text, "HTTP 302");
    const AnswerVerdict withoutHead = AnswerVerdict::noFinalAnswer(0);
    EXPECT_EQ(withoutHead.failure.kind, FailureKind::Network);
    EXPECT_EQ(withoutHead.failure.text, "无效的应答"_gbk);
}

}  // namespace
}  // namespace fl
