// HLS playlists read into variants, segments and a plan.

#include <gtest/gtest.h>

#include <string>

#include "stream/HlsPlaylist.h"

namespace fl::stream {
namespace {

constexpr const char* kMasterUrl = "https://cdn.example/show/master.m3u8?t=9";

TEST(HlsMaster, ReadsVariantsAndChoosesHighestBandwidthWithItsDefaultAudio) {
    // The text mixes a CRLF line end, a blank line between a variant tag and its address, an
    // absolute path and a full URL. It also puts a comma inside a quoted NAME, which must not
    // split the attribute list.
    const char* text =
        "#EXTM3U\r\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"en\",LANGUAGE=\"en\",URI=\"a/en.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"zh, main\",DEFAULT=YES,URI=\"a/zh.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"en\",URI=\"s/en.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.2\","
        "AUDIO=\"aac\"\n"
        "low/index.m3u8\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=9000000,URI=\"iframes.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720,AUDIO=\"aac\"\n"
        "\n"
        "/abs/high.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1200000\n"
        "https://other.example/mid.m3u8\n";
    ASSERT_TRUE(isHlsMaster(text));
    const HlsMaster master = parseHlsMaster(text, kMasterUrl);
    ASSERT_EQ(master.refusal, "");
    // The I-frame stream is not counted among the three variants.
    ASSERT_EQ(master.variants.size(), 3u);
    EXPECT_EQ(master.variants[0].uri, "https://cdn.example/show/low/index.m3u8");
    EXPECT_EQ(master.variants[0].codecs, "avc1.4d401e,mp4a.40.2");
    EXPECT_EQ(master.variants[0].width, 640u);
    EXPECT_EQ(master.variants[0].height, 360u);
    // An address starting with "/" keeps the master's host but replaces its whole path.
    EXPECT_EQ(master.variants[1].uri, "https://cdn.example/abs/high.m3u8");
    EXPECT_EQ(master.variants[2].uri, "https://other.example/mid.m3u8");
    ASSERT_EQ(master.audio.size(), 2u);  // subtitles are not audio
    EXPECT_EQ(master.audio[1].name, "zh, main");

    const HlsChoice choice = chooseHlsVariant(master);
    // 2500000 wins even though the I-frame stream lists 9000000, since that stream is not a
    // variant.
    ASSERT_TRUE(choice.variant);
    EXPECT_EQ(choice.variant->bandwidth, 2500000u);
    ASSERT_TRUE(choice.audio);
    // The audio comes from the variant's "aac" group. Within it, the DEFAULT=YES rendition is
    // taken over the first one listed.
    EXPECT_EQ(choice.audio->uri, "https://cdn.example/show/a/zh.m3u8");
}

TEST(HlsMaster, AudioInsideTheVariantNeedsNoSeparateTrack) {
    // The default rendition has no URI, so its sound is carried inside the variant itself.
    const HlsMaster master = parseHlsMaster(
        "#EXTM3U\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"g\",NAME=\"main\",DEFAULT=YES\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"g\"\nv.m3u8\n",
        kMasterUrl);
    const HlsChoice choice = chooseHlsVariant(master);
    ASSERT_TRUE(choice.variant);
    EXPECT_FALSE(choice.audio);
}

TEST(HlsMaster, AnAudioOnlyVariantIsNeverTakenForTheVideo) {
    // The sound alone at a higher bandwidth (lossless) than the picture.
    const HlsMaster master = parseHlsMaster(
        "#EXTM3U\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=900000,CODECS=\"flac, mp4a.40.2\"\naudio.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=600000,CODECS=\"avc1.4d401f,mp4a.40.2\"\nvideo.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=300000\nunlabelled.m3u8\n",
        kMasterUrl);
    const HlsChoice choice = chooseHlsVariant(master);
    ASSERT_TRUE(choice.variant);
    EXPECT_TRUE(choice.variant->uri.ends_with("/video.m3u8")) << choice.variant->uri;
    // Only sound on offer: it is what there is.
    const HlsMaster soundOnly = parseHlsMaster(
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=9,CODECS=\"mp4a.40.2\"\na.m3u8\n", kMasterUrl);
    ASSERT_TRUE(chooseHlsVariant(soundOnly).variant);
}

TEST(HlsMedia, ReadsSegmentsWithRangesKeysMapsAndDiscontinuities) {
    const char* text =
        "#EXTM3U\n"
        "#EXT-X-VERSION:7\n"
        "#EXT-X-TARGETDURATION:6\n"
        "#EXT-X-MEDIA-SEQUENCE:41\n"
        "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k1\"\n"
        "#EXTINF:6.006,\n"
        "#EXT-X-BYTERANGE:1000@720\n"
        "main.mp4\n"
        "#EXTINF:4,title\n"
        "#EXT-X-BYTERANGE:500\n"
        "main.mp4\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.example/k2\",IV=0x0102\n"
        "#EXT-X-DISCONTINUITY\n"
        "#EXTINF:2.5,\n"
        "https://cdn2.example/ad.ts\n"
        "#EXT-X-KEY:METHOD=NONE\n"
        "#EXTINF:1,\n"
        "tail.ts?x=1\n"
        "#EXT-X-ENDLIST\n";
    const HlsMedia media = parseHlsMedia(text, "https://cdn.example/show/v/index.m3u8");
    ASSERT_EQ(media.refusal, "");
    EXPECT_TRUE(media.endList);
    EXPECT_EQ(media.mediaSequence, 41u);
    ASSERT_EQ(media.segments.size(), 4u);
    ASSERT_EQ(media.inits.size(), 1u);
    EXPECT_EQ(media.inits[0].uri, "https://cdn.example/show/v/init.mp4");
    // The map's "720@0" reads as length 720 at offset 0.
    EXPECT_EQ(media.inits[0].range, (ByteRange{.offset = 0, .length = 720}));

    const Piece& first = media.segments[0];
    EXPECT_EQ(first.uri, "https://cdn.example/show/v/main.mp4");
    // "1000@720" means length 1000 starting at offset 720.
    EXPECT_EQ(first.range, (ByteRange{.offset = 720, .length = 1000}));
    EXPECT_DOUBLE_EQ(first.seconds, 6.006);
    ASSERT_TRUE(first.key);
    EXPECT_EQ(first.key->keyUri, "https://cdn.example/show/keys/k1");
    std::array<std::uint8_t, 16> iv41{};
    iv41[15] = 41;  // no IV attribute: the segment's media sequence number, big-endian
    EXPECT_EQ(first.key->iv, iv41);

    const Piece& second = media.segments[1];
    EXPECT_EQ(second.range, (ByteRange{.offset = 1720, .length = 500}));  // follows the first
    // The second segment's sequence number is 41 + 1.
    iv41[15] = 42;
    EXPECT_EQ(second.key->iv, iv41);

    const Piece& third = media.segments[2];
    EXPECT_EQ(third.discontinuity, 1u);
    // The third segment names another file without EXT-X-BYTERANGE, so it has no range.
    EXPECT_FALSE(third.range);
    ASSERT_TRUE(third.key);
    std::array<std::uint8_t, 16> explicitIv{};
    // "0x0102" is right-aligned into the 16 bytes, leaving the first 14 as zero.
    explicitIv[14] = 0x01;
    explicitIv[15] = 0x02;
    EXPECT_EQ(third.key->iv, explicitIv);
    EXPECT_EQ(third.key->keyUri, "https://keys.example/k2");

    // METHOD=NONE clears the key for the segments after it.
    EXPECT_FALSE(media.segments[3].key);
    EXPECT_EQ(media.segments[3].uri, "https://cdn.example/show/v/tail.ts?x=1");
    // The one map applies to all four segments, so each points to init 0.
    EXPECT_EQ(media.initOfSegment, (std::vector<int>{0, 0, 0, 0}));
}

// One refusal case: a label printed on failure, the playlist text, and the refusal constant
// expected.
struct RefusalCase {
    const char* name;
    std::string text;
    const char* reason;
};

TEST(HlsMedia, RefusesWhatCannotBeSavedWhole) {
    const std::string seg = "#EXTINF:4,\na.ts\n";
    // Notes on the cases: the range of 4294967296 bytes is over 2 GiB on its own. "no offset to
    // follow" has a range without @offset and no earlier range to continue from. "unclosed quote"
    // leaves the URI open to the line's end. A KEYFORMAT naming a DRM system is refused even with
    // METHOD=AES-128.
    const RefusalCase cases[] = {
        {.name = "live, no end", .text = "#EXTM3U\n" + seg, .reason = reason::kLive},
        {.name = "event still growing",
         .text = "#EXTM3U\n#EXT-X-PLAYLIST-TYPE:EVENT\n" + seg,
         .reason = reason::kLive},
        {.name = "sample-aes",
         .text =
             "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://k\"\n" + seg + "#EXT-X-ENDLIST\n",
         .reason = reason::kDrm},
        {.name = "aes-128 of a drm key format",
         .text = "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",KEYFORMAT=\"com.example.drm\"\n" +
                 seg + "#EXT-X-ENDLIST\n",
         .reason = reason::kDrm},
        {.name = "not a playlist", .text = "<html>not found</html>", .reason = reason::kUnreadable},
        {.name = "empty", .text = "", .reason = reason::kUnreadable},
        {.name = "binary",
         .text = std::string("\x00\xFF\x1B#EXTM3U", 10),
         .reason = reason::kUnreadable},
        {.name = "no segments", .text = "#EXTM3U\n#EXT-X-ENDLIST\n", .reason = reason::kNoMedia},
        {.name = "sequence past 64 bits",
         .text =
             "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:99999999999999999999999\n" + seg + "#EXT-X-ENDLIST\n",
         .reason = reason::kUnreadable},
        {.name = "negative duration",
         .text = "#EXTM3U\n#EXTINF:-4,\na.ts\n#EXT-X-ENDLIST\n",
         .reason = reason::kUnreadable},
        {.name = "byte range past 2 GiB",
         .text = "#EXTM3U\n#EXT-X-BYTERANGE:4294967296@0\n" + seg + "#EXT-X-ENDLIST\n",
         .reason = reason::kUnreadable},
        {.name = "byte range with no offset to follow",
         .text = "#EXTM3U\n#EXT-X-BYTERANGE:100\n" + seg + "#EXT-X-ENDLIST\n",
         .reason = reason::kUnreadable},
        {.name = "key without address",
         .text = "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128\n" + seg + "#EXT-X-ENDLIST\n",
         .reason = reason::kUnreadable},
        {.name = "iv not hex",
         .text =
             "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0xZZ\n" + seg + "#EXT-X-ENDLIST\n",
         .reason = reason::kUnreadable},
        {.name = "map without address",
         .text = "#EXTM3U\n#EXT-X-MAP:BYTERANGE=\"1@0\"\n" + seg + "#EXT-X-ENDLIST\n",
         .reason = reason::kUnreadable},
        {.name = "unclosed quote",
         .text = "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k\n" + seg + "#EXT-X-ENDLIST\n",
         .reason = reason::kUnreadable},
    };
    for (const RefusalCase& c : cases) {
        const HlsMedia media = parseHlsMedia(c.text, "http://h/p/m.m3u8");
        EXPECT_EQ(media.refusal, c.reason) << c.name;
        EXPECT_TRUE(media.segments.empty()) << c.name;
        // A refused playlist must also refuse the plan with the same reason and give no tracks.
        const StreamPlan plan = planHls(media);
        EXPECT_EQ(plan.refusal, c.reason) << c.name;
        EXPECT_TRUE(plan.tracks.empty()) << c.name;
    }
}

TEST(HlsMaster, RefusesProtectedAndEmptyMasters) {
    const RefusalCase cases[] = {
        {.name = "session key of a drm system",
         .text = "#EXTM3U\n#EXT-X-SESSION-KEY:METHOD=SAMPLE-AES,URI=\"skd://x\"\n"
                 "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n",
         .reason = reason::kDrm},
        {.name = "variant without address",
         .text = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n",
         .reason = reason::kNoMedia},
        {.name = "not a playlist",
         .text = "#EXT-X-STREAM-INF:\nv.m3u8\n",
         .reason = reason::kUnreadable},
    };
    for (const RefusalCase& c : cases) {
        const HlsMaster master = parseHlsMaster(c.text, kMasterUrl);
        EXPECT_EQ(master.refusal, c.reason) << c.name;
        EXPECT_TRUE(master.variants.empty()) << c.name;
        // A refused master leaves nothing to choose.
        EXPECT_FALSE(chooseHlsVariant(master).variant) << c.name;
    }
}

TEST(HlsPlan, VideoWithSeparateAudioMakesTwoTracksWithKnownSizes) {
    const HlsMedia video = parseHlsMedia(
        "#EXTM3U\n#EXT-X-MAP:URI=\"v.mp4\",BYTERANGE=\"100@0\"\n"
        "#EXTINF:2,\n#EXT-X-BYTERANGE:1000@100\nv.mp4\n"
        "#EXTINF:2,\n#EXT-X-BYTERANGE:900\nv.mp4\n#EXT-X-ENDLIST\n",
        "http://h/v/index.m3u8");
    const HlsMedia audio =
        parseHlsMedia("#EXTM3U\n#EXTINF:4,\na0.ts\n#EXT-X-ENDLIST\n", "http://h/a/index.m3u8");
    const StreamPlan plan = planHls(video, &audio);
    ASSERT_TRUE(plan.ok()) << plan.refusal;
    ASSERT_EQ(plan.tracks.size(), 2u);
    EXPECT_EQ(plan.tracks[0].kind, TrackKind::Video);
    ASSERT_TRUE(plan.tracks[0].init);
    EXPECT_EQ(plan.tracks[0].init->uri, "http://h/v/v.mp4");
    EXPECT_EQ(plan.tracks[0].media.size(), 2u);
    EXPECT_EQ(plan.tracks[0].expectedBytes, 2000u);
    EXPECT_EQ(plan.tracks[1].kind, TrackKind::Audio);
    EXPECT_EQ(plan.tracks[1].media.at(0).uri, "http://h/a/a0.ts");
    EXPECT_FALSE(plan.tracks[1].expectedBytes);  // sizes come with the fetch

    // A live audio playlist refuses the whole plan: nothing is saved half.
    const HlsMedia liveAudio = parseHlsMedia("#EXTM3U\n#EXTINF:4,\na0.ts\n", "http://h/a/i.m3u8");
    // A refusal from either playlist refuses the plan as a whole.
    const StreamPlan refused = planHls(video, &liveAudio);
    EXPECT_EQ(refused.refusal, reason::kLive);
    EXPECT_TRUE(refused.tracks.empty());
}

TEST(HlsPlan, NewInitSectionGoesBeforeTheSegmentsThatNeedIt) {
    const HlsMedia media = parseHlsMedia(
        "#EXTM3U\n#EXT-X-MAP:URI=\"i1.mp4\"\n#EXTINF:2,\ns1.m4s\n"
        "#EXT-X-DISCONTINUITY\n#EXT-X-MAP:URI=\"i2.mp4\"\n#EXTINF:2,\ns2.m4s\n#EXT-X-ENDLIST\n",
        "http://h/index.m3u8");
    const StreamPlan plan = planHls(media);
    ASSERT_TRUE(plan.ok());
    const Track& track = plan.tracks.at(0);
    // The track's init is the first map; later maps are inserted among the media pieces.
    EXPECT_EQ(track.init->uri, "http://h/i1.mp4");
    ASSERT_EQ(track.media.size(), 3u);
    EXPECT_EQ(track.media[0].uri, "http://h/s1.m4s");
    EXPECT_EQ(track.media[1].uri, "http://h/i2.mp4");
    EXPECT_EQ(track.media[2].uri, "http://h/s2.m4s");
}

TEST(HlsPlan, RefusesAStreamOfTwoGigabytesOrMore) {
    std::string text = "#EXTM3U\n";
    // Three ranges of 1000000000 bytes each are accepted one by one. Their 3000000000-byte sum
    // passes 2147483648, even though all three start at offset 0.
    for (int k = 0; k < 3; ++k) text += "#EXTINF:2,\n#EXT-X-BYTERANGE:1000000000@0\nbig.ts\n";
    text += "#EXT-X-ENDLIST\n";
    const StreamPlan plan = planHls(parseHlsMedia(text, "http://h/i.m3u8"));
    EXPECT_EQ(plan.refusal, reason::kTooLarge);
    EXPECT_TRUE(plan.tracks.empty());
}

}  // namespace
}  // namespace fl::stream
