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

void PrintTo(VideoRequestVerdict verdict, std::ostream* out) {
    static constexpr const char* kNames[] = {"None", "Waiting", "Stream", "Chosen"};
    *out << kNames[static_cast<int>(verdict)];
}

}  // namespace fl

namespace fl::test {
namespace {

using V = VideoRequestVerdict;
using namespace chromium;

struct Row {
    std::string text;
    std::optional<std::string> answer;
    bool overTls = true;
    int64_t ageMs = kYoungMs;
};

Row tls(std::string text, std::optional<std::string> answer = {}, int64_t age = kYoungMs) {
    return {std::move(text), std::move(answer), true, age};
}
Row plain(std::string text, std::optional<std::string> answer = {}, int64_t age = kYoungMs) {
    return {std::move(text), std::move(answer), false, age};
}

struct Case {
    const char* what;
    std::vector<Row> rows;
    V verdict;
    int row = -1;
    std::string address = {};
    std::optional<std::string> referer = kPage;
    std::optional<std::string> cookie = std::nullopt;
    std::optional<std::string> userAgent = kUserAgent;
};

const std::string kClip = "/vcloud/2f/clip.mp4?sign=ab12";
const std::string kClipAt = "https://" + kCdn + kClip;
const std::string kMoved = "/media/2f/clip.mp4?sign=ab12";

TEST(VideoRequestChoice, PicksThePlayersMediaRequestAmongThePagesCaptures) {
    const Case cases[] = {
        // Taken.
        {"a video element answered with video/mp4",
         {tls(video(kClip), partial("video/mp4"))},
         V::Chosen,
         0,
         kClipAt},
        {"plain http keeps http",
         {plain(video(kClip), partial("video/mp4"))},
         V::Chosen,
         0,
         "http://" + kCdn + kClip},
        {"a byte stream",
         {tls(video(kClip), ok("application/octet-stream"))},
         V::Chosen,
         0,
         kClipAt},
        {"an answer without a type", {tls(video(kClip), ok(""))}, V::Chosen, 0, kClipAt},
        {"video/* wanted",
         {plain(noSecFetch(kClip, "video/*"), partial("video/webm"))},
         V::Chosen,
         0,
         "http://" + kCdn + kClip},
        {"an MSE player's fetch answered with video",
         {tls(fetch(kClip), ok("video/mp4"))},
         V::Chosen,
         0,
         kClipAt},
        {"the first of several videos wins",
         {tls(video(kClip), partial("video/mp4")), tls(video("/vcloud/b.mp4"), ok("video/mp4"))},
         V::Chosen,
         0,
         kClipAt},
        {"gated: the video's own cookie, referer and identity",
         {tls(video(kClip, kCdn, "Cookie: sid=7f; tk=1\r\nCookie: geo=cn\r\n"),
              partial("video/mp4"))},
         V::Chosen,
         0,
         kClipAt,
         kPage,
         "sid=7f; tk=1; geo=cn"},
        {"no Referer or identity sent: none handed on",
         {plain("GET /vcloud/a.mp4 HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
                ok("video/mp4"))},
         V::Chosen,
         0,
         "http://h/vcloud/a.mp4",
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"only the page address holds the marker",
         {tls(document("/vcloud/page", kSite)), tls(image("/poster.jpg", kSite, kVcloudPage)),
          tls(video("/m/clip.mp4", kCdn, "", kVcloudPage), partial("video/mp4"))},
         V::Chosen,
         2,
         "https://" + kCdn + "/m/clip.mp4",
         kVcloudPage},

        // Ruled out by the request alone.
        {"preflight, play-info POST and HEAD come before the video",
         {tls(preflight(kClip)), tls(post("/vcloud/playinfo")), tls(head(kClip)),
          tls(video(kClip), partial("video/mp4"))},
         V::Chosen,
         3,
         kClipAt},
        {"the page's own document and a frame",
         {tls(document("/v/vcloud/index.html", kSite)), tls(iframe("/vcloud/embed")),
          tls(video(kClip), partial("video/mp4"))},
         V::Chosen,
         2,
         kClipAt},
        {"poster, script, style, font, manifest, worker",
         {tls(image("/vcloud/poster.jpg")), tls(script("/vcloud/player.js")),
          tls(style("/vcloud/skin.css")), tls(font("/vcloud/icons.woff2")),
          tls(webManifest("/vcloud/app.webmanifest")), tls(worker("/vcloud/decode.js")),
          tls(video(kClip), partial("video/mp4"))},
         V::Chosen,
         6,
         kClipAt},
        {"no Sec-Fetch headers (plain http): page, image and JSON by Accept",
         {plain(noSecFetch("/vcloud/v", kHtmlAccept)), plain(noSecFetch("/vcloud/p", kImageAccept)),
          plain(noSecFetch("/vcloud/api", "application/json, text/plain, */*")),
          plain(noSecFetch(kClip, "*/*"), ok("video/mp4"))},
         V::Chosen,
         3,
         "http://" + kCdn + kClip},
        {"audio alone: element, Accept, file",
         {tls(audio("/vcloud/a/track")), tls(noSecFetch("/vcloud/a2", "audio/*")),
          tls(fetch("/vcloud/a/track.m4a")), tls(video(kClip), partial("video/mp4"))},
         V::Chosen,
         3,
         kClipAt,
         kPage},

        // Ruled out by the answer.
        {"a page, an image, JSON, text or audio in answer",
         {tls(video("/vcloud/1"), ok("text/html; charset=utf-8")),
          tls(video("/vcloud/2"), ok("image/jpeg")),
          tls(fetch("/vcloud/3"), ok("application/json")),
          tls(fetch("/vcloud/4"), ok("text/plain")), tls(fetch("/vcloud/5"), ok("audio/mp4")),
          tls(video(kClip), partial("video/mp4"))},
         V::Chosen,
         5,
         kClipAt},
        {"error answers",
         {tls(video("/vcloud/x"), status(403)), tls(video("/vcloud/y"), status(404)),
          tls(video("/vcloud/z"), status(204)), tls(video(kClip), partial("video/mp4"))},
         V::Chosen,
         3,
         kClipAt},

        // Redirects.
        {"a redirect is judged by the later request on another host; the service's row stays",
         {tls(video(kClip), redirect(302, "https://cdn9.edge.test" + kMoved)), tls(script("/x.js")),
          tls(video(kMoved, "cdn9.edge.test", "Cookie: edge=1\r\n"), partial("video/mp4"))},
         V::Chosen,
         0,
         kClipAt,
         kPage},
        {"relative and scheme-relative Locations, in a chain",
         {tls(video(kClip), redirect(301, "../../media/2f/clip.mp4?sign=ab12")),
          tls(video(kMoved), redirect(307, "//cdn9.edge.test:443" + kMoved + "#t=1")),
          tls(video(kMoved, "cdn9.edge.test"), partial("video/mp4"))},
         V::Chosen,
         0,
         kClipAt},
        {"a redirect to a page",
         {tls(video(kClip), redirect(302, "/login")), tls(video("/login"), ok("text/html"))},
         V::None},
        {"the follow-up not captured yet",
         {tls(video(kClip), redirect(302, kMoved))},
         V::Waiting,
         0},
        {"the follow-up never came", {tls(video(kClip), redirect(302, kMoved), kOldMs)}, V::None},

        // Streams.
        {"HLS playlist by path", {tls(fetch("/vcloud/hls/index.m3u8"))}, V::Stream, 0},
        {"DASH manifest by path", {tls(fetch("/vcloud/dash/clip.mpd?x=1"))}, V::Stream, 0},
        {"HLS segment", {tls(fetch("/vcloud/hls/seg-00001.ts"), ok("video/mp2t"))}, V::Stream, 0},
        {"DASH segment", {tls(fetch("/vcloud/dash/v1/seg-3.m4s"))}, V::Stream, 0},
        {"HLS by answer type",
         {tls(fetch("/vcloud/play?f=1"), ok("application/vnd.apple.mpegurl"))},
         V::Stream,
         0},
        {"DASH by answer type",
         {tls(video("/vcloud/play"), ok("application/dash+xml"))},
         V::Stream,
         0},

        // Waiting for the answer, and after the wait.
        {"the video's answer not yet seen", {tls(video(kClip))}, V::Waiting, 0},
        {"an earlier candidate holds a later answered one",
         {tls(fetch("/vcloud/api/info")), tls(video(kClip), partial("video/mp4"))},
         V::Waiting,
         0},
        {"a garbled answer counts as none",
         {tls(video(kClip), std::string("\x16\x03\x01 junk"))},
         V::Waiting,
         0},
        {"after the wait a media element's request is taken",
         {tls(fetch("/vcloud/api/info"), {}, kOldMs), tls(video(kClip), {}, kOldMs)},
         V::Chosen,
         1,
         kClipAt},
        {"after the wait a script's fetch is not",
         {tls(fetch(kClip), {}, kOldMs), plain(noSecFetch(kClip, "*/*",
                                                          "X-Requested-With: "
                                                          "XMLHttpRequest\r\n"),
                                               {}, kOldMs)},
         V::None},
        {"no Sec-Fetch at all: taken after the wait",
         {plain(noSecFetch(kClip, "*/*"), {}, kOldMs)},
         V::Chosen,
         0,
         "http://" + kCdn + kClip},

        // Not a request, no host, no marker.
        {"the marker counts letter case",
         {tls(video("/VCLOUD/clip.mp4"), ok("video/mp4"))},
         V::None},
        {"the marker inside a double-byte character",
         {tls(video("/\xB0vcloud/clip.mp4"), ok("video/mp4"))},
         V::None},
        {"not an HTTP request",
         {tls("\x16\x03\x01\x02 vcloud.lumenreel.test", ok("video/mp4"), kOldMs)},
         V::None},
        {"no host",
         {tls("GET /vcloud/a.mp4 HTTP/1.1\r\nHost: \r\nConnection: close\r\n\r\n",
              ok("video/mp4"))},
         V::None},
        {"no Connection line: no host",
         {tls("GET /vcloud/a.mp4 HTTP/1.1\r\nHost: h\r\n\r\n", ok("video/mp4"))},
         V::None},
        {"nothing captured", {}, V::None},
    };
    for (const Case& c : cases) {
        std::vector<CapturedRequest> rows;
        for (const Row& row : c.rows) {
            CapturedRequest captured{row.text, row.overTls, std::nullopt, row.ageMs};
            if (row.answer) captured.responseHead = *row.answer;
            rows.push_back(captured);
        }
        const VideoRequestChoice choice = chooseVideoRequest(rows, {.answerWaitMs = kWaitMs});
        EXPECT_EQ(choice.verdict, c.verdict) << c.what;
        EXPECT_EQ(choice.row, c.row) << c.what;
        if (c.verdict != V::Chosen) continue;
        EXPECT_EQ(choice.address, c.address) << c.what;
        EXPECT_EQ(choice.referer, c.referer) << c.what;
        EXPECT_EQ(choice.cookie, c.cookie) << c.what;
        EXPECT_EQ(choice.userAgent, c.userAgent) << c.what;
    }
}

}  // namespace
}  // namespace fl::test
