// HLS playlists of any content give a variant list or a refusal, and a plan that holds the
// invariants of StreamPlanCheck.h; the line ends (LF or CRLF) change nothing.
//
// Input: the playlist text.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "StreamPlanCheck.h"
#include "stream/HlsPlaylist.h"

namespace {

std::string withCrLf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fl::stream;
    const std::string text(reinterpret_cast<const char*>(data), size);
    constexpr const char* kUrl = "https://h.example/a/b/index.m3u8?k=v";

    const HlsMaster master = parseHlsMaster(text, kUrl);
    FUZZ_CHECK(master.refusal.empty() != master.variants.empty());
    const HlsChoice choice = chooseHlsVariant(master);
    FUZZ_CHECK(choice.variant.has_value() == !master.variants.empty());
    if (choice.variant) FUZZ_CHECK(fl::fuzz::isAbsolute(choice.variant->uri));
    if (choice.audio) FUZZ_CHECK(choice.audio->groupId == choice.variant->audioGroup);

    const HlsMedia media = parseHlsMedia(text, kUrl);
    FUZZ_CHECK(media.refusal.empty() != media.segments.empty());
    FUZZ_CHECK(media.segments.size() == media.initOfSegment.size());
    const StreamPlan plan = planHls(media, &media);
    fl::fuzz::checkPlan(plan);
    FUZZ_CHECK(plan.ok() == media.refusal.empty());

    if (text.find('\r') == std::string::npos) {
        const HlsMedia again = parseHlsMedia(withCrLf(text), kUrl);
        FUZZ_CHECK(again.refusal == media.refusal && again.segments == media.segments);
    }
    return 0;
}
