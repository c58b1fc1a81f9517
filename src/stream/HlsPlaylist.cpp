/*
 * Reads HLS playlists line by line into plain records and turns them into a StreamPlan.
 * parseHlsMaster collects variants and audio renditions. chooseHlsVariant picks the variant with a
 * picture and the highest bandwidth, plus an audio rendition of its group. parseHlsMedia lists a
 * media playlist's segments with their byte ranges, keys, init sections and discontinuity counts,
 * and planHls builds one track per media playlist through trackOf. Each parser keeps either its
 * lists or a refusal, because any refusal clears the lists.
 */
#include "stream/HlsPlaylist.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

#include "stream/ManifestText.h"
#include "stream/Url.h"

namespace fl::stream {

namespace {

using Attributes = std::map<std::string, std::string, std::less<>>;

// KEY=VALUE,KEY="quoted, value",... ; a malformed list gives what was read before the fault.
Attributes parseAttributes(std::string_view s) {
    // Later duplicates of a key replace earlier ones. A quoted value may hold commas, and anything
    // between its closing quote and the next comma is dropped. E.g.
    // BANDWIDTH=800000,CODECS="avc1.4d401f,mp4a.40.2" gives two keys.
    Attributes out;
    while (!s.empty()) {
        const auto eq = s.find('=');
        if (eq == std::string_view::npos) break;
        std::string key(trimAscii(s.substr(0, eq)));
        s.remove_prefix(eq + 1);
        std::string value;
        if (!s.empty() && s.front() == '"') {
            const auto close = s.find('"', 1);
            if (close == std::string_view::npos) break;
            value = s.substr(1, close - 1);
            s.remove_prefix(close + 1);
            const auto comma = s.find(',');
            s = comma == std::string_view::npos ? std::string_view{} : s.substr(comma + 1);
        } else {
            const auto comma = s.find(',');
            value = trimAscii(s.substr(0, comma));
            s = comma == std::string_view::npos ? std::string_view{} : s.substr(comma + 1);
        }
        out.insert_or_assign(std::move(key), std::move(value));
    }
    return out;
}

// A missing key and an empty value both give an empty string, so callers test for emptiness.
std::string attribute(const Attributes& a, std::string_view key) {
    const auto it = a.find(key);
    return it == a.end() ? std::string{} : it->second;
}

// The playlist's lines without their line ends; false when it does not start with #EXTM3U.
bool splitLines(std::string_view text, std::vector<std::string_view>& lines) {
    // The lines are views into text, which must outlive them. Three leading marker bytes are
    // skipped so that the first line can still read #EXTM3U, and a trailing carriage return is cut
    // from each line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    }
    return !lines.empty() && trimAscii(lines.front()) == "#EXTM3U";
}

// Matches only when the tag is followed by a colon or ends the line, so "#EXT-X-MEDIA" does not
// match "#EXT-X-MEDIA-SEQUENCE". value gets the text after the colon.
bool tagIs(std::string_view line, std::string_view tag, std::string_view& value) {
    if (!line.starts_with(tag)) return false;
    std::string_view rest = line.substr(tag.size());
    if (!rest.empty() && rest.front() != ':') return false;
    value = rest.empty() ? rest : rest.substr(1);
    return true;
}

// "n[@o]"; the offset, when absent, follows the previous range of the same resource.
std::optional<ByteRange> parseByteRange(std::string_view s, std::optional<std::uint64_t> next) {
    // E.g. "1000@500" gives offset 500 and length 1000. "700" alone takes its offset from next,
    // and is refused when there is no next.
    const auto at = s.find('@');
    const auto length = parseUnsigned(s.substr(0, at));
    if (!length || *length >= kMaxStreamBytes) return std::nullopt;
    std::optional<std::uint64_t> offset = next;
    if (at != std::string_view::npos) offset = parseUnsigned(s.substr(at + 1));
    if (!offset || *offset >= kMaxStreamBytes) return std::nullopt;
    return ByteRange{.offset = *offset, .length = *length};
}

// Right-aligned: "0x1" leaves 15 zero bytes and iv[15] = 1. Each hex digit fills one nibble, with
// even nibbles taking the high half. No 0x prefix, no digits, more than 32 digits or a non-hex
// digit give false.
bool parseHexIv(std::string_view s, std::array<std::uint8_t, 16>& iv) {
    if (!(s.starts_with("0x") || s.starts_with("0X"))) return false;
    s.remove_prefix(2);
    if (s.empty() || s.size() > 32) return false;
    iv.fill(0);
    // Right-aligned: a shorter number has leading zero bytes.
    std::size_t nibble = 32 - s.size();
    for (const char c : s) {
        int v = 0;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            return false;
        }
        iv[nibble / 2] = static_cast<std::uint8_t>(iv[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
        ++nibble;
    }
    return true;
}

// The IV used when a key gives none: the sequence number as a big-endian value in the last 8
// bytes, with the first 8 zero. Sequence 5 gives iv[15] = 5.
std::array<std::uint8_t, 16> ivFromSequence(std::uint64_t sequence) {
    std::array<std::uint8_t, 16> iv{};
    for (int k = 0; k < 8; ++k) iv[15 - k] = static_cast<std::uint8_t>(sequence >> (8 * k));
    return iv;
}

// No KEYFORMAT, or "identity", means plain AES-128; any other value names a DRM system.
bool isDrmKeyFormat(std::string_view format) { return !format.empty() && format != "identity"; }

}  // namespace

// Only a substring test for the variant tag; the rest of the playlist is not checked.
bool isHlsMaster(std::string_view text) {
    return text.find("#EXT-X-STREAM-INF") != std::string_view::npos;
}

HlsMaster parseHlsMaster(std::string_view text, std::string_view playlistUrl) {
    HlsMaster master;
    std::vector<std::string_view> lines;
    if (!splitLines(text, lines)) {
        master.refusal = reason::kUnreadable;
        return master;
    }
    // A STREAM-INF waits for the next non-tag line, which is its URI. A second STREAM-INF before
    // that line replaces the first.
    std::optional<HlsVariant> pending;
    for (const std::string_view rawLine : lines) {
        const std::string_view line = trimAscii(rawLine);
        std::string_view value;
        if (line.empty()) continue;
        if (tagIs(line, "#EXT-X-STREAM-INF", value)) {
            const Attributes a = parseAttributes(value);
            HlsVariant v;
            const auto bandwidth = parseUnsigned(attribute(a, "BANDWIDTH"));
            v.bandwidth = bandwidth.value_or(0);
            const std::string resolution = attribute(a, "RESOLUTION");
            if (const auto x = resolution.find('x'); x != std::string::npos) {
                const auto w = parseUnsigned(std::string_view(resolution).substr(0, x));
                const auto h = parseUnsigned(std::string_view(resolution).substr(x + 1));
                // Values at or above the bound are ignored and leave 0, so width and height fit in
                // 32 bits and their product in 64.
                if (w && h && *w < 100000 && *h < 100000) {
                    v.width = static_cast<std::uint32_t>(*w);
                    v.height = static_cast<std::uint32_t>(*h);
                }
            }
            v.codecs = attribute(a, "CODECS");
            v.audioGroup = attribute(a, "AUDIO");
            pending = std::move(v);
        } else if (tagIs(line, "#EXT-X-MEDIA", value)) {
            const Attributes a = parseAttributes(value);
            // Only audio renditions are kept. One without a URI is kept with an empty uri, which
            // chooseHlsVariant skips.
            if (attribute(a, "TYPE") != "AUDIO") continue;
            HlsRendition r;
            r.groupId = attribute(a, "GROUP-ID");
            r.name = attribute(a, "NAME");
            r.language = attribute(a, "LANGUAGE");
            r.isDefault = attribute(a, "DEFAULT") == "YES";
            if (const std::string uri = attribute(a, "URI"); !uri.empty()) {
                r.uri = resolveUrl(playlistUrl, uri);
            }
            master.audio.push_back(std::move(r));
        } else if (tagIs(line, "#EXT-X-SESSION-KEY", value)) {
            const Attributes a = parseAttributes(value);
            const std::string method = attribute(a, "METHOD");
            // Any session key other than NONE or plain AES-128 marks the master as DRM. Reading
            // goes on, but the refusal clears everything at the end.
            if (method != "NONE" &&
                (method != "AES-128" || isDrmKeyFormat(attribute(a, "KEYFORMAT")))) {
                master.refusal = reason::kDrm;
            }
        } else if (line.front() != '#' && pending) {
            pending->uri = resolveUrl(playlistUrl, line);
            master.variants.push_back(std::move(*pending));
            pending.reset();
            // More variants than kMaxPieces is taken as an unreadable playlist.
            if (master.variants.size() > kMaxPieces) {
                master.refusal = reason::kUnreadable;
                break;
            }
        }
    }
    // A master with no variants is refused as having no media, and any refusal clears both lists.
    if (master.refusal.empty() && master.variants.empty()) master.refusal = reason::kNoMedia;
    if (!master.refusal.empty()) {
        master.variants.clear();
        master.audio.clear();
    }
    return master;
}

HlsMedia parseHlsMedia(std::string_view text, std::string_view playlistUrl) {
    HlsMedia media;
    std::vector<std::string_view> lines;
    if (!splitLines(text, lines)) {
        media.refusal = reason::kUnreadable;
        return media;
    }
    // State carries from line to line. A key applies to every later segment until the next
    // EXT-X-KEY, while EXTINF and BYTERANGE apply only to the next URI line. discontinuity only
    // counts up, so each segment records how many came before it.
    std::optional<PieceKey> key;
    bool keyHasIv = false;
    int currentInit = -1;
    std::uint32_t discontinuity = 0;
    double pendingSeconds = 0;
    bool sawRange = false;
    std::string lastRangeUri;
    std::optional<std::uint64_t> nextOffset;
    std::string rangeText;
    for (const std::string_view rawLine : lines) {
        const std::string_view line = trimAscii(rawLine);
        std::string_view value;
        if (line.empty()) continue;
        if (tagIs(line, "#EXT-X-MEDIA-SEQUENCE", value)) {
            const auto sequence = parseUnsigned(value);
            if (!sequence) {
                media.refusal = reason::kUnreadable;
                break;
            }
            media.mediaSequence = *sequence;
        } else if (tagIs(line, "#EXTINF", value)) {
            const auto seconds = parseSeconds(value.substr(0, value.find(',')));
            if (!seconds) {
                media.refusal = reason::kUnreadable;
                break;
            }
            pendingSeconds = *seconds;
        } else if (tagIs(line, "#EXT-X-BYTERANGE", value)) {
            sawRange = true;
            rangeText = value;
        } else if (tagIs(line, "#EXT-X-DISCONTINUITY", value)) {
            ++discontinuity;
        } else if (tagIs(line, "#EXT-X-ENDLIST", value)) {
            media.endList = true;
        } else if (tagIs(line, "#EXT-X-KEY", value)) {
            const Attributes a = parseAttributes(value);
            const std::string method = attribute(a, "METHOD");
            if (method == "NONE") {
                key.reset();
            } else if (method == "AES-128" && !isDrmKeyFormat(attribute(a, "KEYFORMAT"))) {
                const std::string uri = attribute(a, "URI");
                PieceKey k;
                // keyHasIv belongs to the current key: without an IV, each segment's IV is derived
                // from its sequence number.
                keyHasIv = a.contains("IV");
                if (uri.empty() || (keyHasIv && !parseHexIv(attribute(a, "IV"), k.iv))) {
                    media.refusal = reason::kUnreadable;
                    break;
                }
                k.keyUri = resolveUrl(playlistUrl, uri);
                key = std::move(k);
            } else {
                // SAMPLE-AES, SAMPLE-AES-CTR, and any key format of a DRM system.
                media.refusal = reason::kDrm;
                break;
            }
        } else if (tagIs(line, "#EXT-X-MAP", value)) {
            const Attributes a = parseAttributes(value);
            const std::string uri = attribute(a, "URI");
            if (uri.empty()) {
                media.refusal = reason::kUnreadable;
                break;
            }
            Piece init{.uri = resolveUrl(playlistUrl, uri)};
            if (a.contains("BYTERANGE")) {
                // An init range without @ starts at offset 0.
                init.range = parseByteRange(attribute(a, "BYTERANGE"), std::uint64_t{0});
                if (!init.range) {
                    media.refusal = reason::kUnreadable;
                    break;
                }
            }
            // The init carries whatever key is in force when its MAP appears.
            if (key) init.key = key;
            // Equal init sections are stored once and currentInit points at the stored copy.
            // Segments before any MAP keep -1.
            const auto same = std::find(media.inits.begin(), media.inits.end(), init);
            currentInit = static_cast<int>(same - media.inits.begin());
            if (same == media.inits.end()) media.inits.push_back(std::move(init));
        } else if (line.front() != '#') {
            Piece piece{.uri = resolveUrl(playlistUrl, line)};
            piece.seconds = pendingSeconds;
            piece.discontinuity = discontinuity;
            if (sawRange) {
                piece.range = parseByteRange(rangeText,
                                             piece.uri == lastRangeUri ? nextOffset : std::nullopt);
                if (!piece.range) {
                    media.refusal = reason::kUnreadable;
                    break;
                }
                lastRangeUri = piece.uri;
                nextOffset = piece.range->offset + piece.range->length;
            }
            if (key) {
                piece.key = key;
                if (!keyHasIv) {
                    // The sequence number is MEDIA-SEQUENCE plus the count of segments so far:
                    // with sequence 100, the third segment gets the IV of 102. Each piece holds
                    // its own key, so the IVs can differ.
                    piece.key->iv = ivFromSequence(media.mediaSequence + media.segments.size());
                }
            }
            media.segments.push_back(std::move(piece));
            media.initOfSegment.push_back(currentInit);
            if (media.segments.size() > kMaxPieces) {
                media.refusal = reason::kTooLarge;
                break;
            }
            // This segment uses up the pending EXTINF and BYTERANGE.
            pendingSeconds = 0;
            sawRange = false;
        }
    }
    // Without ENDLIST the playlist may still grow, so it is refused as live. A refusal found
    // earlier in the loop takes precedence.
    if (media.refusal.empty() && !media.endList) media.refusal = reason::kLive;
    if (media.refusal.empty() && media.segments.empty()) media.refusal = reason::kNoMedia;
    if (!media.refusal.empty()) {
        media.segments.clear();
        media.inits.clear();
        media.initOfSegment.clear();
    }
    return media;
}

namespace {

// A variant whose CODECS name only audio codecs carries no picture: a master that lists one
// (often with a high bandwidth, for lossless sound) must not have it taken for the video.
bool audioOnly(const HlsVariant& v) {
    // A variant with a resolution, or without CODECS, is never audio only. Every comma-separated
    // codec, leading spaces removed, must start with one of the audio prefixes: "mp4a.40.2" is
    // audio only, "avc1.64001f,mp4a.40.2" is not.
    if (v.codecs.empty() || v.width != 0 || v.height != 0) return false;
    static constexpr std::string_view kAudio[] = {"mp4a", "ac-3", "ec-3", "opus", "flac",
                                                  "mp3",  "alac", "dtsc", "dtse"};
    std::string_view rest = v.codecs;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view codec = rest.substr(0, comma);
        while (!codec.empty() && codec.front() == ' ') codec.remove_prefix(1);
        const bool audio = std::any_of(std::begin(kAudio), std::end(kAudio),
                                       [&](std::string_view a) { return codec.starts_with(a); });
        if (!audio) return false;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return true;
}

}  // namespace

HlsChoice chooseHlsVariant(const HlsMaster& master) {
    HlsChoice choice;
    // Variants with a picture first, then the highest bandwidth, then the most pixels.
    const auto best = std::max_element(
        master.variants.begin(), master.variants.end(),
        [](const HlsVariant& a, const HlsVariant& b) {
            // When all three values tie, the first such variant is kept, since max_element returns
            // the first largest.
            return std::tuple(!audioOnly(a), a.bandwidth, std::uint64_t{a.width} * a.height) <
                   std::tuple(!audioOnly(b), b.bandwidth, std::uint64_t{b.width} * b.height);
        });
    // No variants give an empty choice.
    if (best == master.variants.end()) return choice;
    choice.variant = *best;
    if (best->audioGroup.empty()) return choice;
    for (const HlsRendition& r : master.audio) {
        if (r.groupId != best->audioGroup || r.uri.empty()) continue;
        // The first rendition of the group with a URI is taken and replaced once by a later one
        // marked default. So the first default wins, else the first one listed.
        if (!choice.audio || (r.isDefault && !choice.audio->isDefault)) choice.audio = r;
    }
    return choice;
}

namespace {

// Flattens a media playlist into one track: segments in order, with each change of init section
// placed before the segment that needs it. E.g. inits [A, B] and initOfSegment [0, 0, 1, 1] give
// init A and media s0, s1, B, s2, s3. A segment without an init (-1) leaves none in force, so the
// next init is inserted again.
Track trackOf(const HlsMedia& media, TrackKind kind) {
    Track track{.kind = kind};
    int inForce = -1;
    for (std::size_t k = 0; k < media.segments.size(); ++k) {
        const int init = media.initOfSegment[k];
        if (init != inForce && init >= 0) {
            // A new init section (after a discontinuity) goes before the first segment that
            // needs it, so the concatenated file carries each one where it applies.
            if (inForce < 0 && track.media.empty()) {
                track.init = media.inits[static_cast<std::size_t>(init)];
            } else {
                track.media.push_back(media.inits[static_cast<std::size_t>(init)]);
            }
        }
        inForce = init;
        track.media.push_back(media.segments[k]);
    }
    return track;
}

}  // namespace

// The video playlist's refusal is reported before the audio one's. With a separate audio playlist
// the tracks are Video then Audio; without one there is a single Muxed track. finishPlan runs
// either way.
StreamPlan planHls(const HlsMedia& video, const HlsMedia* audio) {
    StreamPlan plan;
    if (!video.refusal.empty()) {
        plan.refusal = video.refusal;
    } else if (audio && !audio->refusal.empty()) {
        plan.refusal = audio->refusal;
    } else {
        plan.tracks.push_back(trackOf(video, audio ? TrackKind::Video : TrackKind::Muxed));
        if (audio) plan.tracks.push_back(trackOf(*audio, TrackKind::Audio));
    }
    finishPlan(plan);
    return plan;
}

}  // namespace fl::stream
