// The engine's inner pieces that need no network: resume bytes, the segment plan and the
// identity counter.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "EngineTestSupport.h"
#include "platform/engine/IdentitySource.h"
#include "platform/engine/ResumeState.h"
#include "platform/engine/SegmentPlan.h"

namespace fl::test {
namespace {

// Baseline every decode test starts from: three sorted, non-overlapping pending ranges with begin
// < end ≤ totalSize, and an extent within totalSize.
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
    return state;
}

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
}

// Every prefix from 0 to size-1 bytes, one extra byte, and a one-bit flip at each position must
// all be refused.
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

// Each change passes through encodeResumeState, so the checksum is valid and only content checks
// in decoding can refuse it. 2 GiB is 0x80000000 = 2147483648 bytes. An unknown size (-1) is
// accepted only with extent 0 and no pending ranges.
TEST(ResumeState, ImpossibleContentIsRefusedEvenWithAGoodChecksum) {
    struct Case {
        const char* what;
        void (*change)(ResumeState&);
    };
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
    ResumeState unknown = sampleState();
    unknown.totalSize = -1;
    unknown.extent = 0;
    unknown.pending.clear();
    EXPECT_TRUE(decodeResumeState(encodeResumeState(unknown)));
}

// A 1,000,000-byte file in four parts of 250,000. Part 3 (750,000–1,000,000) has the largest rest,
// 250,000, so the new piece starts at 750,000 + 125,000 = 875,000. remaining counts from flushed,
// not pos: done is 250,000 + 150,000 + (600,000 − 500,000) = 500,000.
TEST(SegmentPlan, SplitsForConnectionsAndHandsOutHalvesOfTheLargestRest) {
    SegmentPlan plan;
    plan.reset(1000000);
    bool stolen;
    EXPECT_EQ(plan.take(1, stolen), 0);
    plan.splitForConnections(4);
    EXPECT_EQ(plan.unownedCount(), 3);
    EXPECT_EQ(plan.at(0).end, 250000);
    EXPECT_EQ(plan.at(3).end, 1000000);
    for (int c = 2; c <= 4; ++c) EXPECT_EQ(plan.take(c, stolen), c - 1);
    // Connection 1 finishes; the largest rest (segment 3, untouched) is halved for it.
    plan.at(0).pos = plan.at(0).flushed = plan.at(0).end;
    plan.at(1).pos = plan.at(1).flushed = 400000;
    plan.at(2).pos = 700000;  // held by its connection, not yet written
    plan.at(2).flushed = 600000;
    int piece = plan.take(1, stolen);
    ASSERT_GE(piece, 0);
    EXPECT_TRUE(stolen);
    EXPECT_EQ(plan.at(piece).pos, 875000);
    EXPECT_EQ(plan.at(piece).end, 1000000);
    EXPECT_EQ(plan.at(3).end, 875000);
    EXPECT_EQ(plan.remaining(), 1000000 - 250000 - 150000 - 100000);
    // What a connection held unwritten is missing: it is still pending.
    EXPECT_EQ(plan.pending()[1].begin, 600000);
    // Nothing below two minimum pieces is split.
    SegmentPlan small;
    // 2·kMinPiece − 1 cannot give two minimum pieces, so no split happens and a second connection
    // gets -1.
    small.reset(2 * SegmentPlan::kMinPiece - 1);
    EXPECT_EQ(small.take(1, stolen), 0);
    small.splitForConnections(5);
    EXPECT_EQ(small.unownedCount(), 0);
    EXPECT_EQ(small.take(2, stolen), -1);
}

TEST(IdentitySource, IncreasesAndContinuesAcrossRunsAndProcesses) {
    TempDir dir;
    const std::string counter = dir.file("state/identity");
    int32_t first;
    {
        // A new source on the same file resuming at first + 2 shows that the counter is kept in
        // the file.
        IdentitySource source(counter);
        first = source.next();
        EXPECT_GT(first, 0);
        EXPECT_EQ(source.next(), first + 1);
    }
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
    std::thread ta(draw, std::ref(a)), tb(draw, std::ref(b));
    ta.join();
    tb.join();
    EXPECT_EQ(seen.size(), 100u);
}

// A counter path under a plain file cannot be created, yet numbers still rise from a positive
// start. A negative or garbled value still yields a positive number, and 2147483647, the largest
// int32_t, is followed by 1.
TEST(IdentitySource, UnusableOrDamagedCounterStillGivesPositiveNumbers) {
    TempDir dir;
    writeFile(dir.file("plain"), "x");
    IdentitySource unusable(dir.file("plain/identity"));
    const int32_t a = unusable.next();
    EXPECT_GT(a, 0);
    EXPECT_EQ(unusable.next(), a + 1);
    writeFile(dir.file("damaged"), "-17 garbage");
    EXPECT_GT(IdentitySource(dir.file("damaged")).next(), 0);
    writeFile(dir.file("last"), "2147483647\n");
    EXPECT_EQ(IdentitySource(dir.file("last")).next(), 1);
}

}  // namespace
}  // namespace fl::test
