/*
 * Keeps the byte ranges a download still needs as segments and lends them to connections. reset or
 * setPending fill the list afresh, and splitForConnections then divides the first segment. take
 * hands out an unowned segment or splits a busy one, and release gives one back. remaining and
 * pending go by flushed, so only bytes already on disk count as done. Segments are only appended
 * between refills, so an index from take stays valid until the next reset or setPending.
 */
#include "engine/SegmentPlan.h"

#include <algorithm>

namespace fl {

void SegmentPlan::reset(int64_t total) {
    m_total = total;
    m_segments.assign(1, Segment{0, 0, 0, total, 0});
}

void SegmentPlan::setPending(int64_t total, const std::vector<ByteRange>& pending) {
    m_total = total;
    m_segments.clear();
    for (const ByteRange& range : pending) {
        m_segments.push_back(Segment{range.begin, range.begin, range.begin, range.end, 0});
    }
}

void SegmentPlan::splitForConnections(int32_t count) {
    if (m_segments.empty() || count <= 1) return;
    Segment& first = m_segments.front();
    int64_t length = first.end - first.pos;
    // A piece count is derived from the bytes not yet fetched. For example, 102400 bytes left with
    // count 4 gives 102400 / 32768 = 3 pieces. Segment 0 keeps [pos, pos+34133), and two new
    // unowned segments cover 34133..68266 and 68266..102400.
    int64_t pieces = std::clamp<int64_t>(length / kMinPiece, 1, count);
    if (pieces <= 1) return;
    const int64_t base = first.pos;
    const int64_t end = first.end;
    first.end = base + length / pieces;
    for (int64_t i = 1; i < pieces; ++i) {
        int64_t from = base + length * i / pieces;
        int64_t to = base + length * (i + 1) / pieces;
        m_segments.push_back(Segment{from, from, from, to, 0});
    }
    m_segments.back().end = end;
}

int64_t SegmentPlan::remaining() const {
    int64_t sum = 0;
    for (const Segment& s : m_segments) sum += std::max<int64_t>(0, s.end - s.flushed);
    return sum;
}

std::vector<ByteRange> SegmentPlan::pending() const {
    std::vector<ByteRange> result;
    for (const Segment& s : m_segments) {
        if (s.flushed < s.end) result.push_back(ByteRange{s.flushed, s.end});
    }
    // Stolen halves are appended at the end, so segment order is not byte order; the ranges are
    // sorted so the resume bytes hold them in ascending order.
    std::sort(result.begin(), result.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    return result;
}

int SegmentPlan::take(int32_t connection, bool& stolen, bool maySteal) {
    stolen = false;
    for (size_t i = 0; i < m_segments.size(); ++i) {
        Segment& s = m_segments[i];
        if (s.owner == 0 && s.flushed < s.end) {
            s.owner = connection;
            // Fetching restarts at flushed, because bytes a former owner held above it but never
            // wrote are lost.
            s.pos = s.flushed;
            return static_cast<int>(i);
        }
    }
    if (!maySteal) return -1;
    int victim = -1;
    int64_t largest = 0;
    for (size_t i = 0; i < m_segments.size(); ++i) {
        const Segment& s = m_segments[i];
        if (s.owner != 0 && s.end - s.pos > largest) {
            largest = s.end - s.pos;
            victim = static_cast<int>(i);
        }
    }
    if (victim < 0 || largest < 2 * kMinPiece) return -1;
    Segment& old = m_segments[static_cast<size_t>(victim)];
    // The victim keeps its lower half and the taker gets the upper. For example, pos 0 and end
    // 100000 (at least 2 × 32768 = 65536 left) splits at 50000. The new segment [50000, 100000) is
    // already owned by the taker.
    const int64_t middle = old.pos + largest / 2;
    const int64_t end = old.end;
    old.end = middle;
    m_segments.push_back(Segment{middle, middle, middle, end, connection});
    stolen = true;
    return static_cast<int>(m_segments.size() - 1);
}

void SegmentPlan::release(int index) {
    if (index >= 0 && static_cast<size_t>(index) < m_segments.size()) {
        at(index).owner = 0;
        at(index).pos = at(index).flushed;  // what the owner held but never wrote is fetched again
    }
}

int SegmentPlan::unownedCount() const {
    return static_cast<int>(
        std::count_if(m_segments.begin(), m_segments.end(),
                      [](const Segment& s) { return s.owner == 0 && s.pos < s.end; }));
}

}  // namespace fl
