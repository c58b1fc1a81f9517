#pragma once

// What one captured request and its answer say about being the page's video: the judgement
// of a single row, without looking at the rows around it. The texts are the bytes as they
// went over the wire (GBK where they hold text). Thread: any; no state.

#include <optional>
#include <string>
#include <string_view>

namespace fl {

// The request line, the Host line and the headers the download needs, taken from a captured
// request text. valid is false for a text that is no HTTP request with an origin-form path
// and a host: such a row never becomes a task.
struct CapturedRequestHead {
    bool valid = false;
    std::string method;
    std::string address;  // scheme + host + path
    std::optional<std::string> referer;
    std::optional<std::string> cookie;  // several Cookie lines joined with "; "
    std::optional<std::string> userAgent;
    std::string fetchDest;   // Sec-Fetch-Dest in lower case; empty when not sent
    std::string accept;      // the first media range of Accept in lower case, no parameters
    bool xhrMarked = false;  // X-Requested-With: XMLHttpRequest
};

CapturedRequestHead parseCapturedRequest(std::string_view requestText, bool overTls);

// The request alone, before any answer.
enum class RequestLook {
    NotMedia,   // not a GET, a frame, an image, a script, a style, an API call...
    Document,   // a navigation: only an answer that is a stream manifest makes it media
    AudioOnly,  // an audio element, audio/* wanted, an audio file
    Manifest,   // an HLS playlist or a DASH manifest: the answer or the wait decides
    Segment,    // one piece of an HLS or DASH stream
    Media,      // may be the video: the answer or the wait decides
};

RequestLook judgeRequest(const CapturedRequestHead& request);

// The answer head that came back for it.
enum class AnswerLook {
    Unknown,   // no usable final answer (interim 1xx, not an HTTP status line)
    Media,     // a video or a byte stream
    Manifest,  // an HLS playlist or a DASH manifest
    Segment,   // a DASH segment
    Rejected,  // an error status, a page, an image, JSON, text, audio
    Redirect,  // a 3xx that names its new place
};

struct AnswerJudgement {
    AnswerLook look = AnswerLook::Unknown;
    std::string location;  // for Redirect: the Location value as sent
    // A 2xx of a text or XML type, Rejected for itself: servers give playlists and manifests
    // these types too, so a request that asked for one is still taken (the engine reads its
    // first bytes).
    bool textual = false;
};

AnswerJudgement judgeAnswer(std::string_view responseHead);

}  // namespace fl
