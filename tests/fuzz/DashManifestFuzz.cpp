// DASH manifests of any content give a plan or a refusal, never both, and a plan that holds
// the invariants of StreamPlanCheck.h. The same bytes read as a segment index give media
// pieces that follow one another without gaps, below the stream limit, or nothing.
//
// Input: the MPD text (or the index bytes).

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "StreamPlanCheck.h"
#include "stream/DashManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const fl::stream::StreamPlan plan = fl::stream::planDash(text, "http://h.example/v/x.mpd");
    fl::fuzz::checkPlan(plan);
    FUZZ_CHECK(plan.tracks.size() <= 2);

    const auto pieces = fl::stream::piecesFromSidx(text, 100, "http://h.example/v/v.mp4");
    if (pieces) {
        FUZZ_CHECK(!pieces->empty());
        std::uint64_t next = pieces->front().range->offset;
        FUZZ_CHECK(next >= 100 + 32);  // after the smallest sidx box
        for (const fl::stream::Piece& piece : *pieces) {
            FUZZ_CHECK(piece.range && piece.range->offset == next && piece.range->length > 0);
            next += piece.range->length;
        }
        FUZZ_CHECK(next <= fl::stream::kMaxStreamBytes);
    }
    return 0;
}
