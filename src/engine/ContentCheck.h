#pragma once

// Is the first answer of an HTTP(S) download a video file at all? The address the program
// picked from the page's traffic may name the page itself, a picture, a script, JSON or the
// playlist of a segmented stream; saving any of these as the video would end in a "finished"
// task that no player opens. A pure decision, kept away from sockets and threads.

#include <cstddef>
#include <string>
#include <string_view>

#include "tasks/DownloadEngine.h"

namespace fl {

// How many bytes of the body the engine reads before it decides (fewer when the body is
// shorter). Enough for an XML declaration and a comment before the root element.
constexpr size_t kContentSniffBytes = 1024;

enum class ContentKind {
    Video,  // nothing says otherwise: video/*, application/octet-stream, no type, ...
    Page,
    Text,
    Image,
    Json,
    Script,
    Stylesheet,
    Xml,
    HlsPlaylist,
    DashManifest,
};

struct ContentVerdict {
    ContentKind kind = ContentKind::Video;

    bool isVideo() const { return kind == ContentKind::Video; }
    // A text or XML type: servers give playlists and manifests these too, so the first bytes
    // still tell whether the body is one.
    bool mayBeStream() const { return kind == ContentKind::Text || kind == ContentKind::Xml; }
    // None for a video, Stream for a playlist or manifest, NotVideo for the rest.
    FailureKind failure() const;
    // GBK: what the server sent ("网页", "图片", "HLS", ...); empty for a video.
    std::string text() const;
};

// contentType: the value of the answer's Content-Type header, empty when there is none.
// firstBytes: the first bytes of the body as far as they have arrived (possibly none). The
// type decides first; a type that passes is then checked against the bytes, whatever it says,
// and a text or XML body that starts as a playlist or a manifest is one.
ContentVerdict judgeContent(std::string_view contentType, std::string_view firstBytes);

}  // namespace fl
