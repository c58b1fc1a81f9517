// The engine's inner pieces that need no network: resume bytes, the request headers, the
// segment plan and the identity counter.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "EngineTestSupport.h"
#include "engine/IdentitySource.h"
#include "engine/ResumeState.h"
#include "engine/SegmentPlan.h"
#include "libcurl/RequestHeaders.h"

namespace fl::test {
namespace {

// Fills every field, all three headers included, with values the decoder accepts: three sorted,
// disjoint, non-empty ranges below totalSize 1000000, and extent 900000 not past it. The tests
// then change one field at a time to probe a single rule.
ResumeState sampleState() {
    ResumeState state;
    state.url = "http://127.0.0.1/v.mp4";
    state.file = "/tmp/v.mp4.tmp";
    state.totalSize = 1000000;
    state.extent = 900000;
    state.connectionCount = 5;
    state.etag = "\"abc\"";
    state.lastModified = "Tue, 01 Oct 2024 10:00:00 GMT";
    state.pending = {{100, 200000}, {400000, 500000}, {900000, 1000000}};
    state.referer = "http://page.example/watch?v=1";
    state.cookie = "sid=\xC4\xE3; tk=1";  // cookies are bytes; GBK ones travel unchanged
    state.userAgent = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0";
    return state;
}

// Resume bytes of version 1 as the engine wrote them before the headers travelled with them:
// http://127.0.0.1/v.mp4 into /tmp/v.mp4.tmp, 1000 bytes, extent 600, two connections,
// ETag "e1", no Last-Modified, pending [100, 200) and [600, 1000).
Bytes versionOneBytes() {
    const char* hex =
        "464c52530100000002000000e803000000000000580200000000000016000000687474703a2f2f3132372e"
        "302e302e312f762e6d70340e0000002f746d702f762e6d70342e746d70040000002265312200000000020000"
        "006400000000000000c8000000000000005802000000000000e8030000000000002205f21d";
    Bytes bytes;
    // Takes two hex digits per byte and stops once fewer than two remain, so a stray last digit is
    // dropped rather than read past the terminator.
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    }
    return bytes;
}

// The ranges are checked by count and through the middle one, whose bounds 400000 and 500000
// differ from its neighbours', so a shifted or swapped entry would show.
TEST(ResumeState, RoundTripsEveryField) {
    const ResumeState state = sampleState();
    auto decoded = decodeResumeState(encodeResumeState(state));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->url, state.url);
    EXPECT_EQ(decoded->file, state.file);
    EXPECT_EQ(decoded->totalSize, state.totalSize);
    EXPECT_EQ(decoded->extent, state.extent);
    EXPECT_EQ(decoded->connectionCount, 5);
    EXPECT_EQ(decoded->etag, state.etag);
    EXPECT_EQ(decoded->lastModified, state.lastModified);
    ASSERT_EQ(decoded->pending.size(), 3u);
    EXPECT_EQ(decoded->pending[1].begin, 400000);
    EXPECT_EQ(decoded->pending[1].end, 500000);
    EXPECT_EQ(decoded->referer, state.referer);
    EXPECT_EQ(decoded->cookie, state.cookie);
    EXPECT_EQ(decoded->userAgent, state.userAgent);
}

// Each header is an optional text: nullopt means none was given, while an empty string is a value
// that must come back empty, not absent.
TEST(ResumeState, HeadersKeepTheDifferenceBetweenAbsentAndEmpty) {
    struct Case {
        std::optional<std::string> referer, cookie, userAgent;
    };
    const Case cases[] = {
        {.referer = std::nullopt, .cookie = std::nullopt, .userAgent = std::nullopt},
        {.referer = "", .cookie = std::nullopt, .userAgent = ""},
        {.referer = std::nullopt, .cookie = "a=1", .userAgent = std::nullopt},
    };
    for (const Case& c : cases) {
        ResumeState state = sampleState();
        state.referer = c.referer;
        state.cookie = c.cookie;
        state.userAgent = c.userAgent;
        const Bytes bytes = encodeResumeState(state);
        // The two bytes at offset 4 read 2 then 0 in every case, so the written version does not
        // depend on which headers are absent or empty.
        EXPECT_EQ(bytes.substr(4, 2), Bytes("\x02\x00", 2));  // always written as version 2
        auto decoded = decodeResumeState(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->referer, c.referer);
        EXPECT_EQ(decoded->cookie, c.cookie);
        EXPECT_EQ(decoded->userAgent, c.userAgent);
    }
}

// Version one bytes carry no headers, so all three decode as nullopt, while lastModified is a
// plain string and decodes as empty.
TEST(ResumeState, VersionOneBytesStillDecodeWithoutHeaders) {
    auto decoded = decodeResumeState(versionOneBytes());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->url, "http://127.0.0.1/v.mp4");
    EXPECT_EQ(decoded->file, "/tmp/v.mp4.tmp");
    EXPECT_EQ(decoded->totalSize, 1000);
    EXPECT_EQ(decoded->extent, 600);
    EXPECT_EQ(decoded->connectionCount, 2);
    EXPECT_EQ(decoded->etag, "\"e1\"");
    EXPECT_EQ(decoded->lastModified, "");
    ASSERT_EQ(decoded->pending.size(), 2u);
    EXPECT_EQ(decoded->pending[0].begin, 100);
    EXPECT_EQ(decoded->pending[1].end, 1000);
    EXPECT_FALSE(decoded->referer);
    EXPECT_FALSE(decoded->cookie);
    EXPECT_FALSE(decoded->userAgent);
    // Written again, they become version 2 and decode to the same state.
    auto again = decodeResumeState(encodeResumeState(*decoded));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->url, decoded->url);
    EXPECT_EQ(again->pending.size(), 2u);
}

TEST(RequestHeaders, ThePagesHeadersReplaceTheDefaultsAndUnsafeOnesCountAsAbsent) {
    const std::string url = "http://v.example/a/b/v.mp4?x=1";
    struct Case {
        const char* what;
        std::optional<std::string> referer, cookie, userAgent;
        std::string expectedReferer, expectedCookieLine, expectedUserAgent;
    };
    // The NUL cases build strings with an explicit length, since a plain literal would end at the
    // NUL and never reach the check.
    const Case cases[] = {
        {.what = "none",
         .referer = std::nullopt,
         .cookie = std::nullopt,
         .userAgent = std::nullopt,
         .expectedReferer = "http://v.example/a/b",
         .expectedCookieLine = "",
         .expectedUserAgent = kEngineUserAgent},
        {.what = "all given",
         .referer = "http://page.example/p",
         .cookie = "sid=1; tk=2",
         .userAgent = "Agent/9",
         .expectedReferer = "http://page.example/p",
         .expectedCookieLine = "Cookie: sid=1; tk=2",
         .expectedUserAgent = "Agent/9"},
        {.what = "empty texts",
         .referer = "",
         .cookie = "",
         .userAgent = "",
         .expectedReferer = "",
         .expectedCookieLine = "",
         .expectedUserAgent = kEngineUserAgent},
        {.what = "line breaks",
         .referer = "http://p/\r\nX: 1",
         .cookie = "a=1\nX: 1",
         .userAgent = "Agent\r",
         .expectedReferer = "http://v.example/a/b",
         .expectedCookieLine = "",
         .expectedUserAgent = kEngineUserAgent},
        {.what = "NUL inside",
         .referer = std::string("http://p/\0x", 10),
         .cookie = std::string("a=\0b", 4),
         .userAgent = std::string("A\0", 2),
         .expectedReferer = "http://v.example/a/b",
         .expectedCookieLine = "",
         .expectedUserAgent = kEngineUserAgent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineParams params;
        params.sourceUrl = url;
        params.referer = c.referer;
        params.cookie = c.cookie;
        params.userAgent = c.userAgent;
        const RequestHeaders headers = requestHeadersFor(params);
        EXPECT_EQ(headers.referer, c.expectedReferer);
        EXPECT_EQ(headers.cookieLine, c.expectedCookieLine);
        EXPECT_EQ(headers.userAgent, c.expectedUserAgent);
    }
}

// Every proper prefix is refused, and so is one extra byte and a one-bit change of any single
// byte. No byte, the trailing check value included, goes unchecked.
TEST(ResumeState, TruncatedExtendedOrAlteredBytesDoNotDecode) {
    const Bytes good = encodeResumeState(sampleState());
    for (size_t length = 0; length < good.size(); ++length) {
        EXPECT_FALSE(decodeResumeState(good.substr(0, length))) << "length " << length;
    }
    EXPECT_FALSE(decodeResumeState(good + "x"));
    for (size_t i = 0; i < good.size(); ++i) {
        Bytes altered = good;
        altered[i] ^= 0x01;
        EXPECT_FALSE(decodeResumeState(altered)) << "byte " << i;
    }
}

// The encoder writes each of these states with a valid check value, so only the decoder's content
// rules can refuse them.
TEST(ResumeState, ImpossibleContentIsRefusedEvenWithAGoodChecksum) {
    struct Case {
        const char* what;
        void (*change)(ResumeState&);
    };
    // 0x80000000 is 2147483648, one more than the largest int32, so a size of 2 GiB is out of
    // range.
    const Case cases[] = {
        {"overlapping ranges",
         [](ResumeState& s) {
             s.pending = {{0, 500}, {400, 600}};
         }},
        {"empty range",
         [](ResumeState& s) {
             s.pending = {{10, 10}};
         }},
        {"range past the end",
         [](ResumeState& s) {
             s.pending = {{10, s.totalSize + 1}};
         }},
        {"unsorted",
         [](ResumeState& s) {
             s.pending = {{500, 600}, {0, 100}};
         }},
        {"2 GiB", [](ResumeState& s) { s.totalSize = 0x80000000LL; }},
        {"no connections", [](ResumeState& s) { s.connectionCount = 0; }},
        {"extent past the end", [](ResumeState& s) { s.extent = s.totalSize + 1; }},
        {"unknown size with ranges", [](ResumeState& s) { s.totalSize = -1; }},
    };
    for (const Case& c : cases) {
        ResumeState state = sampleState();
        c.change(state);
        EXPECT_FALSE(decodeResumeState(encodeResumeState(state))) << c.what;
    }
    // An unknown size (-1) decodes once extent is 0 and nothing is pending. The refused "unknown
    // size with ranges" case differs only by keeping the sample's extent and ranges.
    ResumeState unknown = sampleState();
    unknown.totalSize = -1;
    unknown.extent = 0;
    unknown.pending.clear();
    EXPECT_TRUE(decodeResumeState(encodeResumeState(unknown)));
}

// The stream format also keeps an empty cookie apart from an absent user agent, and it stores
// per-track progress instead of byte ranges.
TEST(ResumeState, StreamBytesRoundTripAndAreNeverTakenForFileBytes) {
    StreamResumeState stream;
    stream.url = "http://cdn.example/v/master.m3u8?t=1";
    stream.file = "/d/clip(1).mp4.tmp";
    stream.referer = "http://example/watch";
    stream.cookie = std::string();
    stream.tracks = {{.pieces = 120, .done = 37, .bytes = 4000000},
                     {.pieces = 121, .done = 0, .bytes = 0}};
    const Bytes bytes = encodeStreamResumeState(stream);
    const auto back = decodeStreamResumeState(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->url, stream.url);
    EXPECT_EQ(back->file, stream.file);
    EXPECT_EQ(back->referer, stream.referer);
    EXPECT_EQ(back->cookie, stream.cookie);
    EXPECT_FALSE(back->userAgent);
    EXPECT_EQ(back->tracks, stream.tracks);
    // Each kind of bytes is refused by the other's reader: a resume never takes one for the other.
    EXPECT_FALSE(decodeResumeState(bytes));
    EXPECT_FALSE(decodeStreamResumeState(encodeResumeState(sampleState())));

    for (size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_FALSE(decodeStreamResumeState(bytes.substr(0, length))) << "length " << length;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        Bytes altered = bytes;
        altered[i] ^= 0x01;
        EXPECT_FALSE(decodeStreamResumeState(altered)) << "byte " << i;
    }
    struct Case {
        const char* what;
        std::vector<streamfetch::TrackMark> tracks;
    };
    // Done may not exceed pieces, and bytes need at least one done piece. Bytes must stay below 2
    // GiB. Three tracks are refused where two decode.
    const Case impossible[] = {
        {.what = "more done than there are", .tracks = {{.pieces = 3, .done = 4, .bytes = 10}}},
        {.what = "bytes before any piece", .tracks = {{.pieces = 3, .done = 0, .bytes = 10}}},
        {.what = "2 GiB", .tracks = {{.pieces = 3, .done = 1, .bytes = 0x80000000ULL}}},
        {.what = "three tracks", .tracks = {{}, {}, {}}},
    };
    for (const Case& c : impossible) {
        StreamResumeState state = stream;
        state.tracks = c.tracks;
        EXPECT_FALSE(decodeStreamResumeState(encodeStreamResumeState(state))) << c.what;
    }
}

TEST(SegmentPlan, SplitsForConnectionsAndHandsOutHalvesOfTheLargestRest) {
    SegmentPlan plan;
    plan.reset(1000000);
    bool stolen;
    // Before any split, the single segment is the whole file and goes to connection 1 as index 0.
    EXPECT_EQ(plan.take(1, stolen), 0);
    // Four connections cut 1000000 into quarters of 250000. Segment 0 stays with connection 1,
    // leaving three unowned.
    plan.splitForConnections(4);
    EXPECT_EQ(plan.unownedCount(), 3);
    EXPECT_EQ(plan.at(0).end, 250000);
    EXPECT_EQ(plan.at(3).end, 1000000);
    for (int c = 2; c <= 4; ++c) EXPECT_EQ(plan.take(c, stolen), c - 1);
    // Connection 1 finishes; the largest rest (segment 3, untouched) is halved for it, unless
    // the download has split often enough.
    plan.at(0).pos = plan.at(0).flushed = plan.at(0).end;
    // Segment 1 spans 250000..500000 and has 400000 written. Segment 2 spans 500000..750000.
    plan.at(1).pos = plan.at(1).flushed = 400000;
    plan.at(2).pos = 700000;  // held by its connection, not yet written
    plan.at(2).flushed = 600000;
    // With splitting not allowed on this call and no unowned segment left, connection 1 gets -1
    // and segment 3 stays whole.
    EXPECT_EQ(plan.take(1, stolen, false), -1);
    EXPECT_EQ(plan.at(3).end, 1000000);
    // The largest rest is segment 3, 750000..1000000, untouched. Halving its 250000 hands
    // 875000..1000000 to connection 1 and marks it stolen.
    int piece = plan.take(1, stolen);
    ASSERT_GE(piece, 0);
    EXPECT_TRUE(stolen);
    EXPECT_EQ(plan.at(piece).pos, 875000);
    EXPECT_EQ(plan.at(piece).end, 1000000);
    EXPECT_EQ(plan.at(3).end, 875000);
    // The remaining count goes by flushed, not pos. Segment 0 has 250000 written, segment 1 has
    // 150000 and segment 2 has 100000, which leaves 500000.
    EXPECT_EQ(plan.remaining(), 1000000 - 250000 - 150000 - 100000);
    // What a connection held unwritten is missing: it is still pending.
    EXPECT_EQ(plan.pending()[1].begin, 600000);
    // Nothing below two minimum pieces is split.
    SegmentPlan small;
    // One byte short of two minimum pieces, so the plan stays a single segment however many
    // connections ask.
    small.reset(2 * SegmentPlan::kMinPiece - 1);
    EXPECT_EQ(small.take(1, stolen), 0);
    small.splitForConnections(5);
    EXPECT_EQ(small.unownedCount(), 0);
    EXPECT_EQ(small.take(2, stolen), -1);
}

TEST(IdentitySource, IncreasesAndContinuesAcrossRunsAndProcesses) {
    TempFolder dir;
    // The counter file sits in a folder that does not exist yet, so the source must create its
    // path to keep the count.
    const std::string counter = dir.file("state/identity");
    int32_t first;
    {
        IdentitySource source(counter);
        first = source.next();
        EXPECT_GT(first, 0);
        EXPECT_EQ(source.next(), first + 1);
    }
    // A new source on the same file continues after the last number the earlier one handed out.
    IdentitySource again(counter);  // as after a restart
    EXPECT_EQ(again.next(), first + 2);

    // Two sources on one file (as two processes) never hand out the same number.
    IdentitySource a(counter), b(counter);
    std::set<int32_t> seen;
    std::mutex mutex;
    auto draw = [&](IdentitySource& source) {
        for (int i = 0; i < 50; ++i) {
            int32_t id = source.next();
            std::lock_guard lock(mutex);
            EXPECT_TRUE(seen.insert(id).second) << id;
        }
    };
    // Two sources on one file draw 50 numbers each at the same time. A set of 100 means no number
    // was given twice.
    std::thread ta(draw, std::ref(a)), tb(draw, std::ref(b));
    ta.join();
    tb.join();
    EXPECT_EQ(seen.size(), 100u);
}

TEST(IdentitySource, UnusableOrDamagedCounterStillGivesPositiveNumbers) {
    TempFolder dir;
    writeFile(dir.file("plain"), "x");
    // "plain" is a regular file, so plain/identity can never be created. The source still counts
    // up by one from a positive start.
    IdentitySource unusable(dir.file("plain/identity"));
    const int32_t a = unusable.next();
    EXPECT_GT(a, 0);
    EXPECT_EQ(unusable.next(), a + 1);
    writeFile(dir.file("damaged"), "-17 garbage");
    EXPECT_GT(IdentitySource(dir.file("damaged")).next(), 0);
    // At the int32 maximum, the next number wraps to 1 rather than going negative or to 0.
    writeFile(dir.file("last"), "2147483647\n");
    EXPECT_EQ(IdentitySource(dir.file("last")).next(), 1);
}

}  // namespace
}  // namespace fl::test
