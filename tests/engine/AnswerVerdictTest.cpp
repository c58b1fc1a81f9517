// What a connection does with each answer, judged without a socket: the head is read line by
// line as libcurl hands it over (AnswerHead) and judged against what was asked and what the
// download knows. The engine's use of the verdicts is tested over loopback in the other
// engine tests.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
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
    // The integer value of the action picks the name, so this array must list AnswerAction's
    // values in their declared order.
    constexpr const char* kNames[] = {"Wait", "HoldBody", "Accept", "Retry", "Restart", "Fail"};
    *os << kNames[static_cast<int>(action)];
}

// Reasons print as their integer value only.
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
// A resume is judged against these: a 206 must report total 5000 and must not bring an ETag other
// than "a" or a different Last-Modified date, or the download starts over.
const DownloadKnowledge kResumed{.phase = DownloadPhase::ResumeCheck,
                                 .total = 5000,
                                 .etag = "\"a\"",
                                 .lastModified = "Mon, 01 Jan 2024 00:00:00 GMT"};
// This holds the same facts as kResumed in the Running phase. A mismatched segment offset fails
// here, where on a resume it restarts.
const DownloadKnowledge kRunning{.phase = DownloadPhase::Running,
                                 .total = 5000,
                                 .etag = "\"a\"",
                                 .lastModified = "Mon, 01 Jan 2024 00:00:00 GMT"};

// The defaults describe a plain acceptance with nothing learnt. Several cases fill the first four
// members positionally, as in {A::Fail, R::NotVideo, F::NotVideo, text}, so the order of these
// members must stay as it is.
struct Expect {
    AnswerAction action = AnswerAction::Accept;
    AnswerReason reason = AnswerReason::None;
    FailureKind failure = FailureKind::None;
    std::string text = {};
    // -1 is kept when the size cannot be known. A chunked body, a garbled length, a total of "*"
    // and a gzip body all leave it at -1.
    int64_t total = -1;  // of an accepted probe
    bool ranged = false;
    std::string etag = {};     // carried by an accepted probe
    int64_t retryAfterMs = 0;  // of a retry the server asked to put off
};

// Only what a case sets differs from a 200 answer to a probe with no range asked, no restarts, no
// body bytes and HTTP.
struct Case {
    const char* name;
    int status = 200;
    std::vector<std::string_view> headers = {};
    // The offsets are written as a matching Content-Range carries them, so {1000, 2999} matches
    // "bytes 1000-2999/5000".
    TransferRequest askedRange = {};
    // restarted and rangeRestarts are copied into the DownloadKnowledge before each case is
    // judged.
    bool restarted = false;  // the download has already started over once for a changed file
    int rangeRestarts = 0;   // ... and this often for ranges no longer honoured
    // Left empty, this means no body bytes are held yet. A probe whose type does not decide the
    // matter then gets HoldBody instead of a verdict.
    std::optional<std::string_view> firstBytes = {};  // held first bytes of the first answer
    bool ftp = false;  // the connection's own answer: Content-Range stands for what it made
    // This is used only for the unreadable "HTTP/1.1 OK", which the generated "HTTP/1.1 <status>
    // X" could not produce.
    const char* statusLine = nullptr;  // instead of "HTTP/1.1 <status> X"
    Expect expect = {};
};

// The length of 12 is given explicitly because the literal starts with NUL bytes. A string_view
// built from the pointer alone would end at the first NUL and be empty.
constexpr std::string_view kMp4(
    "\0\0\0\x20"
    "ftypisom",
    12);

// The answer as libcurl hands it over: one line at a time, each with its CR LF.
ServerAnswer readAnswer(const Case& c) {
    // The head goes line by line, as libcurl delivers it.
    AnswerHead head;
    const std::string status =
        c.statusLine ? c.statusLine : "HTTP/1.1 " + std::to_string(c.status) + " X";
    // The kind of each read is checked, so a header the reader does not class as a field fails the
    // case here. Garbled values such as "Content-Length: 12x" are still fields.
    EXPECT_EQ(head.read(status + "\r\n"), AnswerHead::Line::Status);
    for (std::string_view field : c.headers) {
        EXPECT_EQ(head.read(std::string(field) + "\r\n"), AnswerHead::Line::Field);
    }
    // The answer is taken only after the blank line has ended the head.
    EXPECT_EQ(head.read("\r\n"), AnswerHead::Line::End);
    return head.answer();
}

// The cases come as a C array by reference so that one helper serves tables of any length. The
// knowledge comes by value so the shared const tables can be given each case's restart counts.
template <size_t N>
void expectVerdicts(DownloadKnowledge known, const Case (&cases)[N]) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both counts are set on every pass, so one case's restarts never carry into the next.
        known.restarted = c.restarted;
        known.rangeRestarts = c.rangeRestarts;
        // judgeAnswer takes the asked range, the FTP flag, the parsed answer, the download's
        // knowledge and the held first bytes, in that order.
        const AnswerVerdict v =
            judgeAnswer(c.askedRange, c.ftp, readAnswer(c), known, c.firstBytes);
        EXPECT_EQ(v.action, c.expect.action);
        EXPECT_EQ(v.reason, c.expect.reason);
        EXPECT_EQ(v.failure.kind, c.expect.failure);
        EXPECT_EQ(v.failure.text, c.expect.text);
        EXPECT_EQ(v.total, c.expect.total);
        EXPECT_EQ(v.ranged, c.expect.ranged);
        EXPECT_EQ(v.etag, c.expect.etag);
        EXPECT_EQ(v.retryAfterMs, c.expect.retryAfterMs);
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
        {.name = "probe text waits for its bytes",
         .headers = {"Content-Type: text/plain", "Content-Length: 9"},
         .expect = {.action = A::HoldBody}},
        {.name = "probe playlist served as text",
         .headers = {"Content-Type: text/plain", "Content-Length: 9"},
         .firstBytes = "#EXTM3U\n",
         .expect = {A::Fail, R::NotVideo, F::Stream, "HLS"}},
        {.name = "probe text that is text",
         .headers = {"Content-Type: text/plain", "Content-Length: 9"},
         .firstBytes = "Not found",
         .expect = {A::Fail, R::NotVideo, F::NotVideo, "文本"_gbk}},
        {.name = "probe page by type on a 206",
         .status = 206,
         .headers = {"Content-Type: text/html", "Content-Range: bytes 0-8/9"},
         .expect = {A::Fail, R::NotVideo, F::NotVideo, "网页"_gbk}},
        // Of unknown length (chunked, ended by closing, encoded): accepted, size -1, unranged.
        {.name = "probe 200 without a length",
         .headers = {"Transfer-Encoding: chunked", "ETag: \"a\""},
         .firstBytes = kMp4,
         .expect = {.etag = "\"a\""}},
        {.name = "probe 200 with a garbled length",
         .headers = {"Content-Length: 12x"},
         .firstBytes = kMp4},
        {.name = "probe 206 of unknown size",
         .status = 206,
         .headers = {"Content-Range: bytes 0-4999/*"},
         .firstBytes = kMp4},
        {.name = "probe gzip body with a length",
         .headers = {"Content-Length: 3000", "Content-Encoding: gzip"},
         .firstBytes = kMp4},
        {.name = "probe identity encoding",
         .headers = {"Content-Length: 5000", "Content-Encoding: identity"},
         .firstBytes = kMp4,
         .expect = {.total = 5000}},
        {.name = "probe 206 not from 0",
         .status = 206,
         .headers = {"Content-Range: bytes 100-4999/5000"},
         .firstBytes = kMp4,
         .expect = {A::Fail, R::RangeMismatch, F::Other, "服务器返回的范围不对"_gbk}},
        {.name = "probe 416 of an empty file",
         .status = 416,
         .headers = {"Content-Range: bytes */0"},
         .expect = {.total = 0}},
        {.name = "probe 416 of a file",
         .status = 416,
         .headers = {"Content-Range: bytes */5000"},
         .expect = {A::Fail, R::UnusableStatus, F::HttpError, "HTTP 416"}},
        {.name = "probe of 3 GB",
         .headers = {"Content-Length: 3000000000"},
         .firstBytes = kMp4,
         .expect = {A::Fail, R::TooLarge, F::Other, "文件超过 2 GB"_gbk}},
        {.name = "probe 404",
         .status = 404,
         .headers = {"Content-Type: text/html"},
         .expect = {A::Fail, R::UnusableStatus, F::HttpError, "HTTP 404"}},
        {.name = "unreadable status line",
         .statusLine = "HTTP/1.1 OK",
         .expect = {A::Retry, R::UnusableStatus, F::Network, "无效的应答"_gbk}},
        {.name = "redirect",
         .status = 302,
         .headers = {"Location: /v.mp4"},
         .expect = {.action = A::Wait, .reason = R::Redirect}},
        {.name = "redirect without a Location",
         .status = 302,
         .expect = {A::Fail, R::NoLocation, F::HttpError, "重定向没有目标地址"_gbk}},
        {.name = "ftp first answer",
         .headers = {"Content-Range: bytes 0-4999/5000"},
         .ftp = true,
         .expect = {.total = 5000}},
        {.name = "ftp first answer without a size",
         .ftp = true,
         .expect = {A::Fail, R::NoSize, F::Other, "服务器未告知文件大小"_gbk}},
    };
    // Nothing is known yet, so each accepted answer here fixes the size the download will use.
    expectVerdicts(kProbe, cases);
}

// The first answer after a resume from byte 2000: the bytes on disk are continued only for the
// same file from the asked offset; otherwise the download starts over, once.
TEST(AnswerVerdict, ResumedFileIsContinuedOnlyWhenItIsTheSame) {
    // A matching 206 is accepted even without validators and with a text/html type, so the type is
    // not checked again on a resume. A 200 that ignored the range, a different offset, total or
    // validator, a 416, or a gzip body each restart the download from scratch. Once restarted is
    // set, a changed validator fails instead. A 503 is tried again, while a 403 ends the download.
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
        // A paused task resumed after its signed address expired.
        {.name = "resume 403",
         .status = 403,
         .askedRange = {2000, 4999},
         .expect = {A::Fail, R::UnusableStatus, F::HttpError, "HTTP 403"}},
        {.name = "resume gzip body",
         .status = 206,
         .headers = {"Content-Range: bytes 2000-4999/5000", "Content-Encoding: gzip"},
         .askedRange = {2000, 4999},
         .expect = {.action = A::Restart, .reason = R::RangeIgnored}},
    };
    // The validators in kResumed are what the ETag "b" and the later Last-Modified date are
    // compared against.
    expectVerdicts(kResumed, cases);
}

// A segment of the known file: written only from the asked offset of the same file.
TEST(AnswerVerdict, SegmentIsTakenOnlyAtTheAskedOffsetOfTheSameFile) {
    // A 200 is accepted for a segment starting at 0 only when its Content-Length matches the known
    // 5000. Without a length, or for a later segment, it restarts until rangeRestarts reaches
    // kMaxRangeRestarts and then fails. For an FTP transfer, Content-Range 1000-4999 against an
    // asked 1000-2999 is accepted, because there it describes what the connection itself made.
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
         .expect = {A::Fail, R::RangeMismatch, F::Other, "服务器返回的范围不对"_gbk}},
        {.name = "segment with a garbled Content-Range",
         .status = 206,
         .headers = {"Content-Range: bytes 1000-x/5000"},
         .askedRange = {1000, 2999},
         .expect = {A::Fail, R::RangeMismatch, F::Other, "服务器返回的范围不对"_gbk}},
        {.name = "whole file for the segment from 0",
         .headers = {"Content-Length: 5000"},
         .askedRange = {0, 2999},
         .expect = {}},
        // Ranges no longer honoured: fetched again from 0 on one connection, a few times.
        {.name = "whole file for a later segment",
         .headers = {"Content-Length: 5000"},
         .askedRange = {1000, 2999},
         .expect = {.action = A::Restart, .reason = R::RangeIgnored}},
        {.name = "whole file without a length",
         .askedRange = {0, 2999},
         .expect = {.action = A::Restart, .reason = R::RangeIgnored}},
        {.name = "gzip body for a segment",
         .status = 206,
         .headers = {"Content-Range: bytes 1000-2999/5000", "Content-Encoding: gzip"},
         .askedRange = {1000, 2999},
         .expect = {.action = A::Restart, .reason = R::RangeIgnored}},
        {.name = "whole file for a later segment after three restarts",
         .headers = {"Content-Length: 5000"},
         .askedRange = {1000, 2999},
         .rangeRestarts = kMaxRangeRestarts,
         .expect = {A::Fail, R::RangeIgnored, F::Other, "服务器不支持断点续传"_gbk}},
        // Answers that disagree: fetched again from 0 on one connection, once.
        {.name = "whole file of another size",
         .headers = {"Content-Length: 6000"},
         .askedRange = {0, 2999},
         .expect = {.action = A::Restart, .reason = R::SizeChanged}},
        {.name = "segment with another ETag",
         .status = 206,
         .headers = {"Content-Range: bytes 1000-2999/5000", "ETag: \"b\""},
         .askedRange = {1000, 2999},
         .expect = {.action = A::Restart, .reason = R::ValidatorChanged}},
        {.name = "segment with another ETag after starting over",
         .status = 206,
         .headers = {"Content-Range: bytes 1000-2999/5000", "ETag: \"b\""},
         .askedRange = {1000, 2999},
         .restarted = true,
         .expect = {A::Fail, R::ValidatorChanged, F::Other, "服务器上的文件已改变"_gbk}},
        {.name = "segment 416",
         .status = 416,
         .askedRange = {1000, 2999},
         .expect = {A::Fail, R::RangeNotSatisfiable, F::Other, "服务器拒绝了请求的范围"_gbk}},
        // Passing statuses are tried again (after the wait the server asks for); the others
        // end the download.
        {.name = "segment 500",
         .status = 500,
         .askedRange = {1000, 2999},
         .expect = {A::Retry, R::UnusableStatus, F::HttpError, "HTTP 500"}},
        {.name = "segment 408",
         .status = 408,
         .askedRange = {1000, 2999},
         .expect = {A::Retry, R::UnusableStatus, F::HttpError, "HTTP 408"}},
        {.name = "segment 429 with Retry-After",
         .status = 429,
         .headers = {"Retry-After: 7"},
         .askedRange = {1000, 2999},
         .expect = {.action = A::Retry,
                    .reason = R::UnusableStatus,
                    .failure = F::HttpError,
                    .text = "HTTP 429",
                    .retryAfterMs = 7000}},
        {.name = "segment 503 with a Retry-After date",
         .status = 503,
         .headers = {"Retry-After: Wed, 21 Oct 2037 07:28:00 GMT"},
         .askedRange = {1000, 2999},
         .expect = {A::Retry, R::UnusableStatus, F::HttpError, "HTTP 503"}},
        {.name = "segment 410",
         .status = 410,
         .askedRange = {1000, 2999},
         .expect = {A::Fail, R::UnusableStatus, F::HttpError, "HTTP 410"}},
        {.name = "segment 204",
         .status = 204,
         .askedRange = {1000, 2999},
         .expect = {A::Fail, R::UnusableStatus, F::HttpError, "HTTP 204"}},
        {.name = "ftp segment",
         .status = 206,
         .headers = {"Content-Range: bytes 1000-4999/5000"},
         .askedRange = {1000, 2999},
         .ftp = true,
         .expect = {}},
    };
    // In this table, 500, 408, 429 and 503 are retried, while 410 and 204 fail. Retry-After in
    // seconds gives 7 s as 7000 ms, but the date form leaves retryAfterMs at 0.
    expectVerdicts(kRunning, cases);
}

// A transfer that brought no answer: by its libcurl result, and for an unreachable server by
// how often it came in a row.
TEST(AnswerVerdict, TransferWithoutAnAnswerIsPassingOrLastingByItsResult) {
    // The defaults describe a network failure that is tried again, so only the other outcomes
    // spell out action and kind.
    struct TransportCase {
        const char* name;
        CURLcode result = CURLE_OK;
        int earlierAttempts = 0;
        AnswerAction action = AnswerAction::Retry;
        FailureKind kind = FailureKind::Network;
        std::string text = {};
    };
    // With kMaxUnreachableAttempts - 2 earlier refusals the transfer is still retried, and with
    // kMaxUnreachableAttempts - 1 it fails. A reset after 50 earlier attempts is still retried, so
    // this count bounds only refusals and unknown hosts among these cases. Certificate, redirect
    // and scheme errors fail at once.
    const TransportCase cases[] = {
        {.name = "refused once", .result = CURLE_COULDNT_CONNECT, .text = "服务器拒绝连接"_gbk},
        {.name = "refused again",
         .result = CURLE_COULDNT_CONNECT,
         .earlierAttempts = kMaxUnreachableAttempts - 2,
         .text = "服务器拒绝连接"_gbk},
        {.name = "refused every time",
         .result = CURLE_COULDNT_CONNECT,
         .earlierAttempts = kMaxUnreachableAttempts - 1,
         .action = A::Fail,
         .text = "服务器拒绝连接"_gbk},
        {.name = "unknown host every time",
         .result = CURLE_COULDNT_RESOLVE_HOST,
         .earlierAttempts = kMaxUnreachableAttempts - 1,
         .action = A::Fail,
         .text = "找不到服务器"_gbk},
        {.name = "reset",
         .result = CURLE_RECV_ERROR,
         .earlierAttempts = 50,
         .text = "连接中断"_gbk},
        {.name = "nothing", .result = CURLE_GOT_NOTHING, .text = "连接中断"_gbk},
        {.name = "time-out", .result = CURLE_OPERATION_TIMEDOUT, .text = "连接超时"_gbk},
        {.name = "untrusted certificate",
         .result = CURLE_PEER_FAILED_VERIFICATION,
         .action = A::Fail,
         .text = "服务器证书不受信任"_gbk},
        {.name = "redirect loop",
         .result = CURLE_TOO_MANY_REDIRECTS,
         .action = A::Fail,
         .text = "重定向过多"_gbk},
        {.name = "redirect to another scheme",
         .result = CURLE_UNSUPPORTED_PROTOCOL,
         .action = A::Fail,
         .text = "地址无效"_gbk},
        {.name = "unknown content encoding",
         .result = CURLE_BAD_CONTENT_ENCODING,
         .action = A::Fail,
         .kind = F::Other,
         .text = "不支持的内容编码"_gbk},
        {.name = "ftp file missing",
         .result = CURLE_REMOTE_FILE_NOT_FOUND,
         .action = A::Fail,
         .kind = F::HttpError,
         .text = "服务器拒绝访问"_gbk},
    };
    // Each case gets its libcurl result and the number of earlier attempts.
    for (const TransportCase& c : cases) {
        SCOPED_TRACE(c.name);
        const AnswerVerdict v = judgeTransport(c.result, c.earlierAttempts);
        EXPECT_EQ(v.action, c.action);
        // Every transport verdict carries the Transport reason, whatever the action.
        EXPECT_EQ(v.reason, R::Transport);
        EXPECT_EQ(v.failure.kind, c.kind);
        EXPECT_EQ(v.failure.text, c.text);
    }
}

// Each errno is turned into a LocalFile failure whose text names what to mend. ENOSPC and EDQUOT
// share a text, as do EACCES and EROFS, and ENOENT and ENOTDIR. EIO while writing and ECANCELED
// while creating fall outside these pairs and get two different general texts.
TEST(AnswerVerdict, LocalFileFailuresSayWhatTheUserCanMend) {
    struct FileCase {
        int error;
        bool creating;
        std::string text;
    };
    const FileCase cases[] = {
        {ENOSPC, false, "磁盘已满"_gbk},    {EDQUOT, true, "磁盘已满"_gbk},
        {EACCES, true, "文件夹不可写"_gbk}, {EROFS, true, "文件夹不可写"_gbk},
        {ENOENT, true, "文件夹不存在"_gbk}, {ENOTDIR, true, "文件夹不存在"_gbk},
        {EIO, false, "无法写入文件"_gbk},   {ECANCELED, true, "无法创建文件"_gbk},
    };
    for (const FileCase& c : cases) {
        // The trace shows the errno number of a failing case.
        SCOPED_TRACE(c.error);
        const EngineFailure failure = localFileFailure(c.error, c.creating);
        EXPECT_EQ(failure.kind, F::LocalFile);
        EXPECT_EQ(failure.text, c.text);
    }
}

// Waits grow with failures in a row up to the limit; the server's Retry-After is kept up to it.
TEST(AnswerVerdict, RetryWaitsGrowUpToTheLimit) {
    // The wait is base times 2^(attempt-1), raised to the server's ask if that is larger, and
    // capped at the limit. Attempt 4 gives 5000 × 8 = 40000. Attempt 5 would give 80000 and is
    // capped to 60000. Attempt 3 with an ask of 7000 gives max(20000, 7000) = 20000. An ask of
    // 3600000 is capped to 60000.
    struct WaitCase {
        int attempt;
        int64_t askedMs, expectedMs;
    };
    const WaitCase cases[] = {{1, 0, 5000},     {2, 0, 10000},      {4, 0, 40000},
                              {5, 0, 60000},    {900, 0, 60000},    {1, 7000, 7000},
                              {3, 7000, 20000}, {1, 3600000, 60000}};
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.attempt);
        // The base is 5000 ms and the limit 60000 ms. Attempt 900 still yields the limit.
        EXPECT_EQ(retryWaitMs(c.attempt, 5000, 60000, c.askedMs), c.expectedMs);
    }
}

// noFinalAnswer is used for a body that came before any final answer, and it always retries. The
// last status seen decides the failure.
TEST(AnswerVerdict, BodyBeforeAnyFinalAnswerIsTriedAgain) {
    // After a 302 the failure is an HTTP error naming that status.
    const AnswerVerdict afterRedirect = AnswerVerdict::noFinalAnswer(302);
    EXPECT_EQ(afterRedirect.action, AnswerAction::Retry);
    EXPECT_EQ(afterRedirect.reason, AnswerReason::NoFinalAnswer);
    EXPECT_EQ(afterRedirect.failure.kind, FailureKind::HttpError);
    EXPECT_EQ(afterRedirect.failure.text, "HTTP 302");
    // Status 0 means no head was read at all. It gives a Network failure with the same text as an
    // unreadable status line.
    const AnswerVerdict withoutHead = AnswerVerdict::noFinalAnswer(0);
    EXPECT_EQ(withoutHead.failure.kind, FailureKind::Network);
    EXPECT_EQ(withoutHead.failure.text, "无效的应答"_gbk);
}

}  // namespace
}  // namespace fl
