/*
 * Runs one connection of a segmented download: run() keeps asking the download for a request (a
 * segment and a byte range), transfer() carries it out on a libcurl multi handle, and the Outcome
 * it returns decides whether to go on, wait and retry, hand the segment back or end. While
 * curl_multi_perform runs, the thunks pass header and body callbacks to onHeader and onData on
 * this same thread. onHeader gathers the status and range headers and, at the blank line,
 * evaluate() asks the download's onAnswer for a verdict. onData reserves room in the segment,
 * collects bytes in pending, and flush() writes them to the file. configure() runs once before the
 * first transfer, and transfer() resets the per-attempt fields of Impl each time.
 */
#include "platform/engine/EngineConnection.h"

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/engine/EngineDownload.h"
#include "text/Text.h"

namespace fl {
namespace {

using Clock = std::chrono::steady_clock;

// Data is written once pending holds 262144 bytes, and at the end of a transfer that did not stop
// or fail.
constexpr size_t kFlushSize = 256 * 1024;
constexpr auto kReportInterval = std::chrono::milliseconds(100);
constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; Fernlatch/2.0)";

// How run() treats an attempt: Done and Restart reset the failure count, Retry waits and tries
// again, RangeRefused hands the segment back, and Fatal and Stopped end the loop.
enum class Outcome { Done, Retry, RangeRefused, Restart, Fatal, Stopped };
// Why the poll loop or a callback cut the transfer short; None means curl finished on its own.
enum class Abort { None, Stopped, SegmentDone, WriteFailed, Verdict, TimedOut };

// Accepts unsigned decimal digits only. Fewer than 19 characters keeps the value inside int64_t,
// since eighteen nines are below 9.22e18. On empty, too long or non-digit text ok is false, and
// callers then ignore the value.
int64_t parseNumber(std::string_view text, bool& ok) {
    ok = !text.empty() && text.size() < 19;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            ok = false;
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Trailing CR and LF are stripped as well, because curl hands over header lines with their line
// ending.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// "bytes a-b/t", "bytes */t"; total -1 for "*".
void parseContentRange(std::string_view value, ServerAnswer& answer) {
    value = trimmed(value);
    // The "bytes " unit is matched without regard to case; with any other unit the answer is left
    // untouched.
    if (asciiLower(value.substr(0, 6)) != "bytes ") return;
    value.remove_prefix(6);
    size_t slash = value.find('/');
    if (slash == std::string_view::npos) return;
    bool ok;
    int64_t total = parseNumber(trimmed(value.substr(slash + 1)), ok);
    answer.total = ok ? total : -1;
    std::string_view span = trimmed(value.substr(0, slash));
    size_t dash = span.find('-');
    // "*" has no dash, so rangeStart keeps its earlier value. "100-199" gives 100, while "200-100"
    // or non-digits give -1.
    if (dash != std::string_view::npos) {
        int64_t start = parseNumber(span.substr(0, dash), ok);
        bool endOk;
        int64_t end = parseNumber(span.substr(dash + 1), endOk);
        answer.rangeStart = ok && endOk && end >= start ? start : -1;
    }
}

// The address up to, not including, its last "/" (the whole address when that "/" belongs to
// "scheme://").
std::string defaultReferer(const std::string& url) {
    size_t scheme = url.find("://");
    size_t slash = url.rfind('/');
    if (slash == std::string::npos || (scheme != std::string::npos && slash <= scheme + 2)) {
        return url;
    }
    return url.substr(0, slash);
}

bool isBinaryByExtension(const std::string& url, const std::string& extensions) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string extension = asciiLower(path.substr(dot));
    for (const std::string& entry : splitText(asciiLower(extensions), "|")) {
        if (trimSpaces(entry) == extension) return true;
    }
    return false;
}

}  // namespace

// State of one connection. number names it to the download, and segment is -1 while no segment is
// held.
struct EngineConnection::Impl {
    EngineDownload& download;
    const int32_t number;
    // One easy handle is reused for every attempt; it is added to its own multi handle for each
    // transfer, so the loop can poll with a timeout and wake() can interrupt it.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool ftp = false;
    int segment = -1;

    TransferRequest request;
    ServerAnswer answer;
    // Content-Length of the final answer; evaluate() uses it as the total only for status 200.
    int64_t contentLength = -1;
    // A 3xx with a Location header is a redirect curl follows, so its blank line is not evaluated.
    bool hasLocation = false;
    // Set by evaluate(); body bytes that arrive before it are refused.
    bool answered = false;
    Abort abort = Abort::None;
    AnswerVerdict verdict = AnswerVerdict::Accept;
    // Bytes the file accepted during this transfer; run() restarts its failure count from 1 when
    // this is positive.
    int64_t writtenThisAttempt = 0;
    // Touched by every header and data callback; both timeouts in transfer() are measured from
    // here.
    Clock::time_point lastActivity;

    // DataReceived goes out at most every kReportInterval per connection: one event per
    // network read would cost more than the read itself.
    int64_t unreported = 0;
    // Received bytes of the current segment not yet written: disk writes go out in pieces
    // of kFlushSize, whatever the size of the network reads. A stop drops them (the resume
    // bytes only count what reached the file).
    std::string pending;
    Clock::time_point lastReport;

    // Speed-limit pass: when it began, how many bytes it read, and whether one is running for this
    // transfer.
    Clock::time_point passStart;
    int64_t passBytes = 0;
    bool passOpen = false;

    Impl(EngineDownload& d, int32_t n) : download(d), number(n) {}

    void configure();
    Outcome transfer();
    bool evaluate();
    void reportData();
    bool flush();
    size_t onHeader(const char* data, size_t length);
    size_t onData(const char* data, size_t length);
};

namespace {

// Returning anything other than size * count makes curl abort the transfer, which is how onHeader
// and onData stop it.
size_t headerThunk(char* data, size_t size, size_t count, void* user) {
    return static_cast<EngineConnection::Impl*>(user)->onHeader(data, size * count);
}

size_t dataThunk(char* data, size_t size, size_t count, void* user) {
    return static_cast<EngineConnection::Impl*>(user)->onData(data, size * count);
}

}  // namespace

// Either handle may come back null; run() then ends the connection as failed without configuring
// it.
EngineConnection::EngineConnection(EngineDownload& download, int32_t number)
    : m_impl(std::make_unique<Impl>(download, number)) {
    m_impl->multi = curl_multi_init();
    m_impl->easy = curl_easy_init();
}

EngineConnection::~EngineConnection() {
    if (m_impl->easy) curl_easy_cleanup(m_impl->easy);
    if (m_impl->multi) curl_multi_cleanup(m_impl->multi);
}

// Makes curl_multi_poll return before its 200 ms, so transfer() sees a halt sooner.
void EngineConnection::wake() {
    if (m_impl->multi) curl_multi_wakeup(m_impl->multi);
}

int64_t EngineConnection::position() const {
    return m_impl->download.segmentPosition(m_impl->segment);
}

void EngineConnection::Impl::configure() {
    const EngineParams& p = download.params();
    const EngineSettings& s = download.settings();
    // The scheme prefix is compared without case; it decides both the range mechanism and whether
    // headers are parsed.
    ftp = asciiLower(p.sourceUrl.substr(0, 6)) == "ftp://";
    curl_easy_setopt(easy, CURLOPT_URL, p.sourceUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    // Credentials of the first host are never sent on to a host a redirect names.
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // The smaller of block size and receive buffer, clamped to [1024, CURL_MAX_READ_SIZE]; 512
    // becomes 1024.
    long buffer =
        std::clamp<long>(std::min(p.blockSize, s.receiveBufferSize), 1024, CURL_MAX_READ_SIZE);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, buffer);
    // At least 1 ms, because 0 would mean curl's default connect timeout.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(p.connectTimeoutMs, 1)));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
    // An empty proxy switches off the proxies of the environment too.
    const std::string proxy =
        p.proxyAddress && !p.proxyAddress->empty() ? "http://" + *p.proxyAddress : "";
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    if (!ftp) {
        const std::string referer = p.referer ? *p.referer : defaultReferer(p.sourceUrl);
        if (!referer.empty()) curl_easy_setopt(easy, CURLOPT_REFERER, referer.c_str());
    } else {
        // User and password in the address win over the parameters.
        if (p.sourceUrl.find('@', 6) == std::string::npos ||
            p.sourceUrl.find('@', 6) > p.sourceUrl.find('/', 6)) {
            curl_easy_setopt(easy, CURLOPT_USERNAME, p.ftpUser.c_str());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, p.ftpPassword.c_str());
        }
        // Mode 2 always transfers as text; mode 3 does so unless the extension is listed as
        // binary; any other mode is binary.
        bool text =
            p.ftpTransferMode == 2 ||
            (p.ftpTransferMode == 3 && !isBinaryByExtension(p.sourceUrl, p.binaryExtensions));
        curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, text ? 1L : 0L);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, headerThunk);
    // The callbacks get this Impl; it lives in m_impl, so its address stays fixed for the handle's
    // lifetime.
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, dataThunk);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
}

// Posts ConnectionStarted first and calls connectionEnded once at the end, with failed false for a
// halt or a normal end of requests.
void EngineConnection::run() {
    Impl& c = *m_impl;
    EngineDownload& d = c.download;
    d.post(ConnectionStarted, c.number, 0, 0);
    bool failed = !c.easy || !c.multi;
    if (!failed) c.configure();
    int failures = 0;
    // nextRequest fills segment and request; false ends the loop without a failure.
    while (!failed && d.nextRequest(c.number, c.segment, c.request)) {
        const Outcome outcome = c.transfer();
        if (outcome == Outcome::Done || outcome == Outcome::Restart) {
            failures = 0;
            continue;
        }
        if (outcome == Outcome::Stopped) break;
        if (outcome == Outcome::Fatal) {
            failed = true;
            break;
        }
        if (outcome == Outcome::RangeRefused) {
            // Never write at an offset the server did not confirm; another connection (or
            // none, and then the download fails) takes the segment.
            failed = !d.refuseRange(c.number, c.segment);
            c.segment = -1;
            break;
        }
        // Example with retryCount 3: four failed attempts in a row reach 4 > 3 and fail the
        // connection. An attempt that wrote something restarts the count at 1.
        failures = c.writtenThisAttempt > 0 ? 1 : failures + 1;
        if (failures > d.settings().retryCount) {
            failed = true;
            break;
        }
        // sleepUntil returns false when the download halts, which ends the loop without failing.
        if (!d.sleepUntil(Clock::now() + std::chrono::milliseconds(d.settings().retryWaitMs)))
            break;
    }
    // Read after the loop, so it reflects the -1 segment left by a refused range.
    const int64_t position = d.segmentPosition(c.segment);
    m_ended = true;
    d.connectionEnded(c.number, failed, position);
}

Outcome EngineConnection::Impl::transfer() {
    // Clears everything from the previous attempt so that no status, total or abort reason carries
    // over.
    answer = ServerAnswer{};
    contentLength = -1;
    hasLocation = false;
    answered = false;
    abort = Abort::None;
    verdict = AnswerVerdict::Accept;
    writtenThisAttempt = 0;
    passOpen = false;
    if (ftp) {
        curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(request.from));
    } else {
        // from 1000 with to -1 gives "1000-", an open-ended range; with to 1999 it gives
        // "1000-1999".
        std::string range = std::to_string(request.from) + "-" +
                            (request.to >= 0 ? std::to_string(request.to) : std::string());
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
    }
    const EngineParams& p = download.params();
    // Before the first answer the limit is send plus receive timeout; afterwards only the receive
    // timeout, as an idle limit.
    const auto beforeAnswer = std::chrono::milliseconds(
        std::max<int64_t>(1, int64_t(p.sendTimeoutMs) + int64_t(p.receiveTimeoutMs)));
    const auto idleLimit = std::chrono::milliseconds(std::max(p.receiveTimeoutMs, 1));
    lastActivity = Clock::now();

    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        // The callbacks run inside this call; running reaches 0 once curl is done or a callback
        // returned short.
        curl_multi_perform(multi, &running);
        if (running == 0) break;
        if (download.halted()) {
            abort = Abort::Stopped;
            break;
        }
        // A timeout is checked only while no callback has aborted, so it never overrides their
        // reason.
        if (abort == Abort::None &&
            Clock::now() - lastActivity > (answered ? idleLimit : beforeAnswer)) {
            abort = Abort::TimedOut;
            break;
        }
        // Waits up to 200 ms for socket activity or a wake().
        curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
    // Stopped, WriteFailed and Verdict drop what is pending, so the resume position counts only
    // bytes that reached the file.
    if (abort == Abort::None || abort == Abort::SegmentDone || abort == Abort::TimedOut) {
        flush();
    }
    pending.clear();
    reportData();
    int queued = 0;
    // The result comes from the DONE message and is only looked at for FTP transfers that got no
    // answer.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    // Detaching lets the next attempt set new range options on the same easy handle and add it
    // again.
    curl_multi_remove_handle(multi, easy);

    switch (abort) {
        case Abort::Stopped:
            return Outcome::Stopped;
        case Abort::WriteFailed:
            return Outcome::Fatal;
        case Abort::TimedOut:
            return Outcome::Retry;
        case Abort::SegmentDone:
            return Outcome::Done;
        case Abort::Verdict:
            switch (verdict) {
                case AnswerVerdict::RangeRefused:
                    return Outcome::RangeRefused;
                case AnswerVerdict::Restart:
                    return Outcome::Restart;
                case AnswerVerdict::Fatal:
                    return Outcome::Fatal;
                // Retry, and any other verdict, leads to another attempt.
                default:
                    return Outcome::Retry;
            }
        case Abort::None:
            break;
    }
    if (download.halted()) return Outcome::Stopped;
    if (!answered) {
        // An empty FTP file sends no data; anything else without an answer failed.
        if (!ftp || result != CURLE_OK) return Outcome::Retry;
        if (!evaluate()) return verdict == AnswerVerdict::Fatal ? Outcome::Fatal : Outcome::Retry;
    }
    // Bytes are judged by position, not by the transfer's own verdict: a body cut short
    // leaves the segment open and the next attempt goes on from where this one stopped.
    return download.segmentComplete(segment) ? Outcome::Done : Outcome::Retry;
}

// FTP has no headers, so an answer is built: from 5000 with length 3000 gives status 206,
// rangeStart 5000 and total 8000. An HTTP 200 covers the whole file, starting at 0 with
// Content-Length as the total. Other statuses keep what parseContentRange found.
bool EngineConnection::Impl::evaluate() {
    if (ftp) {
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        answer.status = request.from > 0 ? 206 : 200;
        answer.rangeStart = request.from;
        answer.total = length >= 0 ? request.from + length : -1;
    } else if (answer.status == 200) {
        answer.rangeStart = 0;
        answer.total = contentLength;
    }
    answered = true;
    verdict = download.onAnswer(number, segment, answer, request);
    return verdict == AnswerVerdict::Accept;
}

// Called once per header line, for every response in a redirect chain and every interim response;
// a status line starts the answer afresh, so only the last response counts.
size_t EngineConnection::Impl::onHeader(const char* data, size_t length) {
    lastActivity = Clock::now();
    if (ftp) return length;
    std::string_view line = trimmed(std::string_view(data, length));
    if (line.substr(0, 5) == "HTTP/") {
        answer = ServerAnswer{};
        contentLength = -1;
        hasLocation = false;
        size_t space = line.find(' ');
        bool ok = false;
        if (space != std::string_view::npos) {
            // Takes the three characters after the first space: "HTTP/1.1 206 Partial" gives 206
            // and "HTTP/2 200" gives 200.
            answer.status = static_cast<int>(parseNumber(line.substr(space + 1, 3), ok));
        }
        if (!ok) answer.status = 0;
        return length;
    }
    // The blank line ends a header block. 1xx and followed redirects are skipped; any other block
    // is judged here, before curl delivers its body.
    if (line.empty()) {
        if (answer.status >= 100 && answer.status < 200) return length;
        if (answer.status >= 300 && answer.status < 400 && hasLocation) return length;
        if (!evaluate()) {
            abort = Abort::Verdict;
            return 0;  // the body of a refused answer is never read, let alone written
        }
        return length;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    const std::string name = asciiLower(trimmed(line.substr(0, colon)));
    const std::string_view value = trimmed(line.substr(colon + 1));
    bool ok;
    if (name == "content-length") {
        int64_t n = parseNumber(value, ok);
        contentLength = ok ? n : -1;
    } else if (name == "content-range") {
        parseContentRange(value, answer);
    } else if (name == "etag") {
        answer.etag = std::string(value);
    } else if (name == "last-modified") {
        answer.lastModified = std::string(value);
    } else if (name == "location") {
        hasLocation = true;
    }
    return length;
}

// HTTP body bytes with no judged answer are refused with a Retry verdict. FTP gets its answer
// judged here, at the first data.
size_t EngineConnection::Impl::onData(const char* data, size_t length) {
    lastActivity = Clock::now();
    if (!answered && (!ftp || !evaluate())) {
        abort = Abort::Verdict;
        if (!answered) verdict = AnswerVerdict::Retry;
        return 0;
    }
    const int64_t limit = download.params().speedLimit;
    size_t offset = 0;
    while (offset < length) {
        size_t chunk = length - offset;
        // Example with limit 100000: once a pass has read 100000 bytes, the next chunk waits until
        // a second after passStart and then opens a new pass.
        if (limit > 0) {
            // Passes of at least one second, each reading at most limit bytes.
            const auto now = Clock::now();
            if (!passOpen || now >= passStart + std::chrono::seconds(1)) {
                passOpen = true;
                passStart = now;
                passBytes = 0;
            }
            if (passBytes >= limit) {
                if (!download.sleepUntil(passStart + std::chrono::seconds(1))) {
                    abort = Abort::Stopped;
                    return 0;
                }
                passStart = Clock::now();
                passBytes = 0;
                // Time spent throttled does not count toward the idle timeout.
                lastActivity = passStart;
            }
            chunk = std::min<size_t>(chunk, static_cast<size_t>(limit - passBytes));
        }
        // reserve may grant less than asked once the segment's end is reached; only that many
        // bytes are kept.
        const size_t take =
            static_cast<size_t>(download.reserve(segment, static_cast<int64_t>(chunk)));
        pending.append(data + offset, take);
        offset += take;
        passBytes += static_cast<int64_t>(take);
        unreported += static_cast<int64_t>(take);
        download.countReceived(static_cast<int64_t>(take));
        // flush() has set abort on failure; returning 0 makes curl stop.
        if (pending.size() >= kFlushSize && !flush()) return 0;
        if (take < chunk) {
            // The segment is full (perhaps a helper took its upper part): the rest of this
            // answer belongs to someone else or to nobody.
            if (flush()) abort = Abort::SegmentDone;
            return 0;
        }
    }
    // DataReceived goes out when kReportInterval has passed since the last report; transfer()
    // reports the remainder at the end.
    if (Clock::now() - lastReport >= kReportInterval) reportData();
    return length;
}

// pending is cleared whatever the verdict. consumed counts toward writtenThisAttempt even when the
// write fails. SegmentDone counts as success, because reserve then grants less and onData ends the
// answer.
bool EngineConnection::Impl::flush() {
    if (pending.empty()) return true;
    size_t consumed = 0;
    const WriteVerdict written = download.write(segment, pending.data(), pending.size(), consumed);
    pending.clear();
    writtenThisAttempt += static_cast<int64_t>(consumed);
    if (written == WriteVerdict::Written || written == WriteVerdict::SegmentDone) return true;
    abort = written == WriteVerdict::Stopped ? Abort::Stopped : Abort::WriteFailed;
    return false;
}

void EngineConnection::Impl::reportData() {
    if (unreported > 0) download.post(DataReceived, number, unreported, 0);
    unreported = 0;
    lastReport = Clock::now();
}

}  // namespace fl
