#include "streamfetch/StreamFetch.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "http/TlsTrust.h"
#include "libcurl/CurlHandles.h"
#include "profile/LocalFiles.h"
#include "remux/Remux.h"
#include "remux/SegmentCipher.h"
#include "stream/DashManifest.h"
#include "stream/HlsPlaylist.h"
#include "stream/ManifestText.h"
#include "text/GbkLiteral.h"

namespace fl::streamfetch {

namespace reason {
const char* const kManifestUnreachable = "无法读取播放列表"_gbk;
const char* const kPieceUnreachable = "无法下载分段"_gbk;
const char* const kKeyUnreachable = "无法读取密钥"_gbk;
const char* const kBadKey = "密钥无效"_gbk;
const char* const kWriteFailed = "无法写入分段文件"_gbk;
}  // namespace reason

namespace {

using Clock = std::chrono::steady_clock;

// A manifest, playlist or key larger than this is not one.
constexpr std::uint64_t kMaxTextBytes = std::uint64_t{16} << 20;
// A piece without a byte range is held in memory until its turn: this bounds one.
constexpr std::uint64_t kMaxPieceBytes = std::uint64_t{256} << 20;
// How often progress is reported while bytes arrive.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// The longest wait in curl_multi_poll, and so the longest a stop waits to be seen.
constexpr int kPollMs = 50;

struct Want {
    std::string url;
    std::optional<stream::ByteRange> range;
    std::uint64_t limit = kMaxPieceBytes;
};

enum class End { Ok, Failed, Stopped };

// A failed transfer: worth another try (5xx, 408, 429, a reset, a time-out, a short body), or
// not (any other 4xx, a refused protocol, a body past its limit).
struct Outcome {
    bool ok = false;
    bool transient = false;
    std::string detail;  // ASCII: "HTTP 404", libcurl's words
};

class Fetcher;

struct Transfer {
    std::size_t index = 0;
    int attempt = 0;
    CurlSlist headerLines;  // before easy, which refers to it until it is cleaned up
    CurlEasy easy;
    std::string range;
    std::string body;
    std::uint64_t limit = 0;
    bool tooLarge = false;
    Fetcher* owner = nullptr;
};

// Fetches lists of addresses on one curl multi handle, on the caller's thread.
class Fetcher {
  public:
    explicit Fetcher(const StreamFetchRequest& request)
        : m_request(request), m_multi(newCurlMulti()), m_trust(tlsTrustFromEnvironment()) {}

    bool ready() const { return m_multi != nullptr; }

    // Fetches every want, at most request.transfers at once and at most a few pieces past the
    // next one to be delivered (so memory holds only those), retrying transient failures.
    // deliver gets each body in the wants' order; false from it ends the run as Failed (it
    // has set the reason). On Failed without a reason from deliver, failure() says why.
    End fetchAll(const std::vector<Want>& wants,
                 const std::function<bool(std::size_t, std::string&)>& deliver);

    // One body; the address it came from after redirects in effectiveUrl.
    End fetchOne(const Want& want, std::string& body, std::string* effectiveUrl = nullptr) {
        const End end = fetchAll({want}, [&](std::size_t, std::string& bytes) {
            body = std::move(bytes);
            return true;
        });
        if (effectiveUrl) *effectiveUrl = m_lastUrl;
        return end;
    }

    const std::string& failure() const { return m_failure; }
    bool stopped() const { return m_request.stop && m_request.stop->load(); }

    // Starts the count of the pieces' bytes that progress reports; the manifest, playlists
    // and keys before it are not counted.
    void countFrom(std::optional<std::uint64_t> expected) {
        fetched = 0;
        total = expected;
        m_counting = true;
    }
    // Bytes received of the pieces, less those of tries that were given up.
    std::uint64_t fetched = 0;
    std::optional<std::uint64_t> total;

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const std::size_t n = size * count;
        if (t->body.size() + n > t->limit) {
            t->tooLarge = true;
            return 0;  // ends the transfer with CURLE_WRITE_ERROR
        }
        t->body.append(data, n);
        t->owner->fetched += n;
        return n;
    }

  private:
    std::unique_ptr<Transfer> start(const Want& want, std::size_t index, int attempt);
    // The wait before try attempt + 1: retryWaitMs, doubling with each try, at most
    // maxRetryWaitMs.
    std::chrono::milliseconds retryPause(int attempt) const {
        const std::int64_t first = std::max(1, m_request.retryWaitMs);
        const std::int64_t most = std::max<std::int64_t>(first, m_request.maxRetryWaitMs);
        const int doublings = std::min(attempt, 20);
        return std::chrono::milliseconds(std::min(most, first << doublings));
    }
    Outcome judge(Transfer& t, CURLcode result, const Want& want);
    void report();

    const StreamFetchRequest& m_request;
    CurlMulti m_multi;
    const TlsTrust m_trust;
    std::string m_failure;
    std::string m_lastUrl;
    Clock::time_point m_lastReport{};
    bool m_counting = false;
};

std::unique_ptr<Transfer> Fetcher::start(const Want& want, std::size_t index, int attempt) {
    auto t = std::make_unique<Transfer>();
    t->index = index;
    t->attempt = attempt;
    t->owner = this;
    t->easy = newCurlEasy();
    if (!t->easy) return nullptr;
    CURL* easy = t->easy.get();
    const RequestHeaders& h = m_request.headers;
    curl_easy_setopt(easy, CURLOPT_URL, want.url.c_str());
    // Addresses come from a manifest the page chose: never a local file or another scheme.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "identity");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(m_request.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max(1, m_request.receiveTimeoutMs / 1000)));
    curl_easy_setopt(easy, CURLOPT_USERAGENT,
                     h.userAgent.empty() ? kEngineUserAgent : h.userAgent.c_str());
    if (!h.referer.empty()) curl_easy_setopt(easy, CURLOPT_REFERER, h.referer.c_str());
    // A custom Cookie line, which libcurl sends on no redirect to another host.
    if (!h.cookieLine.empty()) {
        t->headerLines.reset(curl_slist_append(nullptr, h.cookieLine.c_str()));
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headerLines.get());
    }
    if (!m_trust.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, m_trust.caFile.c_str());
    if (!m_trust.caDir.empty()) curl_easy_setopt(easy, CURLOPT_CAPATH, m_trust.caDir.c_str());
    t->limit = want.limit;
    if (want.range) {
        const std::uint64_t first = want.range->offset;
        t->range = std::to_string(first) + "-" + std::to_string(first + want.range->length - 1);
        curl_easy_setopt(easy, CURLOPT_RANGE, t->range.c_str());
        // A server that ignores Range sends the file from its start.
        t->limit = first + want.range->length;
    }
    if (m_request.speedLimit > 0) {
        curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE,
                         static_cast<curl_off_t>(m_request.speedLimit));
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Fetcher::onData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
    if (curl_multi_add_handle(m_multi.get(), easy) != CURLM_OK) return nullptr;
    return t;
}

Outcome Fetcher::judge(Transfer& t, CURLcode result, const Want& want) {
    long status = 0;
    curl_easy_getinfo(t.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    char* effective = nullptr;
    curl_easy_getinfo(t.easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) m_lastUrl = effective;
    if (t.tooLarge) return {.ok = false, .transient = false, .detail = "too large"};
    if (status >= 400) {
        const bool again = status >= 500 || status == 408 || status == 429;
        return {.ok = false, .transient = again, .detail = "HTTP " + std::to_string(status)};
    }
    if (result != CURLE_OK) {
        switch (result) {
            case CURLE_OPERATION_TIMEDOUT:
            case CURLE_RECV_ERROR:
            case CURLE_SEND_ERROR:
            case CURLE_PARTIAL_FILE:
            case CURLE_GOT_NOTHING:
            case CURLE_COULDNT_CONNECT:
            case CURLE_HTTP2:
            case CURLE_HTTP2_STREAM:
                return {.ok = false, .transient = true, .detail = curl_easy_strerror(result)};
            default:
                return {.ok = false, .transient = false, .detail = curl_easy_strerror(result)};
        }
    }
    if (want.range) {
        const stream::ByteRange r = *want.range;
        if (status == 206 && t.body.size() == r.length)
            return {.ok = true, .transient = false, .detail = {}};
        if (status == 200 && t.body.size() >= r.offset + r.length) {
            // The whole file came: the progress counts what the piece is.
            fetched -= t.body.size() - r.length;
            t.body = t.body.substr(r.offset, r.length);
            return {.ok = true, .transient = false, .detail = {}};
        }
        return {.ok = false, .transient = true, .detail = "short range"};
    }
    return {.ok = true, .transient = false, .detail = {}};
}

void Fetcher::report() {
    if (!m_request.progress || !m_counting) return;
    const auto at = Clock::now();
    if (at - m_lastReport < kProgressInterval) return;
    m_lastReport = at;
    m_request.progress(fetched, total);
}

End Fetcher::fetchAll(const std::vector<Want>& wants,
                      const std::function<bool(std::size_t, std::string&)>& deliver) {
    struct Retry {
        std::size_t index;
        int attempt;
        Clock::time_point notBefore;
    };
    const std::size_t transfers = static_cast<std::size_t>(std::max(1, m_request.transfers));
    const std::size_t ahead = 2 * transfers;
    std::map<CURL*, std::unique_ptr<Transfer>> active;
    std::map<std::size_t, std::string> waiting;  // done, not yet delivered
    std::deque<Retry> retries;
    std::size_t next = 0;       // the next index to deliver
    std::size_t nextStart = 0;  // the next index never started
    const auto drop = [&] {
        for (auto& [easy, t] : active) curl_multi_remove_handle(m_multi.get(), easy);
        active.clear();
    };
    while (next < wants.size()) {
        if (stopped()) {
            drop();
            return End::Stopped;
        }
        while (active.size() < transfers) {
            std::size_t index = 0;
            int attempt = 0;
            if (!retries.empty() && retries.front().notBefore <= Clock::now()) {
                index = retries.front().index;
                attempt = retries.front().attempt;
                retries.pop_front();
            } else if (nextStart < wants.size() && nextStart < next + ahead) {
                index = nextStart++;
            } else {
                break;
            }
            auto t = start(wants[index], index, attempt);
            if (!t) {
                drop();
                m_failure = "libcurl";
                return End::Failed;
            }
            CURL* easy = t->easy.get();
            active.emplace(easy, std::move(t));
        }
        int running = 0;
        curl_multi_perform(m_multi.get(), &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(m_multi.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            const auto it = active.find(msg->easy_handle);
            if (it == active.end()) continue;
            // The message is gone once its handle leaves the multi handle.
            const CURLcode result = msg->data.result;
            std::unique_ptr<Transfer> t = std::move(it->second);
            active.erase(it);
            curl_multi_remove_handle(m_multi.get(), t->easy.get());
            const Outcome outcome = judge(*t, result, wants[t->index]);
            if (outcome.ok) {
                waiting.emplace(t->index, std::move(t->body));
                continue;
            }
            fetched -= std::min<std::uint64_t>(fetched, t->body.size());
            if (outcome.transient && t->attempt < m_request.retries) {
                const auto pause = retryPause(t->attempt);
                retries.push_back({.index = t->index,
                                   .attempt = t->attempt + 1,
                                   .notBefore = Clock::now() + pause});
                continue;
            }
            drop();
            m_failure = outcome.detail;
            return End::Failed;
        }
        for (auto it = waiting.find(next); it != waiting.end(); it = waiting.find(next)) {
            if (!deliver(next, it->second)) {
                drop();
                return End::Failed;
            }
            waiting.erase(it);
            ++next;
        }
        report();
        if (next < wants.size()) curl_multi_poll(m_multi.get(), nullptr, 0, kPollMs, nullptr);
    }
    return End::Ok;
}

std::string withDetail(const char* gbkReason, const std::string& detail) {
    return detail.empty() ? std::string(gbkReason) : std::string(gbkReason) + " (" + detail + ")";
}

struct TrackFile {
    std::FILE* file = nullptr;
    ~TrackFile() {
        if (file) std::fclose(file);
    }
    bool close() {
        const bool ok = std::fclose(file) == 0;
        file = nullptr;
        return ok;
    }
};

// The manifest read into a plan: an HLS master leads to its chosen media playlists, a DASH
// file with a segment index is split at the index's pieces.
struct Planned {
    End end = End::Ok;
    stream::StreamPlan plan;
    std::string failure;
};

Planned planFromManifest(Fetcher& fetcher, const std::string& manifestUrl) {
    Planned out;
    const auto text = [&](const std::string& url, std::string& body, std::string& effective) {
        const End end =
            fetcher.fetchOne({.url = url, .range = {}, .limit = kMaxTextBytes}, body, &effective);
        if (end == End::Failed)
            out.failure = withDetail(reason::kManifestUnreachable, fetcher.failure());
        out.end = end;
        return end == End::Ok;
    };
    std::string body;
    std::string effective;
    if (!text(manifestUrl, body, effective)) return out;
    if (!stream::trimAscii(body).starts_with("#EXTM3U")) {
        out.plan = stream::planDash(body, effective);
    } else if (!stream::isHlsMaster(body)) {
        out.plan = stream::planHls(stream::parseHlsMedia(body, effective));
    } else {
        const stream::HlsMaster master = stream::parseHlsMaster(body, effective);
        if (!master.refusal.empty()) {
            out.plan.refusal = master.refusal;
            return out;
        }
        const stream::HlsChoice choice = stream::chooseHlsVariant(master);
        if (!choice.variant) {
            out.plan.refusal = stream::reason::kNoMedia;
            return out;
        }
        if (!text(choice.variant->uri, body, effective)) return out;
        const stream::HlsMedia video = stream::parseHlsMedia(body, effective);
        if (!choice.audio) {
            out.plan = stream::planHls(video);
        } else {
            if (!text(choice.audio->uri, body, effective)) return out;
            const stream::HlsMedia audio = stream::parseHlsMedia(body, effective);
            out.plan = stream::planHls(video, &audio);
        }
    }
    if (!out.plan.ok()) return out;
    bool split = false;
    for (stream::Track& track : out.plan.tracks) {
        if (!track.indexRange || track.media.size() != 1) continue;
        const std::string uri = track.media.front().uri;
        std::string index;
        const End end = fetcher.fetchOne(
            {.url = uri, .range = track.indexRange, .limit = track.indexRange->length}, index);
        if (end != End::Ok) {
            out.end = end;
            out.failure = withDetail(reason::kManifestUnreachable, fetcher.failure());
            return out;
        }
        // An index the reader does not take leaves the file fetched whole, as planned.
        auto pieces = stream::piecesFromSidx(index, track.indexRange->offset, uri);
        if (pieces && !pieces->empty() && pieces->front().range) {
            // Everything before the first piece (header, index, anything between) is the
            // init piece, so the track file is the served file from its start.
            track.init = stream::Piece{
                .uri = uri,
                .range = stream::ByteRange{.offset = 0, .length = pieces->front().range->offset},
                .key = {},
                .seconds = 0,
                .discontinuity = 0};
            track.media = std::move(*pieces);
            track.indexRange.reset();
            split = true;
        }
    }
    if (split) stream::finishPlan(out.plan);
    return out;
}

void removeParts(const std::string& outputPath, std::size_t tracks) {
    for (std::size_t k = 0; k < tracks; ++k) deleteFile(trackPartPath(outputPath, k));
}

// The earlier run's marks fit this plan: as many tracks, each of as many pieces, no more done
// than there are, and each track file at least as long as its mark says.
bool resumeFits(const StreamFetchRequest& request, const std::vector<TrackMark>& planned) {
    if (request.resume.size() != planned.size()) return false;
    for (std::size_t k = 0; k < planned.size(); ++k) {
        const TrackMark& mark = request.resume[k];
        if (mark.pieces != planned[k].pieces || mark.done > mark.pieces) return false;
        if (mark.done == 0 && mark.bytes != 0) return false;
        // A track not begun may have no file yet.
        if (mark.bytes == 0) continue;
        const std::optional<std::uint64_t> size =
            regularFileSize(trackPartPath(request.outputPath, k));
        if (!size || *size < mark.bytes) return false;
    }
    return true;
}

// A track file to append to: afresh, or cut back to what its mark says was written.
std::FILE* openTrack(const std::string& path, std::optional<std::uint64_t> keep) {
    if (!keep || *keep == 0) return std::fopen(osPath(path).c_str(), "wb");
    std::FILE* file = std::fopen(osPath(path).c_str(), "r+b");
    if (!file) return nullptr;
    if (::ftruncate(::fileno(file), static_cast<off_t>(*keep)) != 0 ||
        std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

}  // namespace

std::string trackPartPath(const std::string& outputPath, std::size_t track) {
    return outputPath + (track == 0 ? ".v.part" : ".a.part");
}

StreamFetchResult fetchStream(const StreamFetchRequest& request) {
    ensureCurlReady();
    Fetcher fetcher(request);
    if (!fetcher.ready()) return {.outcome = StreamOutcome::Failed, .reason = "libcurl"};
    const auto stopped = [] {
        return StreamFetchResult{.outcome = StreamOutcome::Stopped, .reason = {}};
    };

    Planned planned = planFromManifest(fetcher, request.manifestUrl);
    if (planned.end == End::Stopped) return stopped();
    if (planned.end == End::Failed)
        return {.outcome = StreamOutcome::Failed, .reason = planned.failure};
    const stream::StreamPlan& plan = planned.plan;
    if (!plan.ok()) {
        // A resumed stream that is refused now (it went live, say) has nothing to go on with.
        removeParts(request.outputPath, 2);
        return {.outcome = StreamOutcome::Refused, .reason = plan.refusal};
    }

    // Each key once per address, with the same headers as the pieces.
    std::map<std::string, remux::Aes128Key> keys;
    for (const stream::Track& track : plan.tracks) {
        for (const stream::Piece& piece : track.media) {
            if (!piece.key || keys.contains(piece.key->keyUri)) continue;
            std::string bytes;
            const End end =
                fetcher.fetchOne({.url = piece.key->keyUri, .range = {}, .limit = 64}, bytes);
            if (end == End::Stopped) return stopped();
            if (end == End::Failed) {
                return {.outcome = StreamOutcome::Failed,
                        .reason = withDetail(reason::kKeyUnreachable, fetcher.failure())};
            }
            remux::Aes128Key key{};
            if (bytes.size() != key.size()) {
                return {.outcome = StreamOutcome::Failed, .reason = reason::kBadKey};
            }
            std::copy(bytes.begin(), bytes.end(), key.begin());
            keys.emplace(piece.key->keyUri, key);
        }
    }

    std::optional<std::uint64_t> exact = std::uint64_t{0};
    for (const stream::Track& track : plan.tracks) {
        exact = exact && track.expectedBytes ? std::optional(*exact + *track.expectedBytes)
                                             : std::nullopt;
    }

    const std::size_t trackCount = plan.tracks.size();
    std::vector<std::vector<const stream::Piece*>> pieces(trackCount);
    std::vector<TrackMark> marks(trackCount);
    for (std::size_t k = 0; k < trackCount; ++k) {
        const stream::Track& track = plan.tracks[k];
        if (track.init) pieces[k].push_back(&*track.init);
        for (const stream::Piece& piece : track.media) pieces[k].push_back(&piece);
        marks[k].pieces = static_cast<std::uint32_t>(pieces[k].size());
    }
    const bool resumed = resumeFits(request, marks);
    if (resumed) marks = request.resume;

    // What the estimate of the total goes by while some piece's size is unknown: per track,
    // the bytes and seconds of its pieces written so far, and all its seconds.
    struct Pace {
        std::uint64_t bytes = 0;
        double seconds = 0;
        double allSeconds = 0;
    };
    std::vector<Pace> pace(trackCount);
    std::uint64_t kept = 0;
    for (std::size_t k = 0; k < trackCount; ++k) {
        for (std::size_t i = 0; i < pieces[k].size(); ++i) {
            pace[k].allSeconds += pieces[k][i]->seconds;
            if (i < marks[k].done) pace[k].seconds += pieces[k][i]->seconds;
        }
        pace[k].bytes = marks[k].bytes;
        kept += marks[k].bytes;
    }
    const auto estimate = [&]() -> std::optional<std::uint64_t> {
        if (exact) return exact;
        double sum = 0;
        bool any = false;
        for (const Pace& p : pace) {
            if (p.seconds <= 0) continue;
            any = true;
            sum += static_cast<double>(p.bytes) * p.allSeconds / p.seconds;
        }
        if (!any) return std::nullopt;
        return static_cast<std::uint64_t>(std::max(sum, static_cast<double>(fetcher.fetched)));
    };
    fetcher.countFrom(estimate());
    fetcher.fetched = kept;

    std::uint64_t written = kept;
    for (std::size_t k = 0; k < trackCount; ++k) {
        TrackFile part;
        const std::string partPath = trackPartPath(request.outputPath, k);
        part.file = openTrack(partPath, resumed ? std::optional(marks[k].bytes) : std::nullopt);
        if (!part.file) {
            if (!request.keepTracksOnFailure) removeParts(request.outputPath, trackCount);
            return {.outcome = StreamOutcome::Failed, .reason = reason::kWriteFailed};
        }
        const std::size_t from = marks[k].done;
        if (from >= pieces[k].size()) continue;
        std::vector<Want> wants;
        for (std::size_t i = from; i < pieces[k].size(); ++i) {
            const stream::Piece* piece = pieces[k][i];
            wants.push_back({.url = piece->uri, .range = piece->range, .limit = kMaxPieceBytes});
        }
        std::string failure;
        const End end = fetcher.fetchAll(wants, [&](std::size_t index, std::string& bytes) {
            const stream::Piece& piece = *pieces[k][from + index];
            if (piece.key) {
                auto plain =
                    remux::decryptAes128Cbc(bytes, keys.at(piece.key->keyUri), piece.key->iv);
                if (!plain) {
                    failure = reason::kBadKey;
                    return false;
                }
                bytes = std::move(*plain);
            }
            written += bytes.size();
            if (written >= stream::kMaxStreamBytes) {
                failure = stream::reason::kTooLarge;
                return false;
            }
            if (std::fwrite(bytes.data(), 1, bytes.size(), part.file) != bytes.size() ||
                std::fflush(part.file) != 0) {
                failure = reason::kWriteFailed;
                return false;
            }
            ++marks[k].done;
            marks[k].bytes += bytes.size();
            pace[k].bytes += bytes.size();
            pace[k].seconds += piece.seconds;
            fetcher.total = estimate();
            if (request.marks) request.marks(marks);
            return true;
        });
        if (end == End::Stopped) return stopped();
        if (end == End::Ok && !part.close()) failure = reason::kWriteFailed;
        if (end == End::Failed || !failure.empty()) {
            if (part.file) part.close();
            // Past 2 GiB nothing of it is worth keeping.
            if (!request.keepTracksOnFailure || failure == stream::reason::kTooLarge)
                removeParts(request.outputPath, trackCount);
            return {.outcome = StreamOutcome::Failed,
                    .reason = failure.empty()
                                  ? withDetail(reason::kPieceUnreachable, fetcher.failure())
                                  : failure};
        }
    }
    if (request.progress) request.progress(fetcher.fetched, fetcher.fetched);

    const remux::RemuxResult remuxed = remux::remuxToMp4(
        {.videoPath = trackPartPath(request.outputPath, 0),
         .audioPath = trackCount > 1 ? trackPartPath(request.outputPath, 1) : std::string{},
         .outputPath = request.outputPath,
         .faststart = true,
         .stop = request.stop});
    // Stopped, the track files are whole: a resume only remuxes them again.
    if (remuxed.stopped) return stopped();
    removeParts(request.outputPath, trackCount);
    if (!remuxed.ok) return {.outcome = StreamOutcome::Failed, .reason = remuxed.reason};
    return {.outcome = StreamOutcome::Done, .reason = {}};
}

}  // namespace fl::streamfetch
