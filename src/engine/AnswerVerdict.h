#pragma once

// What a connection does with an answer of the server, decided from what it asked, what the
// answer's head (and, for the first answer of a download, its first bytes) says and what the
// download knows so far; and what it does when a transfer brought no answer at all (a libcurl
// result) or the local file failed. Pure functions: no sockets, no threads, no state. The
// connection threads call them and act on the verdict (ConnectionTransfer.cpp); the download
// applies an accepted or restarting verdict to its own state (EngineDownload::onAnswer).
//
// A verdict tells passing faults from lasting ones: Retry for what may clear up (time-outs, a
// reset, 408, 429, 5xx), Fail for what no retry changes (other 4xx, an untrusted certificate,
// endless redirects, a wrong Content-Range, a full disk), so that a download that cannot
// succeed ends at once with a reason the user can read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/AnswerHead.h"
#include "tasks/DownloadEngine.h"

namespace fl {

// The events carry sizes as 32-bit numbers: a larger file cannot be reported.
constexpr int64_t kMaxFileSize = 0x7FFFFFFF;

// What a connection asks for: bytes from..to of the file. HTTP sends it as a Range (also
// "0-" for the first request), FTP as the offset to resume from.
struct TransferRequest {
    int64_t from = 0;
    int64_t to = -1;  // last byte, -1 open-ended
};

enum class DownloadPhase {
    Probe,        // no answer accepted yet: the next one decides the size and creates the file
    ResumeCheck,  // resumed: the first answer must show the same file as before the stop
    Running,      // size and validators known; the segments are being fetched
};

// What the download knows when an answer arrives.
struct DownloadKnowledge {
    DownloadPhase phase = DownloadPhase::Probe;
    int64_t total = -1;  // size of the file; -1 while probing
    // Validators of the file being fetched (from the accepted first answer or the resume
    // bytes); empty when the server sent none.
    std::string etag = {};
    std::string lastModified = {};
    bool restarted = false;  // the file changed once already and the download started over
    // How often the download started over because the server stopped honouring ranges.
    int rangeRestarts = 0;
};

// A download starts over from byte 0 at most this often because ranges were ignored after
// the first answer (a server without ranges that keeps cutting the body can never finish).
constexpr int kMaxRangeRestarts = 3;
// A refused connection or an unknown host name is tried this many times in a row before it
// counts as lasting.
constexpr int kMaxUnreachableAttempts = 3;

enum class AnswerAction {
    Wait,      // an interim answer, or a redirect libcurl follows: the final one is to come
    HoldBody,  // the first answer passed by its type: its first bytes decide (judge again)
    Accept,    // write the body from the asked offset (a probe: the file has total bytes)
    Retry,     // not usable now; the connection tries again after the retry wait
    Restart,   // the bytes on disk cannot be continued (the file changed, or ranges are no
               // longer honoured): start over from byte 0 on this connection alone
    Fail,      // the download cannot go on
};

// Why, beyond the action: the ground for telling passing faults from lasting ones.
enum class AnswerReason {
    None,
    Interim,              // 1xx
    Redirect,             // 3xx with a Location
    NotVideo,             // the first answer is a page, a playlist, ... (failure says which)
    UnusableStatus,       // a status the phase cannot use (0: no readable status line)
    NoFinalAnswer,        // body bytes before any final answer
    NoSize,               // the first answer does not tell the file's size
    TooLarge,             // larger than kMaxFileSize
    RangeNotSatisfiable,  // 416 for a segment of a known file
    RangeIgnored,         // 200, whole file, for a request that does not start at 0
    RangeMismatch,        // 206 starting elsewhere than asked
    NoLocation,           // 3xx without a Location: nowhere to go
    SizeChanged,          // the total differs from the known size
    ValidatorChanged,     // ETag or Last-Modified differs from the known ones
    LocalFile,            // accepted, but the file could not be created (set by the download)
    Transport,            // no answer: the libcurl result of the transfer decides
};

struct AnswerVerdict {
    AnswerAction action = AnswerAction::Accept;
    AnswerReason reason = AnswerReason::None;
    // Retry, Fail: what the download reports should it give up on it (GBK).
    EngineFailure failure;
    // Retry: the server asked to wait at least this long (Retry-After); 0 none.
    int64_t retryAfterMs = 0;
    // Accept in a probe: the size of the file (-1: not known before the body ends; the file is
    // then fetched whole on one connection), whether the server honours ranges (the file may
    // then be split among connections), and the validators every later answer and a resume
    // are checked against.
    int64_t total = -1;
    bool ranged = false;
    std::string etag;
    std::string lastModified;

    // Body bytes arrived while no final answer had been judged (HTTP only): tried again.
    // status: of the latest head, 0 when none was readable.
    static AnswerVerdict noFinalAnswer(int status);
};

// Judges one answer. answer: what the head says (AnswerHead), or for FTP what the connection
// made of libcurl's size report. ftp: the answer has no head of its own and no content check.
// firstBytes: for the first answer of an HTTP download, the first kContentSniffBytes of its
// body (fewer when it is shorter) once held; nullopt at the end of the head.
AnswerVerdict judgeAnswer(const TransferRequest& asked, bool ftp, const ServerAnswer& answer,
                          const DownloadKnowledge& known,
                          std::optional<std::string_view> firstBytes = std::nullopt);

// Judges a transfer that ended before any final answer was judged: curlResult is its libcurl
// result (CURLcode), earlierAttempts how many attempts of this connection in a row ended with
// the same result before it. Retry or Fail, reason Transport.
AnswerVerdict judgeTransport(int curlResult, int earlierAttempts);

// Why the local file could not be created (creating) or written, from errno.
EngineFailure localFileFailure(int error, bool creating);

// How long a connection waits before its attempt number `attempt` (1 for the first retry):
// the wait doubles from baseMs with every failure in a row up to maxMs; a wait the server
// asked for (askedMs, from Retry-After) is kept up to maxMs.
int64_t retryWaitMs(int attempt, int64_t baseMs, int64_t maxMs, int64_t askedMs);

}  // namespace fl
