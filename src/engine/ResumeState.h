#pragma once

// What a stopped download needs to go on, and its byte form (the resume bytes the program
// stores and hands back). Layout, all integers little-endian:
//   "FLRS" | u16 version (2) | u16 0 | u32 connectionCount | i64 totalSize | i64 extent |
//   str url | str file | str etag | str lastModified | u32 n | n x (i64 begin, i64 end) |
//   opt referer | opt cookie | opt userAgent | u32 crc32
// where str is u32 length + bytes, opt is u8 present (0 or 1) + str (empty when absent), and
// the CRC-32 covers every byte before it. Version 1 is the same without the three opt fields
// (its headers decode as absent); only version 2 is written. Bytes that are truncated,
// extended, altered or describe impossible ranges do not decode.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/SegmentPlan.h"
#include "streamfetch/StreamFetch.h"
#include "text/Text.h"

namespace fl {

struct ResumeState {
    std::string url;
    std::string file;       // the file really written (another name when FileExists chose one)
    int64_t totalSize = 0;  // -1: stopped before the server told the size; the resume starts afresh
    int64_t extent = 0;     // the file holds written bytes up to here; a shorter file was replaced
    int32_t connectionCount = 1;
    std::string etag;
    std::string lastModified;
    std::vector<ByteRange> pending;  // sorted, disjoint, inside [0, totalSize)
    // The request headers of the download (EngineParams), so that a resume after a restart,
    // whose parameters come from the task-list file, still sends what the page sent.
    std::optional<std::string> referer;
    std::optional<std::string> cookie;
    std::optional<std::string> userAgent;
};

Bytes encodeResumeState(const ResumeState& state);
std::optional<ResumeState> decodeResumeState(const Bytes& bytes);

// What a stopped stream download (an HLS or DASH address made into one .mp4) needs to go on:
// its track files beside `file` and how far each is written. Layout, little-endian:
//   "FLSR" | u16 version (1) | u16 0 | str url | str file | opt referer | opt cookie |
//   opt userAgent | u32 n | n x (u32 pieces, u32 done, u64 bytes) | u32 crc32
// as above. n is 0 when the stop came before the manifest was read: the resume starts afresh.
struct StreamResumeState {
    std::string url;   // the manifest's address
    std::string file;  // the .mp4 being made (the task's file, or its numbered name)
    std::optional<std::string> referer;
    std::optional<std::string> cookie;
    std::optional<std::string> userAgent;
    std::vector<streamfetch::TrackMark> tracks;
};

Bytes encodeStreamResumeState(const StreamResumeState& state);
std::optional<StreamResumeState> decodeStreamResumeState(const Bytes& bytes);

}  // namespace fl
