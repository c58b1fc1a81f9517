/*
 * Drives a real HiddenBrowser against a local HttpTestServer, with a fresh server for each test.
 * It checks what each page action makes the browser do by watching its signals and the requests
 * the server receives. Most tests reuse the browser from sharedBrowser; only the last builds its
 * own so that it can act before start. SetUp stops every test unless main isolated the network. A
 * missing event can only be shown by waiting, so each positive wait is followed by settle before
 * checking that nothing extra happened.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <array>

#include "BrowserTestSupport.h"
#include "NetworkIsolation.h"
#include "platform/browser/HiddenBrowser.h"

namespace fl {
namespace {

using test::kLoadTimeoutMs;
using test::sharedBrowser;
using test::waitUntil;

// Long enough for a stray signal or request to have arrived; nothing asserts a duration.
constexpr int kSettleMs = 700;

void settle() {
    // The condition never holds, so this always runs the event loop for the full kSettleMs and
    // lets late signals and requests arrive.
    waitUntil([] { return false; }, kSettleMs);
}

class HiddenBrowserPageTest : public testing::Test {
  protected:
    // Failing here skips the test body, so no test runs unless the network was isolated.
    void SetUp() override { ASSERT_TRUE(test::networkIsolated()) << test::networkIsolationError(); }

    QString address(const QByteArray& path) const {
        return QString::fromLatin1(test::originOf(m_server) + path);
    }

    // Loads the page into the shared browser and waits for its loaded().
    bool load(HiddenBrowser& browser, const QByteArray& path) {
        // Spying before navigate means a loaded that is emitted early is not missed.
        QSignalSpy loaded(&browser, &HiddenBrowser::loaded);
        browser.navigate(address(path));
        return waitUntil([&] { return loaded.count() > 0; }, kLoadTimeoutMs);
    }

    // Request targets received so far that contain the text.
    QList<QByteArray> requestsWith(const QByteArray& text) const {
        QList<QByteArray> found;
        for (const QByteArray& line : test::requestLinesOf(m_server))
            if (line.contains(text)) found.append(line.split(' ').value(1));
        return found;
    }

    test::HttpTestServer m_server;
};

TEST_F(HiddenBrowserPageTest, DocumentStatusDecidesBetweenLoadedAndFailed) {
    test::servePage(m_server, "/good.html", {"text/html", "<!doctype html><title>g</title>"});
    test::servePage(m_server, "/missing.html",
                    {"text/html", "<!doctype html><p>no such page</p>", 404});
    test::servePage(m_server, "/broken.html", {"text/html", "<!doctype html><p>down</p>", 500});
    // A port nothing listens on, so the connection is refused at once instead of timing out.
    const quint16 closedPort = test::closedPort();
    struct Case {
        const char* name;
        QString url;
        const char* error;  // nullptr: loaded
    };
    // The second 404 path is never served, so the server's own answer decides it. Both 404 cases
    // and the 500 must fail even though they carry a page body.
    const std::array<Case, 5> cases{{
        {"good", address("/good.html"), nullptr},
        {"404 with a page", address("/missing.html"), "HTTP 404"},
        {"404 without a body", address("/nothing-here.html"), "HTTP 404"},
        {"500 with a page", address("/broken.html"), "HTTP 500"},
        {"refused", QStringLiteral("http://127.0.0.1:%1/page.html").arg(closedPort),
         "net::ERR_CONNECTION_REFUSED"},
    }};
    HiddenBrowser& browser = sharedBrowser();
    ASSERT_TRUE(browser.isReady());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy loaded(&browser, &HiddenBrowser::loaded);
        QSignalSpy navigationFailed(&browser, &HiddenBrowser::navigationFailed);
        QSignalSpy failed(&browser, &HiddenBrowser::failed);
        browser.navigate(c.url);
        // Waits for either outcome, then settles so that a second or contradicting signal would
        // show in the counts below.
        ASSERT_TRUE(waitUntil([&] { return loaded.count() + navigationFailed.count() > 0; },
                              kLoadTimeoutMs));
        settle();
        // failed is the browser-level signal; a bad page must never raise it.
        EXPECT_TRUE(failed.isEmpty());
        if (c.error) {
            EXPECT_TRUE(loaded.isEmpty());
            ASSERT_EQ(navigationFailed.count(), 1);
            // navigationFailed carries the requested address first and the error text second.
            EXPECT_EQ(navigationFailed.first().at(0).toString(), c.url);
            EXPECT_EQ(navigationFailed.first().at(1).toString(), QLatin1String(c.error));
        } else {
            EXPECT_TRUE(navigationFailed.isEmpty());
            ASSERT_EQ(loaded.count(), 1);
            EXPECT_EQ(loaded.first().first().toString(), c.url);
        }
    }
}

TEST_F(HiddenBrowserPageTest, StartPlaybackMakesWaitingMediaFetchTheirFiles) {
    // With preload none, both media elements fetch nothing until played; the audio sits inside the
    // frame, so starting playback must reach into frames as well.
    test::servePage(m_server, "/media.html",
                    {"text/html",
                     "<!doctype html><video preload=\"none\" src=\"/clip.mp4\" width=\"320\" "
                     "height=\"180\"></video><iframe src=\"/frame.html\"></iframe>"});
    test::servePage(m_server, "/frame.html",
                    {"text/html", "<!doctype html><audio preload=\"none\" src=\"/tune.mp3\">"});
    test::servePage(m_server, "/clip.mp4", {"video/mp4", QByteArray(4096, 'v')});
    test::servePage(m_server, "/tune.mp3", {"audio/mpeg", QByteArray(4096, 'a')});
    HiddenBrowser& browser = sharedBrowser();
    ASSERT_TRUE(browser.isReady());
    ASSERT_TRUE(load(browser, "/media.html"));
    // The frame was requested by the time loaded fired, so the check below runs with both media
    // elements on the page.
    ASSERT_TRUE(test::receivedPath(m_server, "/frame.html"));
    settle();
    // Before startPlayback, neither media file may have been requested.
    EXPECT_FALSE(test::receivedPath(m_server, "/clip.mp4"));
    EXPECT_FALSE(test::receivedPath(m_server, "/tune.mp3"));
    browser.startPlayback();
    EXPECT_TRUE(waitUntil(
        [&] {
            return test::receivedPath(m_server, "/clip.mp4") &&
                   test::receivedPath(m_server, "/tune.mp3");
        },
        kLoadTimeoutMs))
        << test::requestLinesOf(m_server).join('\n').constData();
}

TEST_F(HiddenBrowserPageTest, PressingTheClickToPlayCoverStartsItsVideoOnce) {
    // Only a trusted click creates the player; the larger list of other videos and the
    // hidden player are not what a user would press.
    test::servePage(m_server, "/cover.html", {"text/html", R"html(<!doctype html>
<style>body { margin: 0 } div { display: block }</style>
<div class="player" style="display: none; width: 780px; height: 500px"></div>
<div class="related-videos" style="width: 780px; height: 500px" onclick="fetch('/wrong')"></div>
<div class="player-cover" id="cover" style="width: 480px; height: 270px; margin-top: 900px">
  <img src="/poster.png" style="width: 100%; height: 100%">
</div>
<script>
let clicks = 0;
document.getElementById('cover').addEventListener('click', (event) => {
  if (!event.isTrusted) return;
  fetch('/click-' + ++clicks);
  const video = document.createElement('video');
  video.muted = true;
  video.autoplay = true;
  video.src = '/lazy.mp4';
  event.currentTarget.replaceChildren(video);
});
</script>)html"});
    test::servePage(m_server, "/poster.png", {"image/png", QByteArray(64, 'p')});
    test::servePage(m_server, "/lazy.mp4", {"video/mp4", QByteArray(4096, 'v')});
    HiddenBrowser& browser = sharedBrowser();
    ASSERT_TRUE(browser.isReady());
    ASSERT_TRUE(load(browser, "/cover.html"));
    // The page has no video yet, since only a click on the cover makes one, so this must fetch
    // nothing.
    browser.startPlayback();
    settle();
    EXPECT_FALSE(test::receivedPath(m_server, "/lazy.mp4"));
    // The cover is smaller than the related list and starts 900 pixels down, past the 600-pixel
    // viewport height, so the choice cannot rest on size or on what is in view.
    browser.pressLargestPlayer();
    EXPECT_TRUE(
        waitUntil([&] { return test::receivedPath(m_server, "/lazy.mp4"); }, kLoadTimeoutMs))
        << test::requestLinesOf(m_server).join('\n').constData();
    settle();
    // One trusted click gives exactly /click-1; a second press would add /click-2, and an
    // untrusted click would make no request and no video. A press on the related list would fetch
    // /wrong.
    EXPECT_EQ(requestsWith("/click-"), QList<QByteArray>{"/click-1"});
    EXPECT_FALSE(test::receivedPath(m_server, "/wrong"));
}

TEST_F(HiddenBrowserPageTest, PressChoosesTheLargestVisiblePlayer) {
    // Each page reports what a click landed on; elements are laid out one below the other,
    // so the element chosen is the element hit. The viewport is 800 x 600; the frame's
    // player is offset both ways from where it sits in the frame.
    const QByteArray report =
        "<script>addEventListener('click', (e) => fetch('/clicked-' + e.target.id), "
        "true)</script>";
    // In page coordinates the frame's player starts 900 + 5 + 250 = 1155 pixels down and 250 + 5 =
    // 255 across, counting the border. The frame reports with a frame- prefix, so the expected
    // target is frame-player.
    const QByteArray frame =
        "<iframe id=\"frame\" style=\"margin: 900px 0 0 250px; width: 500px; height: 600px; "
        "border: 5px solid\" srcdoc=\"<body style='margin: 0'><div style='height: 250px'>"
        "</div><div id='player' style='width: 300px; height: 200px'></div><script>"
        "addEventListener('click', (e) => fetch('/clicked-frame-' + e.target.id), true)"
        "</script>\"></iframe>";
    struct Case {
        const char* name;
        QByteArray body;
        const char* clicked;  // nullptr: no click at all
    };
    // In the transparent-video case the click must land on the button, not the video, since the
    // video has opacity 0.
    const std::array<Case, 7> cases{{
        {"named player beats a larger list of videos",
         R"(<div id="list" class="video-list" style="width: 700px; height: 500px"></div>
            <div id="player" style="width: 400px; height: 225px"></div>)",
         "player"},
        {"video element beats a smaller play button",
         R"(<div id="small" class="play-button" style="width: 60px; height: 60px"></div>
            <video id="clip" style="width: 480px; height: 270px"></video>)",
         "clip"},
        {"hidden, invisible and transparent players are skipped",
         R"(<div id="gone" class="player" style="display: none; width: 700px; height: 400px"></div>
            <div id="unseen" class="player" style="visibility: hidden; width: 700px; height: 150px"></div>
            <div id="ghost" class="player" style="opacity: 0; width: 700px; height: 150px"></div>
            <div id="shown" class="player" style="width: 300px; height: 170px"></div>)",
         "shown"},
        {"page section named after videos is not a player",
         R"(<div id="section" class="video-page" style="height: 2000px">
              <div id="player" style="width: 400px; height: 225px"></div></div>)",
         "player"},
        {"player in a same-origin frame below the fold",
         R"(<div id="logo" class="player-logo" style="width: 100px; height: 40px"></div>)" + frame,
         "frame-player"},
        {"play button over a video that stays transparent until it plays",
         R"(<div style="position: relative"><video id="clip" style="opacity: 0; width: 480px; height: 270px"></video>
            <button id="play" style="position: absolute; left: 200px; top: 100px; width: 80px; height: 70px">Play</button></div>)",
         "play"},
        {"no player", R"(<div id="text" style="width: 700px; height: 400px">Plain text</div>)",
         nullptr},
    }};
    HiddenBrowser& browser = sharedBrowser();
    ASSERT_TRUE(browser.isReady());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // A separate path per case, such as /choice-4.html, keeps each case's page apart from the
        // earlier ones.
        const QByteArray path = "/choice-" + QByteArray::number(qulonglong(i)) + ".html";
        test::servePage(m_server, path,
                        {"text/html",
                         "<!doctype html><style>body { margin: 0 } div, video "
                         "{ display: block }</style>" +
                             c.body + report});
        // Counting the earlier click reports lets the check below look only at this case's
        // reports, through mid(before).
        const qsizetype before = requestsWith("/clicked-").size();
        ASSERT_TRUE(load(browser, path));
        browser.pressLargestPlayer();
        // With no expected click there is nothing to wait for; settle alone gives a wrong click
        // time to arrive.
        if (c.clicked) {
            EXPECT_TRUE(waitUntil([&] { return requestsWith("/clicked-").size() > before; },
                                  kLoadTimeoutMs));
        }
        settle();
        const QList<QByteArray> clicks = requestsWith("/clicked-").mid(before);
        // Exactly one report naming the expected element, or none at all.
        EXPECT_EQ(clicks, c.clicked ? QList<QByteArray>{"/clicked-" + QByteArray(c.clicked)}
                                    : QList<QByteArray>{});
    }
}

TEST_F(HiddenBrowserPageTest, PageActionsBeforeReadyOrBeforeAnAddressDoNothing) {
    test::servePage(m_server, "/waiting.html",
                    {"text/html",
                     "<!doctype html><video preload=\"none\" src=\"/early.mp4\" width=\"320\" "
                     "height=\"180\" onclick=\"fetch('/early-click')\"></video>"});
    // Its own browser rather than the shared one, so the actions can come before start.
    HiddenBrowser browser;
    QSignalSpy failed(&browser, &HiddenBrowser::failed);
    // Before start, both calls must be ignored without raising failed.
    browser.startPlayback();
    browser.pressLargestPlayer();
    ASSERT_TRUE(browser.start());
    // Neither is kept for later: not before the browser is ready, nor before an address.
    browser.startPlayback();
    browser.pressLargestPlayer();
    QSignalSpy ready(&browser, &HiddenBrowser::ready);
    ASSERT_TRUE(waitUntil([&] { return ready.count() > 0; }, kLoadTimeoutMs));
    // Ready but with no page yet: there is still nothing to act on, and nothing may be held for
    // the page loaded next.
    browser.startPlayback();
    browser.pressLargestPlayer();
    ASSERT_TRUE(load(browser, "/waiting.html"));
    settle();
    // If any of the six early calls were replayed on the loaded page, it would fetch the video or
    // send the click.
    EXPECT_FALSE(test::receivedPath(m_server, "/early.mp4"));
    EXPECT_FALSE(test::receivedPath(m_server, "/early-click"));
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_TRUE(browser.isReady());
}

}  // namespace
}  // namespace fl
