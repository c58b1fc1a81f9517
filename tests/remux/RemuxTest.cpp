// The remux over segments that ffmpeg makes at test time: each stream form is planned from its
// manifest, its pieces are put together as the download does (ranges cut, AES-128 decrypted),
// and the .mp4 made of them must carry the source's video frames and audio packets unchanged.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "remux/Remux.h"
#include "remux/SegmentCipher.h"
#include "stream/DashManifest.h"
#include "stream/HlsPlaylist.h"
#include "support/FfmpegTools.h"
#include "text/GbkLiteral.h"

namespace fl {
namespace {

namespace fs = std::filesystem;

using test::probe;
using test::quoted;

std::optional<std::string> run(const std::string& command) { return test::runCommand(command); }
std::string readFile(const fs::path& path) { return test::readBytes(path); }

std::string pathOf(const std::string& uri) {
    EXPECT_TRUE(uri.starts_with("file://")) << uri;
    return uri.substr(7);
}

// The bytes of one piece as the download gets them: the range cut out, then decrypted.
// fetched counts the bytes before decryption.
std::string fetch(const stream::Piece& piece, std::uint64_t& fetched) {
    std::string bytes = readFile(pathOf(piece.uri));
    if (piece.range) {
        // The range must lie inside the file before it is cut, otherwise substr would throw or
        // return a short piece.
        EXPECT_LE(piece.range->offset + piece.range->length, bytes.size()) << piece.uri;
        bytes = bytes.substr(piece.range->offset, piece.range->length);
    }
    fetched += bytes.size();
    if (piece.key) {
        const std::string keyBytes = readFile(pathOf(piece.key->keyUri));
        remux::Aes128Key key{};
        EXPECT_EQ(keyBytes.size(), key.size());
        // copy_n takes at most the key's size, so a short key file leaves zero bytes at the end
        // and a long one cannot overrun. The expectation above reports either case.
        std::copy_n(keyBytes.begin(), std::min(keyBytes.size(), key.size()), key.begin());
        const auto plain = remux::decryptAes128Cbc(bytes, key, piece.key->iv);
        EXPECT_TRUE(plain) << piece.uri;
        // A failed decryption goes on with empty bytes, so the test reaches its later checks and
        // reports those too.
        bytes = plain.value_or("");
    }
    return bytes;
}

// Writes the init piece first, then every media piece in plan order, into one file as the download
// does. When the plan knows the expected byte count, the total fetched before decryption must
// match it.
void assemble(const stream::Track& track, const fs::path& out) {
    std::ofstream file(out, std::ios::binary);
    std::uint64_t fetched = 0;
    if (track.init) file << fetch(*track.init, fetched);
    for (const stream::Piece& piece : track.media) file << fetch(piece, fetched);
    if (track.expectedBytes) {
        EXPECT_EQ(fetched, *track.expectedBytes);
    }
}

std::string manifestUrl(const fs::path& manifest) { return "file://" + manifest.string(); }

// The plan of a manifest, the way the task will make it: a master playlist leads to the media
// playlists of its best variant and audio.
stream::StreamPlan planOf(const fs::path& manifest) {
    const std::string text = readFile(manifest);
    const std::string url = manifestUrl(manifest);
    // A ".mpd" extension goes to the DASH planner. A playlist that is not a master is planned
    // directly from its own text.
    if (manifest.extension() == ".mpd") return stream::planDash(text, url);
    if (!stream::isHlsMaster(text)) return stream::planHls(stream::parseHlsMedia(text, url));
    // For a master, chooseHlsVariant picks a variant and, optionally, an audio rendition. Each
    // one's playlist is read through its file URI and parsed together with that URI rather than
    // the master's.
    const stream::HlsChoice choice = stream::chooseHlsVariant(stream::parseHlsMaster(text, url));
    // A master with no usable variant becomes a plan carrying a refusal, which the tests show
    // through plan.ok().
    if (!choice.variant) return {.tracks = {}, .refusal = "no variant"};
    const stream::HlsMedia video =
        stream::parseHlsMedia(readFile(pathOf(choice.variant->uri)), choice.variant->uri);
    if (!choice.audio) return stream::planHls(video);
    const stream::HlsMedia audio =
        stream::parseHlsMedia(readFile(pathOf(choice.audio->uri)), choice.audio->uri);
    return stream::planHls(video, &audio);
}

std::vector<std::string> hashes(const fs::path& file, const char* selection) {
    return test::frameHashes(file, selection);
}

class RemuxTest : public ::testing::Test {
  protected:
    // Runs once for the suite. When ffmpeg or ffprobe is missing, s_folder stays empty and SetUp
    // skips every test; when the clip cannot be made, s_made stays false and each test fails.
    static void SetUpTestSuite() {
        if (!run("command -v ffmpeg && command -v ffprobe")) return;
        // The process id in the folder name keeps concurrent runs from sharing files.
        s_folder = fs::temp_directory_path() / ("fl-remux-" + std::to_string(getpid()));
        fs::create_directories(s_folder);
        s_source = s_folder / "source.mp4";
        s_made = test::makeSourceClip(s_source);
    }
    static void TearDownTestSuite() {
        if (!s_folder.empty()) fs::remove_all(s_folder);
    }
    void SetUp() override {
        if (s_folder.empty()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
        ASSERT_TRUE(s_made) << "ffmpeg could not make the source clip";
    }

    static fs::path s_folder;
    static fs::path s_source;
    static bool s_made;
};

fs::path RemuxTest::s_folder;
fs::path RemuxTest::s_source;
bool RemuxTest::s_made = false;

// name is both the subfolder and the trace label; tracks is how many tracks the plan must contain.
struct StreamForm {
    const char* name;
    // ffmpeg's output options; {dir} is the form's folder.
    std::string options;
    const char* manifest;
    std::size_t tracks;
};

TEST_F(RemuxTest, EveryStreamFormBecomesTheSourceAgain) {
    const fs::path keyFile = s_folder / "key.bin";
    // A 16-byte AES-128 key. The key info file gives ffmpeg the URI written into the playlist,
    // relative to each form's folder, then the path of the key file.
    std::ofstream(keyFile, std::ios::binary) << "0123456789abcdef";
    std::ofstream(s_folder / "keyinfo") << "../key.bin\n" << keyFile.string() << "\n";
    // Half-second segments in a VOD playlist make several pieces from the short clip.
    const std::string hls = "-c copy -f hls -hls_time 0.5 -hls_playlist_type vod ";
    const StreamForm forms[] = {
        {.name = "hls-ts",
         .options = hls + "-hls_segment_filename {dir}/s%d.ts {dir}/index.m3u8",
         .manifest = "index.m3u8",
         .tracks = 1},
        {.name = "hls-fmp4",
         .options = hls + "-hls_segment_type fmp4 -hls_segment_filename {dir}/s%d.m4s "
                          "{dir}/index.m3u8",
         .manifest = "index.m3u8",
         .tracks = 1},
        {.name = "hls-aes",
         .options = hls + "-hls_key_info_file " + quoted(s_folder / "keyinfo") +
                    " -hls_segment_filename {dir}/s%d.ts {dir}/index.m3u8",
         .manifest = "index.m3u8",
         .tracks = 1},
        {.name = "hls-byterange",
         .options = hls + "-hls_flags single_file {dir}/index.m3u8",
         .manifest = "index.m3u8",
         .tracks = 1},
        {.name = "hls-separate-audio",
         .options = "-map 0:v -map 0:a " + hls +
                    "-master_pl_name master.m3u8 -var_stream_map 'v:0,agroup:aud a:0,agroup:aud' "
                    "-hls_segment_filename {dir}/s%v_%d.ts {dir}/v%v.m3u8",
         .manifest = "master.m3u8",
         .tracks = 2},
        {.name = "dash-timeline",
         .options = "-c copy -f dash -seg_duration 0.5 -use_template 1 -use_timeline 1 "
                    "{dir}/stream.mpd",
         .manifest = "stream.mpd",
         .tracks = 2},
        {.name = "dash-list",
         .options = "-c copy -f dash -single_file 1 {dir}/stream.mpd",
         .manifest = "stream.mpd",
         .tracks = 2},
    };
    // Video is hashed decoded and audio hashed as copied packets, so both must survive the remux
    // unchanged. 50 frames make the roughly 2-second clip checked below.
    const auto sourceVideo = hashes(s_source, "-map 0:v");
    const auto sourceAudio = hashes(s_source, "-map 0:a -c copy");
    ASSERT_EQ(sourceVideo.size(), 50u);
    ASSERT_FALSE(sourceAudio.empty());

    for (const StreamForm& form : forms) {
        SCOPED_TRACE(form.name);
        const fs::path dir = s_folder / form.name;
        fs::create_directories(dir);
        std::string options = form.options;
        // Every "{dir}" (5 characters) is replaced by the quoted form folder. The search restarts
        // from the beginning each time until none is left.
        for (std::size_t at; (at = options.find("{dir}")) != std::string::npos;) {
            options.replace(at, 5, quoted(dir));
        }
        ASSERT_TRUE(run("ffmpeg -v error -y -i " + quoted(s_source) + " " + options));

        const stream::StreamPlan plan = planOf(dir / form.manifest);
        ASSERT_TRUE(plan.ok()) << plan.refusal;
        ASSERT_EQ(plan.tracks.size(), form.tracks);
        std::vector<fs::path> inputs;
        for (std::size_t k = 0; k < plan.tracks.size(); ++k) {
            inputs.push_back(dir / ("track" + std::to_string(k)));
            assemble(plan.tracks[k], inputs.back());
        }
        const fs::path out = dir / "out.mp4";
        // The second input is only passed when the plan has two tracks; an empty audio path means
        // the video file alone.
        const remux::RemuxResult result =
            remux::remuxToMp4({.videoPath = inputs[0],
                               .audioPath = form.tracks == 2 ? inputs[1].string() : std::string{},
                               .outputPath = out,
                               .faststart = true});
        ASSERT_TRUE(result.ok) << result.reason;

        EXPECT_EQ(probe(out, "stream=codec_name"), "h264\naac\n");
        EXPECT_EQ(probe(out, "format=format_name"), "mov,mp4,m4a,3gp,3g2,mj2\n");
        // Appending "0" keeps stod from throwing on empty probe output: "0" gives 0, and the check
        // fails instead of crashing the test.
        EXPECT_NEAR(std::stod(probe(out, "format=duration") + "0"), 2.0, 0.1);
        // Identical frame hashes mean no frame was re-encoded, dropped or reordered.
        EXPECT_EQ(hashes(out, "-map 0:v"), sourceVideo);
        EXPECT_EQ(hashes(out, "-map 0:a -c copy"), sourceAudio);
    }
}

TEST_F(RemuxTest, DiscontinuityContinuesTheTimeline) {
    // Two runs of the segmenter restart their clocks; a playlist that joins them with a
    // discontinuity must give one timeline of both, every frame kept, in order.
    const fs::path dir = s_folder / "joined";
    for (const char* part : {"a", "b"}) {
        fs::create_directories(dir / part);
        ASSERT_TRUE(run("ffmpeg -v error -y -i " + quoted(s_source) +
                        " -c copy -f hls -hls_time 1 -hls_playlist_type vod " +
                        quoted(dir / part / "index.m3u8")));
    }
    // Only the EXTINF lines and segment names of each run are copied, with segment names prefixed
    // by their run's folder, and a discontinuity is placed before run b.
    std::string joined = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    for (const char* part : {"a", "b"}) {
        const std::string text = readFile(dir / part / "index.m3u8");
        if (part[0] == 'b') joined += "#EXT-X-DISCONTINUITY\n";
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("#EXTINF")) joined += line + "\n";
            if (!line.empty() && line.front() != '#')
                joined += std::string(part) + "/" + line + "\n";
        }
    }
    joined += "#EXT-X-ENDLIST\n";
    std::ofstream(dir / "joined.m3u8") << joined;

    const stream::StreamPlan plan = planOf(dir / "joined.m3u8");
    ASSERT_TRUE(plan.ok()) << plan.refusal;
    // The last piece carries discontinuity count 1: one boundary crossed since the first run.
    EXPECT_EQ(plan.tracks.at(0).media.back().discontinuity, 1u);
    assemble(plan.tracks[0], dir / "track");
    const fs::path out = dir / "out.mp4";
    const remux::RemuxResult result = remux::remuxToMp4(
        {.videoPath = dir / "track", .audioPath = {}, .outputPath = out, .faststart = false});
    ASSERT_TRUE(result.ok) << result.reason;
    // Twice the 2-second source gives about 4 seconds when the second run's clock is carried on.
    EXPECT_NEAR(std::stod(probe(out, "format=duration") + "0"), 4.0, 0.15);
    auto twice = hashes(s_source, "-map 0:v");
    const auto once = twice;
    twice.insert(twice.end(), once.begin(), once.end());
    // The expected frames are the source's hashes listed twice, in order.
    EXPECT_EQ(hashes(out, "-map 0:v"), twice);
}

TEST_F(RemuxTest, FastStartPutsTheIndexFirst) {
    for (const bool faststart : {true, false}) {
        const fs::path out = s_folder / (faststart ? "fast.mp4" : "plain.mp4");
        ASSERT_TRUE(
            remux::remuxToMp4(
                {.videoPath = s_source, .audioPath = {}, .outputPath = out, .faststart = faststart})
                .ok);
        const std::string bytes = readFile(out);
        // With faststart the first "moov" occurs before the first "mdat", and without it after.
        EXPECT_EQ(bytes.find("moov") < bytes.find("mdat"), faststart);
    }
}

TEST_F(RemuxTest, OutputPathsAreGbkTextsAndAnyName) {
    struct Case {
        std::string gbkName;
        const char* nameOnDisk;  // UTF-8
    };
    const Case cases[] = {
        {.gbkName = "视频.mp4"_gbk, .nameOnDisk = "\xE8\xA7\x86\xE9\xA2\x91.mp4"},
        {.gbkName = "a:b.mp4", .nameOnDisk = "a:b.mp4"},  // not a protocol named "a"
    };
    for (const Case& c : cases) {
        const remux::RemuxResult result =
            remux::remuxToMp4({.videoPath = s_source.string(),
                               .audioPath = {},
                               .outputPath = (s_folder / "").string() + c.gbkName,
                               .faststart = true});
        EXPECT_TRUE(result.ok) << c.nameOnDisk << ": " << result.reason;
        // The file must exist under the UTF-8 name and carry both streams.
        EXPECT_EQ(probe(s_folder / c.nameOnDisk, "stream=codec_name"), "h264\naac\n");
    }
}

TEST_F(RemuxTest, BadInputFailsWithAReasonAndLeavesNoFile) {
    const fs::path garbage = s_folder / "garbage.ts";
    std::ofstream(garbage, std::ios::binary) << std::string(5000, '\x47');
    const fs::path out = s_folder / "bad.mp4";
    struct Case {
        const char* name;
        fs::path video;
        fs::path audio;
        fs::path output;
    };
    const Case cases[] = {
        {.name = "missing input", .video = s_folder / "absent.ts", .audio = {}, .output = out},
        {.name = "garbage input", .video = garbage, .audio = {}, .output = out},
        {.name = "garbage audio", .video = s_source, .audio = garbage, .output = out},
        {.name = "output folder absent",
         .video = s_source,
         .audio = {},
         .output = s_folder / "absent" / "x.mp4"},
    };
    // A file that is there already and was never opened stays as it was.
    const fs::path existing = s_folder / "existing.mp4";
    std::ofstream(existing) << "keep";
    // The input fails before the existing output is touched, so its old contents stay.
    const remux::RemuxResult kept = remux::remuxToMp4(
        {.videoPath = garbage, .audioPath = {}, .outputPath = existing, .faststart = true});
    EXPECT_FALSE(kept.ok);
    EXPECT_EQ(readFile(existing), "keep");
    for (const Case& c : cases) {
        const remux::RemuxResult result = remux::remuxToMp4({.videoPath = c.video,
                                                             .audioPath = c.audio,
                                                             .outputPath = c.output,
                                                             .faststart = true});
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_FALSE(result.reason.empty()) << c.name;
        // Each failing case, whether input or output is at fault, leaves no output file behind.
        EXPECT_FALSE(fs::exists(c.output)) << c.name;
    }
    // A stop (a pause of the task) ends the copy and removes what it wrote; the inputs stay.
    const std::atomic<bool> stop{true};
    // stop is already set before the call, so the copy ends at its first check. stopped, not a
    // reason, tells a pause apart from a failure.
    const remux::RemuxResult stopped = remux::remuxToMp4({.videoPath = s_source,
                                                          .audioPath = {},
                                                          .outputPath = out,
                                                          .faststart = true,
                                                          .stop = &stop});
    EXPECT_FALSE(stopped.ok);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(stopped.reason.empty());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::exists(s_source));
}

}  // namespace
}  // namespace fl
