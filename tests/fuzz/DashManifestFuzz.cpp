// DASH manifests of any content give a plan or a refusal, never both, and a plan that holds
// the invariants of StreamPlanCheck.h.
//
// Input: the MPD text.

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
    return 0;
}
