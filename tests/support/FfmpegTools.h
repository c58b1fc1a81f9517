#pragma once

// Debian's ffmpeg and ffprobe as the tests of streams and remuxing use them: a shell command's
// output, a clip's frame hashes and probed fields. Header-only, no Qt.
//
//   auto out = fl::test::runCommand("ffmpeg -v error ... " + fl::test::quoted(path));
//   EXPECT_EQ(fl::test::frameHashes(made, "-map 0:v"), fl::test::frameHashes(source, "-map 0:v"));

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fl::test {

// Runs a shell command; its standard output, or nullopt when it fails.
inline std::optional<std::string> runCommand(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        out.append(buffer.data(), n);
    }
    return pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// 2 s of picture and tone (h264 and aac), a key frame every 12 frames so segments are short.
inline bool makeSourceClip(const std::filesystem::path& out) {
    return runCommand(
               "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
               "sine=frequency=440:sample_rate=48000 -t 2 -c:v libx264 -g 12 "
               "-pix_fmt yuv420p -c:a aac -b:a 64k " +
               quoted(out))
        .has_value();
}

// One hash per decoded video frame and per audio packet as stored: equal lists mean the same
// pictures and the same sound, whatever container carried them.
inline std::vector<std::string> frameHashes(const std::filesystem::path& file,
                                            const char* selection) {
    const auto out =
        runCommand("ffmpeg -v error -i " + quoted(file) + " " + selection + " -f framemd5 -");
    EXPECT_TRUE(out) << file;
    std::vector<std::string> list;
    std::istringstream lines(out.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() == '#') continue;
        // stream, dts, pts, duration, size, hash[, side data]: the hash alone, since times
        // shift with the container and the source's priming note (side data) is mp4's own.
        std::istringstream fields(line);
        std::string field;
        for (int k = 0; k < 6; ++k) std::getline(fields, field, ',');
        list.push_back(field);
    }
    return list;
}

inline std::string probe(const std::filesystem::path& file, const char* entries) {
    return runCommand("ffprobe -v error -show_entries " + std::string(entries) +
                      " -of default=noprint_wrappers=1:nokey=1 " + quoted(file))
        .value_or("");
}

}  // namespace fl::test
