#pragma once

// The stream forms the stream tests fetch: a short clip made with Debian's ffmpeg and its HLS
// (TS, AES-128, byte ranges, fMP4, separate audio in a master of one or two variants) and DASH
// (template by $Time$, SegmentBase with an index) forms, made once per test program and served by
// the loopback test server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stream/StreamPlan.h"
#include "streamfetch/StreamFetch.h"
#include "support/FfmpegTools.h"
#include "support/HttpTestServer.h"
#include "support/TempFolder.h"

namespace fl::test {

namespace fs = std::filesystem;

struct StreamForm {
    const char* name;
    std::string options;  // ffmpeg's output options; {dir} is the form's folder
    const char* manifest;
};

inline const RequestHeaders kHeaders = {.userAgent = "Player/7.1",
                                        .referer = "http://127.0.0.1/watch/1",
                                        .cookieLine = "Cookie: session=abc"};

// The top-level box of this type in an MP4 file, as a byte range.
inline std::optional<stream::ByteRange> topBox(const std::string& bytes, std::string_view type) {
    for (std::uint64_t at = 0; at + 8 <= bytes.size();) {
        std::uint64_t size = 0;
        for (std::uint64_t k = 0; k < 4; ++k) {
            size = size << 8 | static_cast<unsigned char>(bytes[at + k]);
        }
        if (size < 8) return std::nullopt;
        if (bytes.compare(at + 4, 4, type) == 0) return stream::ByteRange{at, size};
        at += size;
    }
    return std::nullopt;
}

// ffmpeg's manifest of single files with a global index (a SegmentList) rewritten as on-demand
// DASH gives it: a SegmentBase per file, whose index says where the pieces are.
// The master with separate audio, given a second variant of lower bandwidth whose playlist is
// not there (two-variants.m3u8): a download that takes any but the best variant fails.
inline bool writeTwoVariantMaster(const fs::path& dir) {
    std::string master = readBytes(dir / "master.m3u8");
    const std::size_t variant = master.find("#EXT-X-STREAM-INF:");
    if (variant == std::string::npos) return false;
    master.insert(variant, "#EXT-X-STREAM-INF:BANDWIDTH=1000,AUDIO=\"aud\"\nmissing.m3u8\n");
    std::ofstream(dir / "two-variants.m3u8") << master;
    return true;
}

inline bool writeSegmentBaseManifest(const fs::path& dir) {
    std::string mpd = readBytes(dir / "list.mpd");
    int rewritten = 0;
    for (std::size_t from = 0;;) {
        const std::size_t base = mpd.find("<BaseURL>", from);
        if (base == std::string::npos) break;
        const std::size_t baseEnd = mpd.find("</BaseURL>", base);
        const auto sidx = topBox(readBytes(dir / mpd.substr(base + 9, baseEnd - base - 9)), "sidx");
        const std::size_t list = mpd.find("<SegmentList", baseEnd);
        const std::size_t listEnd = mpd.find("</SegmentList>", list);
        if (!sidx || listEnd == std::string::npos) return false;
        const std::string segmentBase =
            "<SegmentBase indexRange=\"" + std::to_string(sidx->offset) + "-" +
            std::to_string(sidx->offset + sidx->length - 1) + "\"><Initialization range=\"0-" +
            std::to_string(sidx->offset - 1) + "\"/></SegmentBase>";
        mpd.replace(list, listEnd + std::strlen("</SegmentList>") - list, segmentBase);
        from = list + segmentBase.size();
        ++rewritten;
    }
    std::ofstream(dir / "stream.mpd") << mpd;
    return rewritten == 2;
}

class StreamFormsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!runCommand("command -v ffmpeg && command -v ffprobe")) return;
        s_folder = fs::temp_directory_path() / ("fl-streams-" + std::to_string(getpid()));
        fs::create_directories(s_folder);
        s_source = s_folder / "source.mp4";
        s_made = makeSourceClip(s_source);
        if (!s_made) return;
        std::ofstream(s_folder / "keyinfo") << "key.bin\n"
                                            << (s_folder / "hls-aes" / "key.bin").string() << "\n";
        const std::string hls = "-c copy -f hls -hls_time 0.5 -hls_playlist_type vod ";
        s_forms = {
            {.name = "hls-ts",
             .options = hls + "-hls_segment_filename {dir}/s%d.ts {dir}/index.m3u8",
             .manifest = "index.m3u8"},
            {.name = "hls-aes",
             .options = hls + "-hls_key_info_file " + quoted(s_folder / "keyinfo") +
                        " -hls_segment_filename {dir}/s%d.ts {dir}/index.m3u8",
             .manifest = "index.m3u8"},
            {.name = "hls-byterange",
             .options = hls + "-hls_flags single_file {dir}/index.m3u8",
             .manifest = "index.m3u8"},
            {.name = "hls-fmp4",
             .options = hls + "-hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4 "
                              "-hls_segment_filename {dir}/s%d.m4s {dir}/index.m3u8",
             .manifest = "index.m3u8"},
            {.name = "hls-separate-audio",
             .options = "-map 0:v -map 0:a " + hls +
                        "-master_pl_name master.m3u8 -var_stream_map 'v:0,agroup:aud "
                        "a:0,agroup:aud' -hls_segment_filename {dir}/s%v_%d.ts {dir}/v%v.m3u8",
             .manifest = "master.m3u8"},
            // A template by $Time$: one by $Number$ counts its segments from the rounded
            // presentation time and can leave the audio's last one out.
            {.name = "dash-template",
             .options = "-c copy -f dash -seg_duration 0.5 -use_template 1 -use_timeline 1 "
                        "{dir}/stream.mpd",
             .manifest = "stream.mpd"},
            {.name = "dash-base",
             .options = "-c copy -f dash -seg_duration 0.5 -single_file 1 -global_sidx 1 "
                        "{dir}/list.mpd",
             .manifest = "stream.mpd"},
        };
        for (const StreamForm& form : s_forms) {
            const fs::path dir = s_folder / form.name;
            fs::create_directories(dir);
            if (std::string(form.name) == "hls-aes") {
                std::ofstream(dir / "key.bin", std::ios::binary) << "0123456789abcdef";
            }
            std::string options = form.options;
            for (std::size_t at; (at = options.find("{dir}")) != std::string::npos;) {
                options.replace(at, 5, quoted(dir));
            }
            s_made =
                s_made && runCommand("ffmpeg -v error -y -i " + quoted(s_source) + " " + options);
        }
        s_made = s_made && writeSegmentBaseManifest(s_folder / "dash-base") &&
                 writeTwoVariantMaster(s_folder / "hls-separate-audio");
    }
    static void TearDownTestSuite() {
        if (!s_folder.empty()) fs::remove_all(s_folder);
    }
    void SetUp() override {
        if (s_folder.empty()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
        ASSERT_TRUE(s_made) << "ffmpeg could not make the stream forms";
        ASSERT_TRUE(m_server.listening());
        for (const StreamForm& form : s_forms) {
            for (const auto& entry : fs::directory_iterator(s_folder / form.name)) {
                m_server.serveFile(
                    "/" + std::string(form.name) + "/" + entry.path().filename().string(),
                    entry.path().string());
            }
        }
    }

    streamfetch::StreamFetchRequest requestFor(const std::string& path,
                                               const std::string& output) const {
        return {.manifestUrl = m_server.url(path),
                .headers = kHeaders,
                .outputPath = output,
                .connectTimeoutMs = 5000,
                .receiveTimeoutMs = 5000,
                .transfers = 4,
                .retries = 2,
                .progress = {},
                .stop = nullptr};
    }

    static bool noTrace(const std::string& output) {
        return !fs::exists(output) && !fs::exists(streamfetch::trackPartPath(output, 0)) &&
               !fs::exists(streamfetch::trackPartPath(output, 1));
    }

    inline static fs::path s_folder;
    inline static fs::path s_source;
    inline static bool s_made = false;
    inline static std::vector<StreamForm> s_forms;
    HttpTestServer m_server;
    TempFolder m_out;
};

}  // namespace fl::test
