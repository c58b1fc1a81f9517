#pragma once

// The download plan of a stream (HLS or DASH): what to fetch, in which order, so that each
// track's pieces, concatenated as fetched (and decrypted where a key says so), make one file
// that the remux turns into the .mp4. Either tracks or a refusal, never both.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fl::stream {

// Larger streams are refused: the saved file and the engine's offsets stay below 2 GiB.
inline constexpr std::uint64_t kMaxStreamBytes = std::uint64_t{1} << 31;
// More pieces than this in one track is refused as hostile rather than planned.
inline constexpr std::size_t kMaxPieces = 100000;

struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const ByteRange&) const = default;
};

// AES-128-CBC over a whole piece, PKCS#7 padded; the key is the 16 bytes at keyUri.
struct PieceKey {
    std::string keyUri;
    std::array<std::uint8_t, 16> iv{};
    bool operator==(const PieceKey&) const = default;
};

struct Piece {
    std::string uri;  // absolute
    std::optional<ByteRange> range{};
    std::optional<PieceKey> key{};
    double seconds = 0;  // 0 where unknown (init pieces)
    std::uint32_t discontinuity = 0;
    bool operator==(const Piece&) const = default;
};

enum class TrackKind { Muxed, Video, Audio };

struct Track {
    TrackKind kind = TrackKind::Muxed;
    std::optional<Piece> init{};
    std::vector<Piece> media{};
    // The bytes to fetch (before any decryption), known when every piece has a byte range.
    std::optional<std::uint64_t> expectedBytes{};
    // A DASH file with a segment index: the index (sidx) is at this range of the one media
    // piece, which is fetched whole.
    std::optional<ByteRange> indexRange{};
};

struct StreamPlan {
    std::vector<Track> tracks;
    std::string refusal;  // GBK; empty when the plan can be followed
    bool ok() const { return refusal.empty(); }
};

// The refusal reasons, short GBK phrases for the task's tooltip.
namespace reason {
extern const char* const kLive;
extern const char* const kDrm;
extern const char* const kUnreadable;
extern const char* const kTooLarge;
extern const char* const kNoMedia;
extern const char* const kUnsupported;
}  // namespace reason

// Sums the byte ranges of a track; nullopt when a piece has none.
std::optional<std::uint64_t> knownBytes(const Track& track);

// Fills expectedBytes and refuses a plan whose known size reaches kMaxStreamBytes.
void finishPlan(StreamPlan& plan);

}  // namespace fl::stream
