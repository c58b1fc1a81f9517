#pragma once

// The inside of an EngineConnection, shared by its two sources: EngineConnection.cpp (set-up
// and the retry loop) and ConnectionTransfer.cpp (one transfer: the answer, the first bytes,
// the body). Private to the engine. The libcurl handles are held by the owners of
// libcurl/CurlHandles.h, so that curl's header stays in the .cpp files.
// Thread: the connection's own, except wake() and position() (EngineConnection.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/AnswerHead.h"
#include "engine/AnswerVerdict.h"
#include "engine/ContentCheck.h"
#include "engine/EngineConnection.h"
#include "engine/EngineDownload.h"
#include "libcurl/CurlHandles.h"

namespace fl {

constexpr auto kReportInterval = std::chrono::milliseconds(100);

struct EngineConnection::Impl {
    using Clock = std::chrono::steady_clock;
    enum class Outcome { Done, Retry, Restart, Fatal, Stopped };
    enum class Abort { None, Stopped, SegmentDone, WriteFailed, Verdict, TimedOut, TooSlow };

    EngineDownload& download;
    const int32_t number;
    // Destroyed in reverse order: the easy handle, its multi handle, then the Cookie line
    // the easy handle points to.
    CurlSlist headerLines;
    CurlMulti multi;
    CurlEasy easy;
    bool ftp = false;
    int segment = -1;

    TransferRequest request;
    AnswerHead head;
    // A final verdict was reached on this transfer's answer (not just wait or hold).
    bool answered = false;
    // The first answer of a download is judged by its type and first bytes before anything
    // is written or even the size announced: its body is held here until kContentSniffBytes
    // have arrived or the body has ended.
    bool sniffing = false;
    std::string sniffed;
    // Why the latest attempt did not succeed; handed to the download when the connection
    // gives up.
    EngineFailure failure;
    Abort abort = Abort::None;
    AnswerVerdict verdict;  // the latest, as the download acted on it
    int64_t writtenThisAttempt = 0;
    Clock::time_point lastActivity;
    // Bytes received since lowSpeedStart, for the low-speed limit.
    Clock::time_point lowSpeedStart;
    int64_t lowSpeedBytes = 0;
    // The libcurl result of the latest attempt that brought no answer (-1: it had one) and
    // how many attempts in a row ended with it.
    int lastTransportResult = -1;
    int transportRepeats = 0;

    // DataReceived goes out at most every kReportInterval per connection: one event per
    // network read would cost more than the read itself.
    int64_t unreported = 0;
    Clock::time_point lastReport;

    Clock::time_point passStart;
    int64_t passBytes = 0;
    bool passOpen = false;

    Impl(EngineDownload& d, int32_t n) : download(d), number(n) {}

    void configure();
    Outcome transfer();
    Outcome outcomeOf(int curlResult);
    AnswerVerdict judge(std::optional<std::string_view> firstBytes = std::nullopt);
    bool act(const AnswerVerdict& judged);
    bool judgeSniffed();
    size_t consume(const char* data, size_t length);
    void reportData();
    bool writeOut(const char* data, size_t length);
    size_t onHeader(const char* data, size_t length);
    size_t onData(const char* data, size_t length);
};

}  // namespace fl
