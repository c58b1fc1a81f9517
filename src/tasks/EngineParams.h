#pragma once

// The parameter record of one download, handed to the download engine when a task starts or
// resumes. Field order and defaults are those of a fresh task (newDownloadTask).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace fl {

// Engine event numbers, as delivered to EngineParams::eventCallback.
enum EngineEvent : int32_t {
    SizeKnown = 3,
    TaskEnded = 4,
    ConnectionStarted = 5,
    WritingStarted = 6,
    WritingContinued = 7,
    ConnectionDone = 8,
    ConnectionFailed = 9,
    DataReceived = 16,
    FileExists = 18,
};

// The k-th other name (k >= 1) a fresh download takes when FileExists is answered 0 for its
// file: "(k)" goes before the file's own extension, a ".tmp" ending kept behind it
// ("/d/clip.mp4.tmp" -> "/d/clip(1).mp4.tmp", "/d/clip" -> "/d/clip(1)"). The engine tries
// k = 1, 2, ... and raises FileExists once for each name already taken, so the number of those
// events of one download is the k of the file it writes.
inline std::string numberedLocalFile(const std::string& path, int k) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > nameStart && dot == path.size() - 4 &&
        path.compare(dot, 4, ".tmp") == 0) {
        const size_t inner = path.rfind('.', dot - 1);
        if (inner != std::string::npos && inner > nameStart) dot = inner;
    }
    if (dot == std::string::npos || dot <= nameStart) dot = path.size();
    return path.substr(0, dot) + "(" + std::to_string(k) + ")" + path.substr(dot);
}

// (event, connection, value3, value4, identity) -> answer. Runs on an engine thread, never on
// the GUI thread; FileExists is delivered on the connection thread that waits for the answer.
using EngineEventCallback = std::function<int32_t(int32_t event, int32_t connection, int32_t value3,
                                                  int32_t value4, int32_t identity)>;
// Status texts of the engine (connecting, retrying); this program never sets it. The engine
// says through it, on a connection thread, when a download falls back to one connection.
using EngineMessageCallback = std::function<void(const std::string& message)>;

// Bits 8-15 of mode select the operation.
constexpr int32_t kModeDownload = 0x1000;
constexpr int32_t kModeFtpUpload = 0x2000;

constexpr const char* kDefaultBinaryExtensions = ".exe|.rar|.zip|.gif|.jpg|.mp3|.rm";
// The customary anonymous-FTP password: an e-mail address (17 characters).
constexpr const char* kDefaultFtpPassword = "anon@fernlatch.cn";

struct EngineParams {
    int32_t mode = 1;
    std::string sourceUrl;
    std::string localFile;
    std::string ftpUser = "anonymous";
    std::string ftpPassword = kDefaultFtpPassword;
    int32_t connectionCount = 1;
    int32_t speedLimit = 0;
    int32_t connectTimeoutMs = 20000;
    int32_t sendTimeoutMs = 20000;
    int32_t receiveTimeoutMs = 20000;
    int32_t stopWaitMs = 1000;
    int32_t blockSize = 20480;
    int32_t uploadChunkSize = 1024;
    EngineMessageCallback messageCallback;
    EngineEventCallback eventCallback;
    std::string ftpText;
    int32_t ftpTransferMode = 1;  // 1 binary, 2 text, 3 by extension (binaryExtensions)
    std::string binaryExtensions = kDefaultBinaryExtensions;
    std::optional<std::string> proxyAddress;  // "host:port"; none = direct
    std::optional<std::string> referer;       // none = the address up to its last "/"
    // The page's own request headers for its video, as the hidden browser sent them; gated
    // videos answer only with them. None = the engine's own defaults (no cookie).
    std::optional<std::string> cookie;
    std::optional<std::string> userAgent;
};

}  // namespace fl
