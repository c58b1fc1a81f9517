#include "CorpusCases.h"

namespace fl::test {
namespace {

constexpr const char* kVideo = kSampleVideoSha256;

// clang-format off
constexpr CorpusCase kCases[] = {
    // Plain players: the page's own <video> or a player library from npm.
    {"plain_http", "{{A}}/pages/plain.html", Expect::Video,
     "{{A}}/vcloud/v/plain.mp4?sign=5be1", kVideo, "<video> on an HTTP page"},
    {"plain_https", "{{AS}}/pages/plain.html", Expect::Video,
     "{{AS}}/vcloud/v/plain.mp4?sign=5be1", kVideo, "<video> on an HTTPS page"},
    {"https_video_other_host", "{{AS}}/pages/cross.html", Expect::Video,
     "{{BS}}/vcloud/v/cross.mp4?sign=77a0", kVideo, "HTTPS video on another host"},
    {"videojs", "{{A}}/pages/videojs.html", Expect::Video,
     "{{A}}/vcloud/v/videojs.mp4?sign=a1f3", kVideo, "video.js with an MP4 source"},
    {"plyr", "{{A}}/pages/plyr.html", Expect::Video,
     "{{A}}/vcloud/v/plyr.mp4?sign=c9e2", kVideo, "Plyr with an MP4 source"},
    {"mediaelement", "{{A}}/pages/mediaelement.html", Expect::Video,
     "{{A}}/vcloud/v/mejs.mp4?sign=0d44", kVideo, "MediaElement with an MP4 source"},
    // Requests to the video service that are not the video.
    {"play_info_api", "{{A}}/pages/playinfo.html", Expect::Video,
     "{{B}}/vcloud/v/api.mp4?token=9d2c41", kVideo,
     "source set after a preflight OPTIONS and a POST to a JSON play-info API"},
    {"poster_first", "{{A}}/pages/poster.html", Expect::Video,
     "{{A}}/vcloud/v/poster.mp4?sign=41b8", kVideo, "poster image from /vcloud before the video"},
    {"page_address_vcloud", "{{A}}/vcloud/watch/page.html", Expect::Video,
     "{{A}}/vcloud/v/watch.mp4?sign=e07d", kVideo, "the page's own address holds the marker"},
    {"iframe_other_host", "{{A}}/pages/iframe.html", Expect::Video,
     "{{C}}/vcloud/v/embed.mp4?sign=3a6f", kVideo, "player in an iframe of another host"},
    {"redirect_to_cdn", "{{A}}/pages/redirect.html", Expect::Video,
     "{{B}}/vcloud/go/moved.mp4", kVideo, "the video service redirects to a CDN host"},
    // Videos that answer 403 to a download without the page's own headers.
    {"cookie_gated", "{{A}}/pages/cookie.html", Expect::Video,
     "{{A}}/vcloud/gated/cookie.mp4", kVideo, "video needs the cookie the page set"},
    {"referer_gated", "{{A}}/pages/referer.html?from=list", Expect::Video,
     "{{A}}/vcloud/gated/referer.mp4", kVideo, "video needs the page as its Referer"},
    {"user_agent_gated", "{{A}}/pages/useragent.html", Expect::Video,
     "{{A}}/vcloud/gated/ua.mp4", kVideo, "video needs a browser's User-Agent"},
    // Players that wait for the user.
    {"preload_none", "{{A}}/pages/preload-none.html", Expect::Video,
     "{{A}}/vcloud/v/lazy.mp4?sign=9f10", kVideo, "<video preload=none> without autoplay"},
    {"click_to_play", "{{A}}/pages/overlay.html", Expect::Video,
     "{{A}}/vcloud/v/overlay.mp4?sign=62cc", kVideo, "a cover that makes the video when clicked"},
    // Pages that stream: the task gets the manifest the player asked for first.
    {"hls_js", "{{A}}/pages/hlsjs.html", Expect::Stream, "{{A}}/vcloud/hls/master.m3u8", "",
     "hls.js playing an HLS master playlist and then its media playlist"},
    {"hls_variants", "{{A}}/pages/hlsjs-variants.html", Expect::Stream,
     "{{A}}/vcloud/hls2/master.m3u8", "",
     "hls.js playing a master playlist of two video variants and an audio rendition of its own"},
    {"videojs_hls", "{{A}}/pages/videojs-hls.html", Expect::Stream,
     "{{A}}/vcloud/hls/master.m3u8", "", "video.js playing an HLS master playlist"},
    {"native_hls", "{{A}}/pages/native-hls.html", Expect::Stream, "{{A}}/vcloud/hls/index.m3u8",
     "", "<video src=...m3u8>"},
    {"dash_js", "{{A}}/pages/dashjs.html", Expect::Stream, "{{A}}/vcloud/dash/manifest.mpd", "",
     "dash.js playing DASH"},
    {"shaka", "{{A}}/pages/shaka.html", Expect::Stream, "{{A}}/vcloud/dash/manifest.mpd", "",
     "Shaka Player playing DASH"},
    // The address typed is the manifest itself: the browser plays an HLS one in a page of its
    // own and hands a DASH one to its downloads.
    {"typed_m3u8", "{{A}}/vcloud/hls/master.m3u8", Expect::Stream,
     "{{A}}/vcloud/hls/master.m3u8", "", "an HLS master playlist as the page address"},
    {"typed_mpd", "{{A}}/vcloud/dash/manifest.mpd", Expect::Stream,
     "{{A}}/vcloud/dash/manifest.mpd", "", "a DASH manifest as the page address"},
    // Pages without a video to find.
    {"page_404", "{{A}}/pages/missing.html", Expect::Message, "", "", "the page answers 404"},
    {"refused_port", "{{REFUSED}}/pages/plain.html", Expect::Message, "", "",
     "nothing listens on the page's port"},
    {"no_video", "{{A}}/pages/novideo.html", Expect::Message, "", "", "a page without a video"},
};
// clang-format on

}  // namespace

std::span<const CorpusCase> corpusCases() { return kCases; }

const char* expectName(Expect expect) {
    switch (expect) {
        case Expect::Video:
            return "video";
        case Expect::Stream:
            return "stream manifest";
        case Expect::Message:
            return "message";
    }
    return "?";
}

}  // namespace fl::test
