// The choice of the video request over captured rows as the hidden Chromium sends them: no
// socket, no browser. Each case is the capture of one page.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ChromiumRequests.h"
#include "net/VideoRequestChoice.h"

namespace fl {

// Lets gtest print a verdict by name instead of by number in failure messages. The name table
// assumes the four enumerators are 0 to 3 in this order.
void PrintTo(VideoRequestVerdict verdict, std::ostream* out) {
    static constexpr const char* kNames[] = {"None", "Waiting", "Stream", "Chosen"};
    *out << kNames[static_cast<int>(verdict)];
}

}  // namespace fl

namespace fl::test {
namespace {

using V = VideoRequestVerdict;
using namespace chromium;

// One captured send. A missing answer means no response head was seen yet. overTls decides whether
// a chosen address starts with https or http. ageMs is compared against the answer wait: kYoungMs
// rows are still within it and kOldMs rows are past it.
struct Row {
    std::string text;
    std::optional<std::string> answer;
    bool overTls = true;
    int64_t ageMs = kYoungMs;
};

// Builds a row sent over TLS, so an address chosen from it is https.
Row tls(std::string text, std::optional<std::string> answer = {}, int64_t age = kYoungMs) {
    return {std::move(text), std::move(answer), true, age};
}
// Builds a row sent in the clear, so an address chosen from it is http.
Row plain(std::string text, std::optional<std::string> answer = {}, int64_t age = kYoungMs) {
    return {std::move(text), std::move(answer), false, age};
}

// Expected result of one page's capture. row -1 is what a None verdict reports. The expected
// Referer defaults to kPage and the user agent to kUserAgent, so cases name only the fields that
// differ.
struct Case {
    const char* what;
    std::vector<Row> rows;
    V verdict;
    int row = -1;
    std::string address = {};
    std::optional<std::string> referer = kPage;
    std::optional<std::string> cookie = std::nullopt;
    std::optional<std::string> userAgent = kUserAgent;
    bool stream = false;  // Chosen: a manifest, not a file
};

// Marked clip path with a query that must survive into the chosen address.
const std::string kClip = "/vcloud/2f/clip.mp4?sign=ab12";
const std::string kClipAt = "https://" + kCdn + kClip;
// The same clip under a path without the marker. A redirect's later request is followed by its
// Location, not found by the marker.
const std::string kMoved = "/media/2f/clip.mp4?sign=ab12";
// Marked HLS master playlist path. kMasterAt is its https address on the CDN host.
const std::string kMaster = "/vcloud/hls/master.m3u8?token=7c1e";
const std::string kMasterAt = "https://" + kCdn + kMaster;
const std::string kHlsType = "application/vnd.apple.mpegurl";

// Rules the cases fix. The first acceptable row in capture order wins. An earlier young candidate
// with no answer makes the verdict Waiting on that row. A redirect is judged by the later request
// it led to, but the chosen row and address stay those of the first request. A manifest is chosen
// with stream set, while a lone segment gives Stream. Past the wait, an unanswered media-element
// request, a manifest fetch or a request without Sec-Fetch headers is taken, but a script's fetch
// of a file is not.
TEST(VideoRequestChoice, PicksThePlayersMediaRequestAmongThePagesCaptures) {
    // Rejections the cases fix. A marker in upper case, or one split by a double-byte character,
    // does not match. Text that is not an HTTP request is rejected, as is one with an empty Host
    // or no Connection line. Answers that are pages, images, JSON, text or audio rule a row out,
    // and so do error statuses such as 403, 404 and 204.
    const Case cases[] = {
        // Taken.
        {.what = "a video element answered with video/mp4",
         .rows = {tls(video(kClip), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = kClipAt},
        {.what = "plain http keeps http",
         .rows = {plain(video(kClip), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = "http://" + kCdn + kClip},
        {.what = "a byte stream",
         .rows = {tls(video(kClip), ok("application/octet-stream"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = kClipAt},
        {.what = "an answer without a type",
         .rows = {tls(video(kClip), ok(""))},
         .verdict = V::Chosen,
         .row = 0,
         .address = kClipAt},
        {.what = "video/* wanted",
         .rows = {plain(noSecFetch(kClip, "video/*"), partial("video/webm"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = "http://" + kCdn + kClip},
        {.what = "an MSE player's fetch answered with video",
         .rows = {tls(fetch(kClip), ok("video/mp4"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = kClipAt},
        {.what = "the first of several videos wins",
         .rows = {tls(video(kClip), partial("video/mp4")),
                  tls(video("/vcloud/b.mp4"), ok("video/mp4"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = kClipAt},
        {.what = "gated: the video's own cookie, referer and identity",
         .rows = {tls(video(kClip, kCdn, "Cookie: sid=7f; tk=1\r\nCookie: geo=cn\r\n"),
                      partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = kClipAt,
         .referer = kPage,
         .cookie = "sid=7f; tk=1; geo=cn"},
        {.what = "no Referer or identity sent: none handed on",
         .rows = {plain("GET /vcloud/a.mp4 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
                        ok("video/mp4"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = "http://h/vcloud/a.mp4",
         .referer = std::nullopt,
         .cookie = std::nullopt,
         .userAgent = std::nullopt},
        {.what = "only the page address holds the marker",
         .rows = {tls(document("/vcloud/page", kSite)),
                  tls(image("/poster.jpg", kSite, kVcloudPage)),
                  tls(video("/m/clip.mp4", kCdn, "", kVcloudPage), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 2,
         .address = "https://" + kCdn + "/m/clip.mp4",
         .referer = kVcloudPage},

        // Ruled out by the request alone.
        {.what = "preflight, play-info POST and HEAD come before the video",
         .rows = {tls(preflight(kClip)), tls(post("/vcloud/playinfo")), tls(head(kClip)),
                  tls(video(kClip), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 3,
         .address = kClipAt},
        {.what = "the page's own document and a frame",
         .rows = {tls(document("/v/vcloud/index.html", kSite)), tls(iframe("/vcloud/embed")),
                  tls(video(kClip), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 2,
         .address = kClipAt},
        {.what = "poster, script, style, font, manifest, worker",
         .rows = {tls(image("/vcloud/poster.jpg")), tls(script("/vcloud/player.js")),
                  tls(style("/vcloud/skin.css")), tls(font("/vcloud/icons.woff2")),
                  tls(webManifest("/vcloud/app.webmanifest")), tls(worker("/vcloud/decode.js")),
                  tls(video(kClip), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 6,
         .address = kClipAt},
        {.what = "no Sec-Fetch headers (plain http): page, image and JSON by Accept",
         .rows = {plain(noSecFetch("/vcloud/v", kHtmlAccept)),
                  plain(noSecFetch("/vcloud/p", kImageAccept)),
                  plain(noSecFetch("/vcloud/api", "application/json, text/plain, */*")),
                  plain(noSecFetch(kClip, "*/*"), ok("video/mp4"))},
         .verdict = V::Chosen,
         .row = 3,
         .address = "http://" + kCdn + kClip},
        {.what = "audio alone: element, Accept, file",
         .rows = {tls(audio("/vcloud/a/track")), tls(noSecFetch("/vcloud/a2", "audio/*")),
                  tls(fetch("/vcloud/a/track.m4a")), tls(video(kClip), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 3,
         .address = kClipAt,
         .referer = kPage},

        // Ruled out by the answer.
        {.what = "a page, an image, JSON, text or audio in answer",
         .rows = {tls(video("/vcloud/1"), ok("text/html; charset=utf-8")),
                  tls(video("/vcloud/2"), ok("image/jpeg")),
                  tls(fetch("/vcloud/3"), ok("application/json")),
                  tls(fetch("/vcloud/4"), ok("text/plain")),
                  tls(fetch("/vcloud/5"), ok("audio/mp4")),
                  tls(video(kClip), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 5,
         .address = kClipAt},
        {.what = "error answers",
         .rows = {tls(video("/vcloud/x"), status(403)), tls(video("/vcloud/y"), status(404)),
                  tls(video("/vcloud/z"), status(204)), tls(video(kClip), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 3,
         .address = kClipAt},

        // Redirects.
        {.what =
             "a redirect is judged by the later request on another host; the service's row stays",
         .rows = {tls(video(kClip), redirect(302, "https://cdn9.edge.test" + kMoved)),
                  tls(script("/x.js")),
                  tls(video(kMoved, "cdn9.edge.test", "Cookie: edge=1\r\n"), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = kClipAt,
         .referer = kPage},
        {.what = "relative and scheme-relative Locations, in a chain",
         .rows = {tls(video(kClip), redirect(301, "../../media/2f/clip.mp4?sign=ab12")),
                  tls(video(kMoved), redirect(307, "//cdn9.edge.test:443" + kMoved + "#t=1")),
                  tls(video(kMoved, "cdn9.edge.test"), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = kClipAt},
        {.what = "a redirect to a page",
         .rows = {tls(video(kClip), redirect(302, "/login")),
                  tls(video("/login"), ok("text/html"))},
         .verdict = V::None},
        {.what = "the follow-up not captured yet",
         .rows = {tls(video(kClip), redirect(302, kMoved))},
         .verdict = V::Waiting,
         .row = 0},
        {.what = "the follow-up never came",
         .rows = {tls(video(kClip), redirect(302, kMoved), kOldMs)},
         .verdict = V::None},

        // Streams: the manifest is chosen, a lone segment is not.
        {.what = "HLS master playlist by path",
         .rows = {tls(fetch(kMaster), ok(kHlsType))},
         .verdict = V::Chosen,
         .row = 0,
         .address = kMasterAt,
         .stream = true},
        {.what = "the master, not the variant playlist and segments after it",
         .rows = {tls(fetch(kMaster), ok(kHlsType)),
                  tls(fetch("/vcloud/hls/v720/index.m3u8"), ok(kHlsType)),
                  tls(fetch("/vcloud/hls/v720/seg-00001.ts"), ok("video/mp2t"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = kMasterAt,
         .stream = true},
        {.what = "a master that answers an error is passed over like any row",
         .rows = {tls(fetch(kMaster), status(403)),
                  tls(fetch("/vcloud/hls/v720/index.m3u8"), ok(kHlsType)),
                  tls(fetch("/vcloud/hls/v720/seg-00001.ts"), ok("video/mp2t"))},
         .verdict = V::Chosen,
         .row = 1,
         .address = "https://" + kCdn + "/vcloud/hls/v720/index.m3u8",
         .stream = true},
        {.what = "native HLS: the media element asks for the playlist, with its cookie",
         .rows = {tls(video("/vcloud/hls/index.m3u8", kCdn, "Cookie: sid=7f\r\n"),
                      ok("audio/mpegurl"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = "https://" + kCdn + "/vcloud/hls/index.m3u8",
         .cookie = "sid=7f",
         .stream = true},
        {.what = "DASH manifest by path, served as a byte stream",
         .rows = {tls(fetch("/vcloud/dash/clip.mpd?x=1"), ok("application/octet-stream")),
                  tls(fetch("/vcloud/dash/v1/seg-3.m4s"), ok("video/iso.segment"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = "https://" + kCdn + "/vcloud/dash/clip.mpd?x=1",
         .stream = true},
        {.what = "DASH by Accept",
         .rows = {plain(noSecFetch("/vcloud/play?id=2f", "application/dash+xml"), ok(""))},
         .verdict = V::Chosen,
         .row = 0,
         .address = "http://" + kCdn + "/vcloud/play?id=2f",
         .stream = true},
        {.what = "HLS by answer type",
         .rows = {tls(fetch("/vcloud/play?f=1"), ok(kHlsType))},
         .verdict = V::Chosen,
         .row = 0,
         .address = "https://" + kCdn + "/vcloud/play?f=1",
         .stream = true},
        {.what = "DASH by answer type",
         .rows = {tls(video("/vcloud/play"), ok("application/dash+xml; charset=utf-8"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = "https://" + kCdn + "/vcloud/play",
         .stream = true},
        {.what = "a redirected master keeps the service's address",
         .rows = {tls(fetch(kMaster), redirect(302, "https://cdn9.edge.test/hls/master.m3u8")),
                  tls(fetch("/hls/master.m3u8", "cdn9.edge.test"), ok(kHlsType))},
         .verdict = V::Chosen,
         .row = 0,
         .address = kMasterAt,
         .stream = true},
        {.what = "a manifest redirected to a place served without a type",
         .rows = {tls(fetch(kMaster), redirect(302, "https://cdn9.edge.test/p?id=1")),
                  tls(fetch("/p?id=1", "cdn9.edge.test"), ok(""))},
         .verdict = V::Chosen,
         .row = 0,
         .address = kMasterAt,
         .stream = true},
        {.what = "a manifest's answer not yet seen",
         .rows = {tls(fetch(kMaster))},
         .verdict = V::Waiting,
         .row = 0},
        {.what = "after the wait a script's fetch of a manifest is taken",
         .rows = {tls(fetch(kMaster), {}, kOldMs)},
         .verdict = V::Chosen,
         .row = 0,
         .address = kMasterAt,
         .stream = true},
        {.what = "a manifest served as text is taken (the engine reads its first bytes)",
         .rows = {tls(fetch(kMaster), ok("text/plain; charset=utf-8")),
                  tls(video(kClip), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = kMasterAt,
         .stream = true},
        {.what = "a manifest served as a page is passed over",
         .rows = {tls(fetch(kMaster), ok("text/html")), tls(video(kClip), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 1,
         .address = kClipAt},
        {.what = "an address given straight to a DASH manifest: the page's own document",
         .rows = {tls(document("/vcloud/dash/manifest.mpd", kCdn), ok("application/dash+xml")),
                  tls(video(kClip), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 0,
         .address = "https://" + kCdn + "/vcloud/dash/manifest.mpd",
         .referer = std::nullopt,
         .stream = true},
        {.what = "the same on plain http without Sec-Fetch, through a redirect",
         .rows = {plain(noSecFetch("/vcloud/hls/m", kHtmlAccept), redirect(302, kMaster)),
                  plain(noSecFetch(kMaster, kHtmlAccept), ok(kHlsType))},
         .verdict = V::Chosen,
         .row = 0,
         .address = "http://" + kCdn + "/vcloud/hls/m",
         .stream = true},
        {.what = "a page's redirect holds nothing up",
         .rows = {tls(document("/vcloud/watch", kSite), redirect(301, "/vcloud/watch/")),
                  tls(video(kClip), partial("video/mp4"))},
         .verdict = V::Chosen,
         .row = 1,
         .address = kClipAt},
        {.what = "HLS segment",
         .rows = {tls(fetch("/vcloud/hls/seg-00001.ts"), ok("video/mp2t"))},
         .verdict = V::Stream,
         .row = 0},
        {.what = "DASH segment",
         .rows = {tls(fetch("/vcloud/dash/v1/seg-3.m4s"))},
         .verdict = V::Stream,
         .row = 0},
        {.what = "a segment by answer type",
         .rows = {tls(fetch("/vcloud/chunk?n=3"), ok("video/iso.segment"))},
         .verdict = V::Stream,
         .row = 0},
        {.what = "segments marked, their manifest not",
         .rows = {tls(fetch("/hls/master.m3u8"), ok(kHlsType)),
                  tls(fetch("/vcloud/hls/seg-00001.ts"), ok("video/mp2t"))},
         .verdict = V::Stream,
         .row = 1},

        // Waiting for the answer, and after the wait.
        {.what = "the video's answer not yet seen",
         .rows = {tls(video(kClip))},
         .verdict = V::Waiting,
         .row = 0},
        {.what = "an earlier candidate holds a later answered one",
         .rows = {tls(fetch("/vcloud/api/info")), tls(video(kClip), partial("video/mp4"))},
         .verdict = V::Waiting,
         .row = 0},
        {.what = "a garbled answer counts as none",
         .rows = {tls(video(kClip), std::string("\x16\x03\x01 junk"))},
         .verdict = V::Waiting,
         .row = 0},
        {.what = "after the wait a media element's request is taken",
         .rows = {tls(fetch("/vcloud/api/info"), {}, kOldMs), tls(video(kClip), {}, kOldMs)},
         .verdict = V::Chosen,
         .row = 1,
         .address = kClipAt},
        {.what = "after the wait a script's fetch is not",
         .rows = {tls(fetch(kClip), {}, kOldMs), plain(noSecFetch(kClip, "*/*",
                                                                  "X-Requested-With: "
                                                                  "XMLHttpRequest\r\n"),
                                                       {}, kOldMs)},
         .verdict = V::None},
        {.what = "no Sec-Fetch at all: taken after the wait",
         .rows = {plain(noSecFetch(kClip, "*/*"), {}, kOldMs)},
         .verdict = V::Chosen,
         .row = 0,
         .address = "http://" + kCdn + kClip},

        // Not a request, no host, no marker.
        {.what = "the marker counts letter case",
         .rows = {tls(video("/VCLOUD/clip.mp4"), ok("video/mp4"))},
         .verdict = V::None},
        {.what = "the marker inside a double-byte character",
         .rows = {tls(video("/\xB0vcloud/clip.mp4"), ok("video/mp4"))},
         .verdict = V::None},
        {.what = "not an HTTP request",
         .rows = {tls("\x16\x03\x01\x02 vcloud.lumenreel.test", ok("video/mp4"), kOldMs)},
         .verdict = V::None},
        {.what = "no host",
         .rows = {tls("GET /vcloud/a.mp4 HTTP/1.1\r\nHost: \r\nConnection: close\r\n\r\n",
                      ok("video/mp4"))},
         .verdict = V::None},
        {.what = "no Connection line: no host",
         .rows = {tls("GET /vcloud/a.mp4 HTTP/1.1\r\nHost: h\r\n\r\n", ok("video/mp4"))},
         .verdict = V::None},
        {.what = "nothing captured", .rows = {}, .verdict = V::None},
    };
    for (const Case& c : cases) {
        std::vector<CapturedRequest> rows;
        // Turns each Row into the CapturedRequest the choice reads: text, TLS flag, response head
        // and age.
        for (const Row& row : c.rows) {
            // The response head starts empty and is set only when the row has an answer, so "no
            // answer yet" stays distinct from an answer with an empty type.
            CapturedRequest captured{row.text, row.overTls, std::nullopt, row.ageMs};
            if (row.answer) captured.responseHead = *row.answer;
            rows.push_back(captured);
        }
        // kWaitMs separates young rows from old ones. Verdicts such as "after the wait" depend on
        // each row's age being on the far side of it.
        const VideoRequestChoice choice = chooseVideoRequest(rows, {.answerWaitMs = kWaitMs});
        EXPECT_EQ(choice.verdict, c.verdict) << c.what;
        // The row is checked for every verdict. Waiting and Stream name the row in question, while
        // None expects -1.
        EXPECT_EQ(choice.row, c.row) << c.what;
        // Address, headers and the stream flag are compared only for Chosen.
        if (c.verdict != V::Chosen) continue;
        EXPECT_EQ(choice.address, c.address) << c.what;
        EXPECT_EQ(choice.referer, c.referer) << c.what;
        // Several Cookie lines are joined with "; ". For example "sid=7f; tk=1" and "geo=cn"
        // become "sid=7f; tk=1; geo=cn".
        EXPECT_EQ(choice.cookie, c.cookie) << c.what;
        EXPECT_EQ(choice.userAgent, c.userAgent) << c.what;
        EXPECT_EQ(choice.stream, c.stream) << c.what;
    }
}

}  // namespace
}  // namespace fl::test
