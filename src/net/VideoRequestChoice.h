#pragma once

// Which of the requests the hidden browser sent while a video page ran is the video file.
// The rows are looked at in the order they were captured; among those whose text contains
// the marker (letter case counting, found as whole GBK characters) the first GET that the
// page's player makes for media wins:
//  - not a preflight, a play-info POST or a HEAD; not the page's document or a frame; not an
//    image, script, style, font, manifest or worker; not JSON, HTML or text; not audio alone
//    (judged by the request's Sec-Fetch-Dest, Accept and file extension);
//  - its answer, once seen, is a video or a byte stream in a 2xx; an error, a page, an image,
//    JSON or text rules it out; a redirect hands the judgement to the later row that requests
//    the new place, whatever its host, while the choice stays the marked row that redirected;
//  - an HLS or DASH manifest, or a segment of one, means the page streams its video in pieces;
//  - a candidate whose answer has not come yet holds the choice for answerWaitMs; after that a
//    media element's request is taken as it is, a script's fetch/XHR is not.
// A row that is no HTTP request, or names no host, never becomes the choice.
//
// Pure: no clock, no I/O. Thread: any.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fl {

// Marks the captured requests that may be the video file.
inline constexpr char kVideoRequestMarker[] = "vcloud";

struct CapturedRequest {
    std::string_view text;  // request line and header lines as sent, maybe followed by a body
    bool overTls = false;   // sent inside TLS: the address is https
    std::optional<std::string_view> responseHead;  // the answer's head once it came back
    int64_t ageMs = 0;                             // since the request was captured
};

enum class VideoRequestVerdict {
    None,     // no candidate among the rows
    Waiting,  // the first candidate's answer has not come yet
    Stream,   // the page's media comes as an HLS or DASH stream
    Chosen,   // the video file's request was found
};

struct VideoRequestChoice {
    VideoRequestVerdict verdict = VideoRequestVerdict::None;
    int row = -1;  // the row that decided (0-based); -1 for None
    // For Chosen: the direct address and the request headers the download needs, as sent.
    std::string address;
    std::optional<std::string> referer;
    std::optional<std::string> cookie;
    std::optional<std::string> userAgent;
};

struct VideoRequestChoiceOptions {
    int64_t answerWaitMs = 3000;
};

VideoRequestChoice chooseVideoRequest(std::span<const CapturedRequest> rows,
                                      const VideoRequestChoiceOptions& options = {});

}  // namespace fl
