#pragma once

// Which of the requests the hidden browser sent while a video page ran is the video file, or
// the manifest of the stream the page plays. The rows are looked at in the order they were
// captured; among those whose text contains the marker (letter case counting, found as whole
// GBK characters) the first GET that the page's player makes for media wins:
//  - not a preflight, a play-info POST or a HEAD; not the page's document or a frame; not an
//    image, script, style, font, web-app manifest or worker; not JSON, HTML or text; not audio
//    alone (judged by the request's Sec-Fetch-Dest, Accept and file extension);
//  - its answer, once seen, is a video, a byte stream, an HLS playlist or a DASH manifest in a
//    2xx; an error, a page, an image, JSON or text rules it out; a redirect hands the
//    judgement to the later row that requests the new place, whatever its host, while the
//    choice stays the marked row that redirected;
//  - an HLS playlist or a DASH manifest (by the request's extension or Accept, or by the
//    answer's type) is chosen as a stream: the engine downloads it into one file. A player
//    asks for the master playlist before the variants it names, so the first marked manifest
//    is the master. The page's own document counts only when its answer is a manifest: the
//    address given was the manifest itself;
//  - a segment of a stream (.ts, .m4s, video/iso.segment) with no marked manifest before it
//    leaves nothing to download whole: the page streams in pieces;
//  - a candidate whose answer has not come yet holds the choice for answerWaitMs; after that a
//    media element's request or a manifest is taken as it is, a script's other fetch/XHR is
//    not.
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
    Stream,   // only segments of an HLS or DASH stream were seen, no manifest
    Chosen,   // the video file's or the stream manifest's request was found
};

struct VideoRequestChoice {
    VideoRequestVerdict verdict = VideoRequestVerdict::None;
    int row = -1;  // the row that decided (0-based); -1 for None
    // For Chosen: the direct address and the request headers the download needs, as sent.
    std::string address;
    // For Chosen: the address names an HLS playlist or a DASH manifest, which the engine makes
    // into one .mp4, rather than a video file.
    bool stream = false;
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
