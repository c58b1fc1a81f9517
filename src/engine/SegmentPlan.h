#pragma once

// Which byte ranges of a download are still to be fetched and which connection fetches each.
// Not thread-safe: EngineDownload guards it with its own mutex.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fl {

struct ByteRange {
    int64_t begin = 0;  // first byte still missing
    int64_t end = 0;    // one past the last byte
};

struct Segment {
    int64_t start = 0;    // where the segment began (for the events)
    int64_t pos = 0;      // next byte to fetch: bytes below are on disk or held by the owner
    int64_t flushed = 0;  // bytes below are on disk
    int64_t end = 0;      // one past the last byte; a helper may move it down
    int32_t owner = 0;    // connection number, 0 while nobody fetches it
};

class SegmentPlan {
  public:
    // Pieces smaller than this are never split off for another connection.
    static constexpr int64_t kMinPiece = 32 * 1024;

    // The whole of [0, total) as one segment.
    void reset(int64_t total);
    // The ranges still missing, as stored in resume bytes.
    void setPending(int64_t total, const std::vector<ByteRange>& pending);
    // Cuts the unowned remainder of segment 0 so that up to count segments of equal size
    // exist (fewer for small files); segment 0 stays with its owner.
    void splitForConnections(int32_t count);

    int64_t total() const { return m_total; }
    int64_t remaining() const;
    bool complete() const { return remaining() == 0; }
    std::vector<ByteRange> pending() const;

    // Hands connection an unowned unfinished segment, or else (when maySteal) splits the
    // largest one being fetched and hands over its upper half. Returns its index, or -1 when
    // there is nothing worth taking. stolen tells which of the two happened.
    int take(int32_t connection, bool& stolen, bool maySteal = true);
    // The connection gives its segment back (for example when the server refused its range).
    void release(int index);
    Segment& at(int index) { return m_segments[static_cast<size_t>(index)]; }
    const Segment& at(int index) const { return m_segments[static_cast<size_t>(index)]; }
    int unownedCount() const;

  private:
    int64_t m_total = 0;
    std::vector<Segment> m_segments;
};

}  // namespace fl
