// A download whose first answer is no video (a page, JSON) ends failed, never finished, leaves
// no file, and the engine object tells why; a playlist or manifest is followed as a stream,
// which a live or empty one refuses the same way. Other failures name their reason too.

#include <filesystem>
#include <mutex>
#include <optional>

#include "EngineTestSupport.h"
#include "text/GbkLiteral.h"

namespace fl::test {
namespace {

// Files in the folder whose name starts with prefix (the engine may have numbered one).
int filesStartingWith(const std::string& folder, const std::string& prefix) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        n += entry.path().filename().string().rfind(prefix, 0) == 0;
    }
    return n;
}

class EngineFailureTest : public EngineTest {
  protected:
    EngineFailureTest() {
        // Asked on the engine thread inside the ConnectionFailed call, as the program asks.
        m_recorder.hook = [this](const RecordedEvent& e) {
            if (e.event != ConnectionFailed) return;
            std::lock_guard lock(m_mutex);
            m_duringCall = m_engine.lastFailure(*m_task);
        };
    }
    std::optional<EngineFailure> duringCall() {
        std::lock_guard lock(m_mutex);
        return m_duringCall;
    }
    void restart() {
        m_recorder.clear();
        std::lock_guard lock(m_mutex);
        m_duringCall.reset();
    }

  private:
    std::mutex m_mutex;
    std::optional<EngineFailure> m_duringCall;
};

TEST_F(EngineFailureTest, AnAnswerThatIsNoVideoEndsFailedLeavesNoFileAndSaysWhy) {
    std::string bigPage = "<!DOCTYPE html>\n<html><head><title>Video</title></head><body>";
    while (bigPage.size() < 200 * 1024) bigPage += "<div class=\"player\">loading</div>\n";
    struct Case {
        const char* what;
        const char* type;
        std::string body;
        FailureKind kind;
        const char* text;
        // Requests of the address: a stream's manifest is read again by the stream download.
        std::size_t requests = 1;
    };
    const Case cases[] = {
        {.what = "page by its type",
         .type = "text/html; charset=utf-8",
         .body = "Please sign in to watch.",
         .kind = FailureKind::NotVideo,
         .text = "网页"_gbk},
        {.what = "image by its type",
         .type = "image/png",
         .body = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16),
         .kind = FailureKind::NotVideo,
         .text = "图片"_gbk},
        {.what = "page by its bytes",
         .type = "application/octet-stream",
         .body = bigPage,
         .kind = FailureKind::NotVideo,
         .text = "网页"_gbk},
        {.what = "live HLS playlist",
         .type = "video/mp4",
         .body = "#EXTM3U\n#EXT-X-TARGETDURATION:10\nseg0.ts\n",
         .kind = FailureKind::Stream,
         .text = "直播流"_gbk,
         .requests = 2},
        {.what = "DASH manifest without media",
         .type = "application/dash+xml",
         .body = "<!-- packager 1.0 --><MPD/>",
         .kind = FailureKind::Stream,
         .text = "清单中没有视频"_gbk,
         .requests = 2},
        {.what = "JSON",
         .type = "",
         .body = "{\"code\":403,\"message\":\"login required\"}",
         .kind = FailureKind::NotVideo,
         .text = "JSON 数据"_gbk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_server.serve("/v.mp4", c.body, c.type);
        m_server.clearRequests();
        restart();
        m_task = m_engine.createTask();
        ASSERT_TRUE(runToEnd(params(m_server.url("/v.mp4"), m_dir.file("v.mp4.tmp"), 5)));
        EXPECT_EQ(m_recorder.count(SizeKnown), 0);
        EXPECT_EQ(m_recorder.count(WritingStarted), 0);
        EXPECT_EQ(m_recorder.count(ConnectionFailed), 1);
        EXPECT_EQ(m_recorder.events().back().event, TaskEnded);
        EXPECT_EQ(m_recorder.last(TaskEnded)->value3, 0);
        EXPECT_EQ(filesStartingWith(m_dir.path(), "v"), 0);
        // No retry: it will not change.
        EXPECT_EQ(m_server.requestsFor("/v.mp4").size(), c.requests);
        ASSERT_TRUE(duringCall());
        EXPECT_EQ(duringCall()->kind, c.kind);
        EXPECT_EQ(duringCall()->text, c.text);
        // Still known once the object is idle.
        EXPECT_TRUE(eventually([&] { return m_engine.getObjectInfo(*m_task) == -1; }));
        EXPECT_EQ(m_engine.lastFailure(*m_task).kind, c.kind);
    }
    // The next download of the object starts with a clean slate.
    const std::string video = patternBytes(5000);
    m_server.serve("/v.mp4", video, "video/mp4");
    restart();
    ASSERT_TRUE(runToEnd(params(m_server.url("/v.mp4"), m_dir.file("v.mp4.tmp"))));
    EXPECT_EQ(readFile(m_dir.file("v.mp4.tmp")), video);
    EXPECT_EQ(m_engine.lastFailure(*m_task).kind, FailureKind::None);
}

TEST_F(EngineFailureTest, ABrokenTransferNamesItsReason) {
    m_server.serve("/v.mp4", patternBytes(100 * 1024));
    m_server.serve("/gone.mp4", "");
    HttpFault forbidden;
    forbidden.status = 403;
    m_server.setFault("/gone.mp4", forbidden);
    const std::string closed = "http://127.0.0.1:1/v.mp4";  // nothing listens on port 1
    struct Case {
        const char* what;
        std::string url;
        std::string file;
        FailureKind kind;
        std::string text;  // empty: not checked
    };
    const Case cases[] = {
        {.what = "error status",
         .url = m_server.url("/gone.mp4"),
         .file = m_dir.file("a.tmp"),
         .kind = FailureKind::HttpError,
         .text = "HTTP 403"},
        {.what = "no server",
         .url = closed,
         .file = m_dir.file("b.tmp"),
         .kind = FailureKind::Network,
         .text = "服务器拒绝连接"_gbk},
        {.what = "no folder",
         .url = m_server.url("/v.mp4"),
         .file = m_dir.file("missing/c.tmp"),
         .kind = FailureKind::LocalFile,
         .text = "文件夹不存在"_gbk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart();
        m_task = m_engine.createTask();
        ASSERT_TRUE(runToEnd(params(c.url, c.file)));
        EXPECT_EQ(m_recorder.count(ConnectionFailed), 1);
        ASSERT_TRUE(duringCall());
        EXPECT_EQ(duringCall()->kind, c.kind);
        if (!c.text.empty()) {
            EXPECT_EQ(duringCall()->text, c.text);
        }
        EXPECT_FALSE(duringCall()->text.empty());
    }
    // A stop is no failure.
    m_server.serve("/v.mp4", patternBytes(2 * 1024 * 1024));
    m_server.setBytesPerSecond(256 * 1024);
    restart();
    m_task = m_engine.createTask();
    ASSERT_TRUE(m_engine.addTask(*m_task, params(m_server.url("/v.mp4"), m_dir.file("d.tmp"))));
    ASSERT_TRUE(eventually([&] { return m_engine.getDoneLength(*m_task) > 0; }));
    Bytes resume;
    ASSERT_TRUE(m_engine.stopTask(*m_task, resume));
    ASSERT_TRUE(m_recorder.waitForEnd());
    EXPECT_EQ(m_engine.lastFailure(*m_task).kind, FailureKind::None);
}

}  // namespace
}  // namespace fl::test
