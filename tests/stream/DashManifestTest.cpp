// DASH manifests read into a plan: the best video and audio, each addressing scheme.

#include <gtest/gtest.h>

#include <string>

#include "stream/DashManifest.h"

namespace fl::stream {
namespace {

constexpr const char* kMpdUrl = "https://cdn.example/vod/title/manifest.mpd";

// Wraps the body in a static MPD lasting 10 seconds with a single Period, and appends any extra
// attributes inside the MPD start tag.
std::string mpd(const std::string& body, const std::string& attributes = "") {
    return "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
           "mediaPresentationDuration=\"PT10S\"" +
           attributes + ">\n<Period>\n" + body + "</Period>\n</MPD>\n";
}

// Collects only the media pieces' addresses, in order; the init piece is checked separately.
std::vector<std::string> uris(const Track& track) {
    std::vector<std::string> out;
    for (const Piece& p : track.media) out.push_back(p.uri);
    return out;
}

TEST(DashPlan, TemplateByNumberChoosesBestVideoAndAudio) {
    // Only the higher bandwidth of each set should be kept: v720 in the video set and a128 in the
    // audio set. The text set is dropped. The audio template has no timescale, so its duration of
    // 5 means 5 seconds.
    const StreamPlan plan = planDash(
        mpd("<BaseURL>media/</BaseURL>\n"
            "<AdaptationSet contentType=\"video\">\n"
            "  <SegmentTemplate timescale=\"1000\" duration=\"4000\" startNumber=\"7\"\n"
            "    initialization=\"$RepresentationID$/init.mp4\"\n"
            "    media=\"$RepresentationID$/seg-$Number%05d$-$Bandwidth$.m4s\"/>\n"
            "  <Representation id=\"v360\" bandwidth=\"800000\"/>\n"
            "  <Representation id=\"v720\" bandwidth=\"2400000\"/>\n"
            "</AdaptationSet>\n"
            "<AdaptationSet mimeType=\"audio/mp4\">\n"
            "  <Representation id=\"a64\" bandwidth=\"64000\">\n"
            "    <BaseURL>https://audio.example/a/</BaseURL>\n"
            "    <SegmentTemplate duration=\"5\" media=\"$Number$.m4s\" "
            "initialization=\"i.mp4\"/>\n"
            "  </Representation>\n"
            "  <Representation id=\"a128\" bandwidth=\"128000\">\n"
            "    <SegmentTemplate duration=\"5\" media=\"$$$Number$.m4s\"/>\n"
            "  </Representation>\n"
            "</AdaptationSet>\n"
            "<AdaptationSet contentType=\"text\"><Representation id=\"t\"/></AdaptationSet>\n"),
        kMpdUrl);
    ASSERT_TRUE(plan.ok()) << plan.refusal;
    // The text adaptation set adds no track, so only video and audio remain.
    ASSERT_EQ(plan.tracks.size(), 2u);
    const Track& video = plan.tracks[0];
    EXPECT_EQ(video.kind, TrackKind::Video);
    ASSERT_TRUE(video.init);
    // The set-level template applies to v720 with its id filled in, under the MPD-level BaseURL
    // "media/".
    EXPECT_EQ(video.init->uri, "https://cdn.example/vod/title/media/v720/init.mp4");
    // 10 s in pieces of 4 s: three pieces, numbered from 7.
    EXPECT_EQ(uris(video), (std::vector<std::string>{
                               "https://cdn.example/vod/title/media/v720/seg-00007-2400000.m4s",
                               "https://cdn.example/vod/title/media/v720/seg-00008-2400000.m4s",
                               "https://cdn.example/vod/title/media/v720/seg-00009-2400000.m4s"}));
    // Piece length is duration over timescale: 4000 / 1000 = 4 seconds.
    EXPECT_DOUBLE_EQ(video.media[0].seconds, 4.0);
    const Track& audio = plan.tracks[1];
    EXPECT_EQ(audio.kind, TrackKind::Audio);
    // a128 was chosen, and its template has no initialization attribute. The init and BaseURL of
    // the unchosen a64 do not carry over.
    EXPECT_FALSE(audio.init);
    // 10 s in pieces of 5 s gives two pieces, numbered from the default start of 1. The "$$" in
    // "$$$Number$" is a literal "$", so the names are "$1" and "$2". a64's own BaseURL is not
    // used, so these resolve under the MPD-level "media/".
    EXPECT_EQ(uris(audio),
              (std::vector<std::string>{"https://cdn.example/vod/title/media/$1.m4s",
                                        "https://cdn.example/vod/title/media/$2.m4s"}));
}

TEST(DashPlan, TemplateByTimeFollowsTheTimelineWithRepeats) {
    // Timeline trace at timescale 90000. The first entry with r=1 gives t=1000 and 181000. The
    // entry without t continues at 361000. The t=500000 entry repeats until the next entry's t of
    // 700000, giving 500000, 590000 and 680000. The last entry repeats to 900000.
    const StreamPlan plan = planDash(mpd("<AdaptationSet contentType=\"video\">\n"
                                         "  <Representation id=\"v\" bandwidth=\"1\">\n"
                                         "    <SegmentTemplate timescale=\"90000\" "
                                         "media=\"t$Time$.m4s\" initialization=\"i.mp4\">\n"
                                         "      <SegmentTimeline>\n"
                                         "        <S t=\"1000\" d=\"180000\" r=\"1\"/>\n"
                                         "        <S d=\"90000\"/>\n"
                                         "        <S t=\"500000\" d=\"90000\" r=\"-1\"/>\n"
                                         "        <S t=\"700000\" d=\"45000\" r=\"-1\"/>\n"
                                         "      </SegmentTimeline>\n"
                                         "    </SegmentTemplate>\n"
                                         "  </Representation>\n"
                                         "</AdaptationSet>\n",
                                         ""),
                                     kMpdUrl);
    ASSERT_TRUE(plan.ok()) << plan.refusal;
    const Track& track = plan.tracks.at(0);
    // A lone video set with no audio beside it is expected as Muxed, unlike the Video kind given
    // when an audio track exists.
    EXPECT_EQ(track.kind, TrackKind::Muxed);
    // r=-1 runs up to the next entry's t, and the last one to the period's end (10 s = 900000).
    std::vector<std::string> expected = {"t1000.m4s",   "t181000.m4s", "t361000.m4s",
                                         "t500000.m4s", "t590000.m4s", "t680000.m4s"};
    // Fills in 700000, 745000, 790000, 835000 and 880000; the next value, 925000, would pass the
    // period's end.
    for (std::uint64_t t = 700000; t < 900000; t += 45000) {
        expected.push_back("t" + std::to_string(t) + ".m4s");
    }
    // No BaseURL appears here, so every name resolves straight against the manifest's directory.
    for (auto& e : expected) e = "https://cdn.example/vod/title/" + e;
    EXPECT_EQ(uris(track), expected);
}

TEST(DashPlan, SegmentListAndSegmentBaseGiveRangesAndTheIndex) {
    // Duration 40 at timescale 10 gives 4-second pieces. The first two pieces address byte ranges
    // of v.mp4, and the third names its own file.
    const StreamPlan list = planDash(mpd("<AdaptationSet contentType=\"video\">\n"
                                         "  <Representation id=\"v\" bandwidth=\"1\">\n"
                                         "    <BaseURL>v.mp4</BaseURL>\n"
                                         "    <SegmentList timescale=\"10\" duration=\"40\">\n"
                                         "      <Initialization range=\"0-99\"/>\n"
                                         "      <SegmentURL mediaRange=\"100-1099\"/>\n"
                                         "      <SegmentURL mediaRange=\"1100-1599\"/>\n"
                                         "      <SegmentURL media=\"../other.m4s\"/>\n"
                                         "    </SegmentList>\n"
                                         "  </Representation>\n"
                                         "</AdaptationSet>\n"),
                                     kMpdUrl);
    ASSERT_TRUE(list.ok()) << list.refusal;
    const Track& listed = list.tracks.at(0);
    EXPECT_EQ(listed.init->uri, "https://cdn.example/vod/title/v.mp4");
    // Ranges in the manifest are inclusive: "0-99" is offset 0, length 100.
    EXPECT_EQ(listed.init->range, (ByteRange{.offset = 0, .length = 100}));
    ASSERT_EQ(listed.media.size(), 3u);
    // "1100-1599" is offset 1100, length 1599 - 1100 + 1 = 500.
    EXPECT_EQ(listed.media[1].range, (ByteRange{.offset = 1100, .length = 500}));
    // "../other.m4s" resolves against v.mp4 in title/, climbing to vod/.
    EXPECT_EQ(listed.media[2].uri, "https://cdn.example/vod/other.m4s");
    EXPECT_DOUBLE_EQ(listed.media[0].seconds, 4.0);
    EXPECT_FALSE(listed.expectedBytes);  // the last piece has no range

    const StreamPlan base =
        planDash(mpd("<AdaptationSet mimeType=\"video/mp4\">\n"
                     "  <Representation id=\"v\" bandwidth=\"1\"><BaseURL>whole.mp4</BaseURL>\n"
                     "    <SegmentBase indexRange=\"800-1023\"><Initialization "
                     "range=\"0-799\"/></SegmentBase>\n"
                     "  </Representation>\n"
                     "</AdaptationSet>\n"),
                 kMpdUrl);
    ASSERT_TRUE(base.ok()) << base.refusal;
    const Track& whole = base.tracks.at(0);
    EXPECT_FALSE(whole.init);
    EXPECT_EQ(uris(whole), (std::vector<std::string>{"https://cdn.example/vod/title/whole.mp4"}));
    // "800-1023" is inclusive, so length 1023 - 800 + 1 = 224.
    EXPECT_EQ(whole.indexRange, (ByteRange{.offset = 800, .length = 224}));
}

// One refusal case: a label printed on failure, the manifest text, and the refusal constant
// expected.
struct DashRefusal {
    const char* name;
    std::string text;
    const char* reason;
};

TEST(DashPlan, RefusesLiveProtectedAndHostileManifests) {
    // A number template whose duration is 1 at the default timescale, giving 1-second pieces.
    // Their count depends on the MPD's presentation duration.
    const std::string video =
        "<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
        "<SegmentTemplate duration=\"1\" media=\"$Number$.m4s\"/></Representation></AdaptationSet>";
    // 5000 nested elements that are never closed. This must come back as unreadable rather than
    // exhaust the parser.
    std::string deep = "<MPD><Period>";
    for (int k = 0; k < 5000; ++k) deep += "<x>";
    // Notes on the cases: "template by number without a length" drops mediaPresentationDuration,
    // so the count of 1-second pieces is unknown. "more pieces than allowed" turns PT10S into
    // 100000000 seconds, which is 100000000 pieces. "huge timeline time" starts at the largest
    // 64-bit value, so adding d=1 would wrap. "timeline repeat" asks for 2000000001 pieces. "total
    // past 2 GiB" sums two ranges of 2000000000 bytes each.
    const DashRefusal cases[] = {
        {.name = "dynamic",
         .text = "<MPD type=\"dynamic\" mediaPresentationDuration=\"PT9S\"><Period>" + video +
                 "</Period></MPD>",
         .reason = reason::kLive},
        {.name = "content protection",
         .text = mpd("<AdaptationSet contentType=\"video\"><ContentProtection "
                     "schemeIdUri=\"urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed\"/>"
                     "<Representation id=\"v\" bandwidth=\"1\"/></AdaptationSet>"),
         .reason = reason::kDrm},
        {.name = "not xml", .text = "#EXTM3U\n", .reason = reason::kUnreadable},
        {.name = "not an mpd", .text = "<html><body/></html>", .reason = reason::kUnreadable},
        {.name = "truncated", .text = mpd(video).substr(0, 150), .reason = reason::kUnreadable},
        {.name = "deep nesting", .text = deep, .reason = reason::kUnreadable},
        {.name = "no period", .text = "<MPD type=\"static\"/>", .reason = reason::kNoMedia},
        {.name = "no video or audio",
         .text = mpd("<AdaptationSet contentType=\"text\"><Representation id=\"t\"/>"
                     "</AdaptationSet>"),
         .reason = reason::kNoMedia},
        {.name = "two periods",
         .text = "<MPD mediaPresentationDuration=\"PT2S\"><Period>" + video + "</Period><Period>" +
                 video + "</Period></MPD>",
         .reason = reason::kUnsupported},
        {.name = "template by number without a length",
         .text = "<MPD><Period>" + video + "</Period></MPD>",
         .reason = reason::kUnreadable},
        {.name = "bad duration",
         .text = mpd(video, " mediaPresentationDuration=\"P1Y\""),
         .reason = reason::kUnreadable},
        {.name = "more pieces than allowed",
         .text = mpd(video, "").replace(mpd(video, "").find("PT10S"), 5, "PT100000000S"),
         .reason = reason::kTooLarge},
        {.name = "huge timeline time",
         .text =
             mpd("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
                 "<SegmentTemplate media=\"$Time$\"><SegmentTimeline>"
                 "<S t=\"18446744073709551615\" d=\"1\"/></SegmentTimeline></SegmentTemplate>"
                 "</Representation></AdaptationSet>"),
         .reason = reason::kUnreadable},
        {.name = "timeline repeat past the piece limit",
         .text =
             mpd("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
                 "<SegmentTemplate media=\"$Time$\"><SegmentTimeline>"
                 "<S d=\"1\" r=\"2000000000\"/></SegmentTimeline></SegmentTemplate>"
                 "</Representation></AdaptationSet>"),
         .reason = reason::kTooLarge},
        {.name = "timeline without entries",
         .text =
             mpd("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
                 "<SegmentTemplate media=\"$Time$\"><SegmentTimeline/></SegmentTemplate>"
                 "</Representation></AdaptationSet>"),
         .reason = reason::kNoMedia},
        {.name = "repeat below -1",
         .text =
             mpd("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
                 "<SegmentTemplate media=\"$Time$\"><SegmentTimeline>"
                 "<S d=\"1\" r=\"-2\"/></SegmentTimeline></SegmentTemplate>"
                 "</Representation></AdaptationSet>"),
         .reason = reason::kUnreadable},
        {.name = "unknown template identifier",
         .text =
             mpd("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
                 "<SegmentTemplate duration=\"1\" media=\"$Foo$.m4s\"/>"
                 "</Representation></AdaptationSet>"),
         .reason = reason::kUnreadable},
        {.name = "bandwidth not a number",
         .text =
             mpd("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"x\">"
                 "</Representation></AdaptationSet>"),
         .reason = reason::kUnreadable},
        {.name = "range backwards",
         .text =
             mpd("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
                 "<SegmentList><SegmentURL mediaRange=\"9-1\"/></SegmentList>"
                 "</Representation></AdaptationSet>"),
         .reason = reason::kUnreadable},
        {.name = "total past 2 GiB",
         .text =
             mpd("<AdaptationSet contentType=\"video\"><Representation id=\"v\" bandwidth=\"1\">"
                 "<SegmentList><SegmentURL mediaRange=\"0-1999999999\"/>"
                 "<SegmentURL mediaRange=\"0-1999999999\"/></SegmentList>"
                 "</Representation></AdaptationSet>"),
         .reason = reason::kTooLarge},
    };
    // Each case must also leave the tracks empty, so a refused manifest never yields a partial
    // plan.
    for (const DashRefusal& c : cases) {
        const StreamPlan plan = planDash(c.text, kMpdUrl);
        EXPECT_EQ(plan.refusal, c.reason) << c.name;
        EXPECT_TRUE(plan.tracks.empty()) << c.name;
    }
}

// A sidx box: version 0 or 1, the given references (size, duration), first offset 16.
std::string sidx(int version, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& refs) {
    // Builds the fields after the 8-byte box header; the header is added last, once the body's
    // size is known.
    std::string body;
    // Appends v big-endian in width bytes, most significant byte first; put(1000, 4) writes the
    // bytes 0, 0, 3 and 232.
    const auto put = [&body](std::uint64_t v, int width) {
        for (int k = width - 1; k >= 0; --k) body += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    // The version sits in the top byte and the three flag bytes are zero.
    put(static_cast<std::uint64_t>(version) << 24, 4);  // version and flags
    put(1, 4);                                          // reference id
    put(1000, 4);                                       // timescale
    // Version 1 widens the time and the first offset to 8 bytes each, which is why both versions
    // are tried.
    put(0, version == 0 ? 4 : 8);                       // earliest presentation time
    put(16, version == 0 ? 4 : 8);                      // first offset
    // Two zero bytes come before the two-byte reference count.
    put(0, 2);
    put(refs.size(), 2);
    // Each reference takes 12 bytes: size, duration and a third word. A size below 2^31 leaves its
    // top bit clear.
    for (const auto& [size, duration] : refs) {
        put(size, 4);
        put(duration, 4);
        put(0x90000000u, 4);
    }
    std::string box;
    // The box size counts its own 8-byte header. For version 0 with two references, the body is 24
    // + 24 = 48 bytes, so the total is 56.
    const std::uint64_t total = body.size() + 8;
    for (int k = 3; k >= 0; --k) box += static_cast<char>((total >> (8 * k)) & 0xFF);
    return box + "sidx" + body;
}

TEST(DashSidx, IndexGivesTheMediaRangesAfterItself) {
    for (const int version : {0, 1}) {
        const std::string box = sidx(version, {{1000, 2000}, {500, 1500}});
        // The index is said to start at byte 800 of v.mp4, so offsets are measured from there.
        const auto pieces = piecesFromSidx(box, 800, "http://h/v.mp4");
        ASSERT_TRUE(pieces) << version;
        ASSERT_EQ(pieces->size(), 2u);
        // Media begins after the box ends, plus its first offset of 16. For version 0 that is 800
        // + 56 + 16 = 872; for version 1 the box is 8 bytes longer, giving 880.
        const std::uint64_t first = 800 + box.size() + 16;
        EXPECT_EQ((*pieces)[0].range, (ByteRange{.offset = first, .length = 1000}));
        EXPECT_EQ((*pieces)[1].range, (ByteRange{.offset = first + 1000, .length = 500}));
        // Duration 1500 over timescale 1000 is 1.5 seconds.
        EXPECT_DOUBLE_EQ((*pieces)[1].seconds, 1.5);
        EXPECT_EQ((*pieces)[0].uri, "http://h/v.mp4");
    }
    const std::string good = sidx(0, {{1000, 2000}});
    std::string hierarchical = good;
    // The only reference's 12 bytes start at size - 12. Setting the top bit of its size word marks
    // the reference as hierarchical.
    hierarchical[good.size() - 12] = static_cast<char>(0x80);
    for (const std::string& bad :
         {good.substr(0, good.size() - 1), hierarchical, sidx(0, {}), sidx(0, {{0, 1}}),
          std::string("\0\0\0\x20moof", 8) + good.substr(8), std::string()}) {
        EXPECT_FALSE(piecesFromSidx(bad, 0, "u"));
    }
    // 0x7FFFFFFF + 2 bytes is 2^31 + 1, one byte past 2 GiB.
    EXPECT_FALSE(piecesFromSidx(sidx(0, {{0x7FFFFFFF, 1}, {2, 1}}), 0, "u"));  // past 2 GiB
}

TEST(DashText, DurationsAndTemplates) {
    // One hour, 2 minutes and 3.5 seconds: 3600 + 120 + 3.5 = 3723.5.
    EXPECT_EQ(parseIsoDuration("PT1H2M3.5S"), 3723.5);
    // A day counts as 86400 seconds, and T then adds the fraction.
    EXPECT_EQ(parseIsoDuration("P1DT0.5S"), 86400.5);
    EXPECT_EQ(parseIsoDuration("PT0S"), 0.0);
    // The rejects are: empty; designators with no value; a missing P; a number with no unit; a
    // month; a negative; trailing digits; and a doubled T.
    for (const char* bad : {"", "P", "PT", "1S", "PT5", "P1M", "PT-1S", "PT1S2", "PTT1S"}) {
        EXPECT_FALSE(parseIsoDuration(bad)) << bad;
    }
    const TemplateValues values{.representationId = "r1", .bandwidth = 5, .number = 42, .time = 7};
    // %03d pads 42 to "042", %01d leaves 5 as it is, and the closing "$$" becomes a single "$".
    EXPECT_EQ(fillTemplate("$RepresentationID$/$Number%03d$_$Time$_$Bandwidth%01d$$$", values),
              "r1/042_7_5$");
    // The rejects are: an unclosed identifier; a format with no width; a hex conversion; the width
    // "099"; and an unknown identifier.
    for (const char* bad : {"$Number", "$Number%d$", "$Number%05x$", "$Number%099d$", "$Nope$"}) {
        EXPECT_FALSE(fillTemplate(bad, values)) << bad;
    }
}

}  // namespace
}  // namespace fl::stream
