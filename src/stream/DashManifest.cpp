/*
 * Turns an MPD into a StreamPlan: planOrRefuse parses the XML and keeps the single period. For
 * video and for audio it picks the representation with the highest bandwidth and hands each to
 * planRepresentation, which expands SegmentTemplate, SegmentList or SegmentBase into pieces. Every
 * rejection is a thrown Refused carrying a reason, caught only in planDash, which drops the tracks
 * and records the reason. Base URLs are resolved level by level from the MPD down to the
 * Representation, and segment attributes are looked up from the representation upward.
 * piecesFromSidx is used later, once a SegmentBase track's index bytes have been fetched.
 */
#include "stream/DashManifest.h"

#include <algorithm>
#include <cmath>

#include "stream/ManifestText.h"
#include "stream/Url.h"
#include "stream/XmlTree.h"

namespace fl::stream {

// Sums each number-and-unit pair: days and weeks before T, hours, minutes and seconds after it.
// E.g. "PT1H2M3.5S" gives 3600 + 120 + 3.5 = 3723.5. An M before T (months), a Y, a second T, or a
// bare "P" or "PT" gives nullopt.
std::optional<double> parseIsoDuration(std::string_view s) {
    s = trimAscii(s);
    if (!s.starts_with('P')) return std::nullopt;
    s.remove_prefix(1);
    double total = 0;
    bool inTime = false;
    bool any = false;
    while (!s.empty()) {
        if (s.front() == 'T') {
            if (inTime) return std::nullopt;
            inTime = true;
            s.remove_prefix(1);
            continue;
        }
        std::size_t k = 0;
        while (k < s.size() && (std::isdigit(static_cast<unsigned char>(s[k])) || s[k] == '.')) ++k;
        // k == 0 is a unit with no number before it; k == s.size() is a number with no unit after
        // it.
        if (k == 0 || k == s.size()) return std::nullopt;
        const auto number = parseSeconds(s.substr(0, k));
        if (!number) return std::nullopt;
        const char unit = s[k];
        double scale = 0;
        if (!inTime && unit == 'D') {
            scale = 86400;
        } else if (!inTime && unit == 'W') {
            scale = 7 * 86400;
        } else if (inTime && unit == 'H') {
            scale = 3600;
        } else if (inTime && unit == 'M') {
            scale = 60;
        } else if (inTime && unit == 'S') {
            scale = 1;
        } else {
            return std::nullopt;
        }
        total += *number * scale;
        any = true;
        s.remove_prefix(k + 1);
    }
    // Refuses a text with no component at all, and a total that overflowed to infinity.
    if (!any || !std::isfinite(total)) return std::nullopt;
    return total;
}

// Copies the text between $ signs as is and replaces each $id$ or $id%0Nd$; an empty id is the
// escape $$. E.g. "seg-$Number%05d$.m4s" with number 42 gives "seg-00042.m4s".
std::optional<std::string> fillTemplate(std::string_view pattern, const TemplateValues& values) {
    std::string out;
    while (!pattern.empty()) {
        const auto open = pattern.find('$');
        out.append(pattern.substr(0, open));
        if (open == std::string_view::npos) break;
        const auto close = pattern.find('$', open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view id = pattern.substr(open + 1, close - open - 1);
        pattern.remove_prefix(close + 1);
        if (id.empty()) {
            out += '$';
            continue;
        }
        // Width 1 means no padding. A %0Nd format sets N, up to 32, and any other format text is
        // refused.
        std::size_t width = 1;
        if (const auto percent = id.find('%'); percent != std::string_view::npos) {
            std::string_view format = id.substr(percent + 1);
            id = id.substr(0, percent);
            if (format.size() < 2 || format.front() != '0' || format.back() != 'd') {
                return std::nullopt;
            }
            const auto w = parseUnsigned(format.substr(1, format.size() - 2));
            if (!w || *w > 32) return std::nullopt;
            width = static_cast<std::size_t>(*w);
        }
        std::uint64_t number = 0;
        // The representation id is copied as text, so no width is applied to it.
        if (id == "RepresentationID") {
            out += values.representationId;
            continue;
        } else if (id == "Number") {
            number = values.number;
        } else if (id == "Time") {
            number = values.time;
        } else if (id == "Bandwidth") {
            number = values.bandwidth;
        } else {
            return std::nullopt;
        }
        const std::string digits = std::to_string(number);
        if (digits.size() < width) out.append(width - digits.size(), '0');
        out += digits;
    }
    return out;
}

// Reads the big-endian fields of one sidx box and turns each reference into a byte range of the
// file at uri, with the ranges laid end to end.
std::optional<std::vector<Piece>> piecesFromSidx(std::string_view bytes, std::uint64_t indexOffset,
                                                 std::string_view uri) {
    std::size_t at = 0;
    bool truncated = false;
    // A read past the end returns 0 and sets truncated instead of failing at once, so one check
    // after the header covers every header field.
    const auto read = [&](int width) {
        std::uint64_t v = 0;
        if (bytes.size() - at < static_cast<std::size_t>(width)) {
            truncated = true;
            return v;
        }
        for (int k = 0; k < width; ++k) v = (v << 8) | static_cast<std::uint8_t>(bytes[at++]);
        return v;
    };
    const std::uint64_t boxSize = read(4);
    // The size field read first must not exceed the bytes given, so the whole box lies inside
    // them.
    if (bytes.size() < 8 || bytes.substr(4, 4) != "sidx" || boxSize > bytes.size()) {
        return std::nullopt;
    }
    at = 8;
    const auto version = read(1);
    read(3);  // flags
    read(4);  // reference id
    const std::uint64_t timescale = read(4);
    read(version == 0 ? 4 : 8);  // earliest presentation time
    const std::uint64_t firstOffset = read(version == 0 ? 4 : 8);
    read(2);  // reserved
    const std::uint64_t count = read(2);
    // After a version 0 header at is 32, so a box with 2 references needs a size of at least 56.
    // Because boxSize is also at most bytes.size(), this bound keeps the reads in the loop inside
    // bytes, and they are not checked again.
    if (truncated || boxSize < at + count * 12 || firstOffset >= kMaxStreamBytes ||
        indexOffset >= kMaxStreamBytes) {
        return std::nullopt;
    }
    std::vector<Piece> pieces;
    // References start right after the sidx box, firstOffset further on.
    std::uint64_t offset = indexOffset + boxSize + firstOffset;
    // E.g. an index at offset 800 with a 56-byte box and firstOffset 0 puts the first piece at
    // 856, and each next piece starts right after the previous one's size.
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t reference = read(4);
        const std::uint64_t duration = read(4);
        read(4);                                          // stream access point
        if ((reference >> 31) != 0) return std::nullopt;  // points at another index
        const std::uint64_t size = reference & 0x7FFFFFFFu;
        // A zero size, or one that reaches the stream limit, refuses the whole index.
        if (size == 0 || offset + size > kMaxStreamBytes) return std::nullopt;
        // Seconds are duration over timescale; a timescale of 0 gives 0 instead of a division by
        // zero.
        pieces.push_back(Piece{
            .uri = std::string(uri),
            .range = ByteRange{.offset = offset, .length = size},
            .key = std::nullopt,
            .seconds =
                timescale == 0 ? 0 : static_cast<double>(duration) / static_cast<double>(timescale),
            .discontinuity = 0});
        offset += size;
    }
    // An index that lists no references is refused like a malformed one.
    if (pieces.empty()) return std::nullopt;
    return pieces;
}

namespace {

// Thrown anywhere in the planning below to abandon it. why points at one of the reason constants
// and becomes the plan's refusal in planDash.
struct Refused {
    const char* why;
};

// The chain of elements a representation inherits from: Period, AdaptationSet, Representation.
struct Level {
    // All three are non-null whenever a Level is built, because segmentsOf dereferences each of
    // them.
    const XmlElement* period;
    const XmlElement* set;
    const XmlElement* rep;
};

// An absent element or attribute gives nullopt, but an attribute that is present and not an
// unsigned number refuses the whole manifest.
std::optional<std::uint64_t> unsignedAttr(const XmlElement* e, std::string_view key) {
    if (e == nullptr) return std::nullopt;
    const std::string* v = e->attribute(key);
    if (v == nullptr) return std::nullopt;
    const auto n = parseUnsigned(*v);
    if (!n) throw Refused{reason::kUnreadable};
    return n;
}

// A non-empty BaseURL child is resolved against the base inherited from above. No BaseURL, or an
// empty one, keeps the inherited base unchanged.
std::string baseUrlOf(const XmlElement* e, std::string base) {
    if (e == nullptr) return base;
    if (const XmlElement* b = e->child("BaseURL"); b != nullptr) {
        const auto text = trimAscii(b->text);
        if (!text.empty()) return resolveUrl(base, text);
    }
    return base;
}

// An attribute of the segment element (SegmentTemplate, SegmentList, SegmentBase) where it is
// said the lowest: the representation's overrides the set's, the set's the period's.
struct Segments {
    // Holds the named segment element of each of Period, AdaptationSet and Representation that has
    // one, so it has 0 to 3 entries.
    std::vector<const XmlElement*> chain;  // highest first

    // Walks from the lowest element upward and returns the first hit, so a representation's value
    // wins over its set's and the period's.
    const std::string* attribute(std::string_view key) const {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (const std::string* v = (*it)->attribute(key)) return v;
        }
        return nullptr;
    }
    const XmlElement* child(std::string_view name) const {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (const XmlElement* c = (*it)->child(name)) return c;
        }
        return nullptr;
    }
    // Like unsignedAttr: an absent attribute gives nullopt, and an unreadable one refuses.
    std::optional<std::uint64_t> number(std::string_view key) const {
        const std::string* v = attribute(key);
        if (v == nullptr) return std::nullopt;
        const auto n = parseUnsigned(*v);
        if (!n) throw Refused{reason::kUnreadable};
        return n;
    }
    bool empty() const { return chain.empty(); }
};

// Pushed in period, set, representation order, which Segments then walks backwards.
Segments segmentsOf(const Level& level, std::string_view name) {
    Segments s;
    for (const XmlElement* e : {level.period, level.set, level.rep}) {
        if (const XmlElement* c = e->child(name)) s.chain.push_back(c);
    }
    return s;
}

// Reads an inclusive "first-last" range: "100-199" gives offset 100 and length 100. A missing
// attribute gives nullopt. A present one without a dash, with last before first, or reaching the
// stream limit refuses.
std::optional<ByteRange> parseRange(const std::string* text) {
    if (text == nullptr) return std::nullopt;
    const auto dash = text->find('-');
    if (dash == std::string::npos) throw Refused{reason::kUnreadable};
    const auto first = parseUnsigned(std::string_view(*text).substr(0, dash));
    const auto last = parseUnsigned(std::string_view(*text).substr(dash + 1));
    if (!first || !last || *last < *first || *last >= kMaxStreamBytes) {
        throw Refused{reason::kUnreadable};
    }
    return ByteRange{.offset = *first, .length = *last - *first + 1};
}

// The representation is asked before its set. Within each element, contentType comes before
// mimeType, whose part before the slash is used: "video/mp4" gives "video". Nothing found gives an
// empty kind, which planOrRefuse skips.
std::string mediaKind(const XmlElement* set, const XmlElement* rep) {
    for (const XmlElement* e : {rep, set}) {
        if (const std::string* t = e->attribute("contentType")) return *t;
        if (const std::string* m = e->attribute("mimeType")) return m->substr(0, m->find('/'));
    }
    return {};
}

// Every media piece is added through here, so the piece limit holds for every way of planning.
void addPiece(Track& track, Piece piece) {
    if (track.media.size() >= kMaxPieces) throw Refused{reason::kTooLarge};
    track.media.push_back(std::move(piece));
}

// Expands a SegmentTemplate: $Time$ counts in timescale units and $Number$ starts at startNumber
// (default 1). Each filled pattern is resolved against the base. With a SegmentTimeline its
// entries give the pieces; without one, a fixed duration spread over the period does.
void planTemplate(const Segments& tpl, const Level& level, const std::string& base,
                  double periodSeconds, Track& track) {
    const std::string id = level.rep->attribute("id") ? *level.rep->attribute("id") : "";
    const std::uint64_t bandwidth = unsignedAttr(level.rep, "bandwidth").value_or(0);
    // A missing or zero timescale counts as 1, so the divisions below never divide by zero.
    const std::uint64_t timescale = std::max<std::uint64_t>(tpl.number("timescale").value_or(1), 1);
    const std::uint64_t startNumber = tpl.number("startNumber").value_or(1);
    const auto fill = [&](const std::string* pattern, std::uint64_t number, std::uint64_t time) {
        const auto text = fillTemplate(
            *pattern,
            {.representationId = id, .bandwidth = bandwidth, .number = number, .time = time});
        if (!text) throw Refused{reason::kUnreadable};
        return resolveUrl(base, *text);
    };
    if (const std::string* init = tpl.attribute("initialization")) {
        // The init pattern is filled with the start number and time 0, in case it uses either.
        track.init = Piece{.uri = fill(init, startNumber, 0)};
    }
    const std::string* media = tpl.attribute("media");
    if (media == nullptr) throw Refused{reason::kUnreadable};
    // Numbers and times stay far below 2^63 so that sums never wrap.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 62;
    if (startNumber >= kLimit) throw Refused{reason::kUnreadable};

    if (const XmlElement* timeline = tpl.child("SegmentTimeline")) {
        // Each S entry gives a duration d, an optional start t and a repeat count r. At timescale
        // 90000, t=0 d=90000 r=2 plans three 1-second pieces at times 0, 90000 and 180000,
        // numbered 1 to 3 by default. Without t, an entry continues where the previous one ended.
        const auto entries = timeline->childrenNamed("S");
        // The period length in timescale units, which is the bound an open-ended repeat runs to.
        const double periodEnd = periodSeconds * static_cast<double>(timescale);
        std::uint64_t time = 0;
        std::uint64_t number = startNumber;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const XmlElement* s = entries[k];
            if (const auto t = unsignedAttr(s, "t")) time = *t;
            const auto d = unsignedAttr(s, "d");
            if (!d || *d == 0 || *d >= kLimit || time >= kLimit) {
                throw Refused{reason::kUnreadable};
            }
            std::int64_t repeat = 0;
            if (const std::string* r = s->attribute("r")) {
                const auto parsed = parseSigned(*r);
                if (!parsed || *parsed < -1) throw Refused{reason::kUnreadable};
                repeat = *parsed;
            }
            // r=-1 repeats until the next entry's start, or the end of the period.
            std::optional<double> until;
            if (repeat == -1) {
                // The next entry's t is present here, so unsignedAttr either returns a value or
                // refuses, and the dereference holds.
                if (k + 1 < entries.size() && entries[k + 1]->attribute("t")) {
                    until = static_cast<double>(*unsignedAttr(entries[k + 1], "t"));
                } else if (periodSeconds > 0) {
                    until = periodEnd;
                } else {
                    // An open-ended repeat with no next start and no period length would have no
                    // end, so it is refused.
                    throw Refused{reason::kUnreadable};
                }
            }
            // A repeat of r plans r + 1 pieces. With -1 the loop runs until time reaches until,
            // and addPiece's limit bounds it as well.
            for (std::int64_t n = 0; repeat == -1 || n <= repeat; ++n) {
                if (until && static_cast<double>(time) >= *until) break;
                addPiece(track, Piece{.uri = fill(media, number, time),
                                      .seconds = static_cast<double>(*d) /
                                                 static_cast<double>(timescale)});
                time += *d;
                ++number;
                if (time >= kLimit || number >= kLimit) throw Refused{reason::kUnreadable};
            }
        }
        return;
    }
    // Without a timeline, duration (in timescale units) is the length of every piece, and the
    // period length must be known.
    const auto duration = tpl.number("duration");
    if (!duration || *duration == 0 || periodSeconds <= 0) throw Refused{reason::kUnreadable};
    const double seconds = static_cast<double>(*duration) / static_cast<double>(timescale);
    // The number of pieces needed to cover the period, rounded up: a 10 s period in 4 s pieces
    // gives ceil(2.5) = 3. The small epsilon stops a ratio that rounding lifts just past a whole
    // number, like 3.0000000001, from adding a fourth piece.
    const double count = std::ceil(periodSeconds / seconds - 1e-9);
    // Written negated so that a NaN count is refused too.
    if (!(count >= 1) || count > static_cast<double>(kMaxPieces)) {
        throw Refused{reason::kTooLarge};
    }
    // Piece n has number startNumber + n and time n * duration. The last piece keeps the full
    // duration even where the period ends earlier.
    for (std::uint64_t n = 0; n < static_cast<std::uint64_t>(count); ++n) {
        addPiece(track,
                 Piece{.uri = fill(media, startNumber + n, n * *duration), .seconds = seconds});
    }
}

// Expands a SegmentList. The optional Initialization is its sourceURL, or the base itself, with an
// optional range. Each SegmentURL is a URL, a byte range of the base, or both. Every piece gets
// the same duration, 0 when none is given.
void planList(const Segments& list, const std::string& base, Track& track) {
    if (const XmlElement* init = list.child("Initialization")) {
        const std::string* source = init->attribute("sourceURL");
        track.init = Piece{.uri = source ? resolveUrl(base, *source) : base,
                           .range = parseRange(init->attribute("range"))};
    }
    const std::uint64_t timescale =
        std::max<std::uint64_t>(list.number("timescale").value_or(1), 1);
    const double seconds =
        static_cast<double>(list.number("duration").value_or(0)) / static_cast<double>(timescale);
    // The segment URLs are those of the lowest element that lists any.
    for (auto it = list.chain.rbegin(); it != list.chain.rend(); ++it) {
        const auto urls = (*it)->childrenNamed("SegmentURL");
        if (urls.empty()) continue;
        for (const XmlElement* u : urls) {
            const std::string* media = u->attribute("media");
            addPiece(track, Piece{.uri = media ? resolveUrl(base, *media) : base,
                                  .range = parseRange(u->attribute("mediaRange")),
                                  .seconds = seconds});
        }
        return;
    }
    // A SegmentList with no SegmentURL at any level has no media.
    throw Refused{reason::kNoMedia};
}

// SegmentTemplate wins over SegmentList, which wins over SegmentBase, whatever level each is given
// at.
Track planRepresentation(const Level& level, const std::string& base, double periodSeconds,
                         TrackKind kind) {
    Track track{.kind = kind};
    if (const Segments tpl = segmentsOf(level, "SegmentTemplate"); !tpl.empty()) {
        planTemplate(tpl, level, base, periodSeconds, track);
    } else if (const Segments list = segmentsOf(level, "SegmentList"); !list.empty()) {
        planList(list, base, track);
    } else {
        // SegmentBase, or a BaseURL alone: one self-contained file, fetched whole. The index
        // range tells where its sidx lies, for a fetch in pieces.
        if (const Segments sb = segmentsOf(level, "SegmentBase"); !sb.empty()) {
            track.indexRange = parseRange(sb.attribute("indexRange"));
        }
        // The one piece is the whole file at the base URL, lasting the whole period.
        addPiece(track, Piece{.uri = base, .seconds = periodSeconds});
    }
    // An empty timeline plans nothing: a track without media is no track.
    if (track.media.empty()) throw Refused{reason::kNoMedia};
    return track;
}

// A ContentProtection on the set, or on any of its representations, marks the whole set as
// protected.
bool isProtected(const XmlElement* set) {
    if (set->child("ContentProtection")) return true;
    for (const XmlElement* rep : set->childrenNamed("Representation")) {
        if (rep->child("ContentProtection")) return true;
    }
    return false;
}

// Refuses a dynamic MPD, one with no Period or with more than one, and one with neither video nor
// audio.
StreamPlan planOrRefuse(std::string_view mpdText, std::string_view mpdUrl) {
    const auto root = parseXml(mpdText);
    if (!root || root->name != "MPD") throw Refused{reason::kUnreadable};
    if (const std::string* type = root->attribute("type"); type && *type == "dynamic") {
        throw Refused{reason::kLive};
    }
    const auto periods = root->childrenNamed("Period");
    if (periods.empty()) throw Refused{reason::kNoMedia};
    if (periods.size() > 1) throw Refused{reason::kUnsupported};
    const XmlElement* period = periods.front();

    double periodSeconds = 0;
    using Said = std::pair<const XmlElement*, const char*>;
    // The period's own duration is tried first and the presentation duration second. When neither
    // is given the length stays 0, and any plan that needs it refuses later.
    for (const auto& [element, key] :
         {Said{period, "duration"}, Said{root.get(), "mediaPresentationDuration"}}) {
        if (const std::string* d = element->attribute(key)) {
            const auto seconds = parseIsoDuration(*d);
            if (!seconds) throw Refused{reason::kUnreadable};
            periodSeconds = *seconds;
            break;
        }
    }
    const std::string mpdBase = baseUrlOf(root.get(), std::string(mpdUrl));
    const std::string periodBase = baseUrlOf(period, mpdBase);

    // Slot 0 is video and slot 1 audio; each keeps the representation with the highest bandwidth
    // seen so far.
    std::optional<Level> best[2];
    std::uint64_t bestBandwidth[2] = {0, 0};
    for (const XmlElement* set : period->childrenNamed("AdaptationSet")) {
        for (const XmlElement* rep : set->childrenNamed("Representation")) {
            const std::string kind = mediaKind(set, rep);
            const int slot = kind == "video" ? 0 : kind == "audio" ? 1 : -1;
            if (slot < 0) continue;
            // One protected set with a video or audio representation refuses the whole manifest,
            // even if another set would have been chosen.
            if (isProtected(set)) throw Refused{reason::kDrm};
            const std::uint64_t bandwidth = unsignedAttr(rep, "bandwidth").value_or(0);
            // The test is strictly greater, so among equal bandwidths the first in document order
            // stays; a missing bandwidth counts as 0.
            if (!best[slot] || bandwidth > bestBandwidth[slot]) {
                best[slot] = Level{.period = period, .set = set, .rep = rep};
                bestBandwidth[slot] = bandwidth;
            }
        }
    }
    if (!best[0] && !best[1]) throw Refused{reason::kNoMedia};
    StreamPlan plan;
    for (int slot = 0; slot < 2; ++slot) {
        if (!best[slot]) continue;
        const Level& level = *best[slot];
        // The base is resolved down to the chosen representation: its own BaseURL if it has one,
        // else its set's, else the period's and the MPD's.
        const std::string base = baseUrlOf(level.rep, baseUrlOf(level.set, periodBase));
        // When both slots are filled the tracks are Video and Audio; one alone is marked Muxed.
        // Slot 0, the video, goes into the plan first.
        const TrackKind kind = slot == 0 ? (best[1] ? TrackKind::Video : TrackKind::Muxed)
                                         : (best[0] ? TrackKind::Audio : TrackKind::Muxed);
        plan.tracks.push_back(planRepresentation(level, base, periodSeconds, kind));
    }
    return plan;
}

}  // namespace

// Every refusal from planOrRefuse ends here: any partly built tracks are dropped and the reason is
// kept, and finishPlan runs on either outcome.
StreamPlan planDash(std::string_view mpdText, std::string_view mpdUrl) {
    StreamPlan plan;
    try {
        plan = planOrRefuse(mpdText, mpdUrl);
    } catch (const Refused& refused) {
        plan.tracks.clear();
        plan.refusal = refused.why;
    }
    finishPlan(plan);
    return plan;
}

}  // namespace fl::stream
