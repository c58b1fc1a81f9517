#pragma once

// What a connection does with an answer of the server, decided from what it asked, what the
// answer's head (and, for the first answer of a download, its first bytes) says and what the
// download knows so far. A pure function: no curl, no sockets, no threads. The connection
// threads call it and act on the verdict (ConnectionTransfer.cpp); the download applies an
// accepted or restarting verdict to its own state (EngineDownload::onAnswer).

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
    bool restarted = false;  // a resume has already started over once
};

enum class AnswerAction {
    Wait,          // an interim answer, or a redirect libcurl follows: the final one is to come
    HoldBody,      // the first answer passed by its type: its first bytes decide (judge again)
    Accept,        // write the body from the asked offset (a probe: the file has total bytes)
    Retry,         // not usable now; the connection tries again after the retry wait
    RangeRefused,  // the whole file for a later range: the segment goes back, never written
    Restart,       // a resumed file that is not the same any more: start over from byte 0
    Fail,          // the download cannot go on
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
    SizeChanged,          // the total differs from the known size
    ValidatorChanged,     // ETag or Last-Modified differs from the known ones
    LocalFile,            // accepted, but the file could not be created (set by the download)
};

struct AnswerVerdict {
    AnswerAction action = AnswerAction::Accept;
    AnswerReason reason = AnswerReason::None;
    // Retry, RangeRefused, Fail: what the download reports should it give up on it (GBK).
    EngineFailure failure;
    // Accept in a probe: the size of the file, whether the server honours ranges (the file
    // may then be split among connections), and the validators every later answer and a
    // resume are checked against.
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

}  // namespace fl
