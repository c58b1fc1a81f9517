/*
 * Turns download resume records and stream resume records into little-endian byte strings and
 * parses them back. Each encoding starts with a four-byte magic, a two-byte version and two
 * reserved bytes. The fields follow in a fixed order, and the encoding ends with a CRC-32 of
 * everything before it. Decoding first checks the magic and checksum (intact), then reads through
 * Reader, which fails on any read past the body. Each field is range-checked, and bytes left over
 * before the checksum reject the whole record.
 */
#include "engine/ResumeState.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace fl {
namespace {

constexpr char kMagic[4] = {'F', 'L', 'R', 'S'};
constexpr char kStreamMagic[4] = {'F', 'L', 'S', 'R'};
constexpr uint16_t kStreamVersion = 1;
constexpr uint32_t kMaxTracks = 2;
// Version 1 records end after the pending ranges, without the referer, cookie and user-agent
// fields. Decoding accepts both versions; encoding always writes kVersion.
constexpr uint16_t kVersionWithoutHeaders = 1;
constexpr uint16_t kVersion = 2;
constexpr int32_t kMaxConnections = 64;
constexpr uint32_t kMaxText = 1 << 20;
constexpr uint32_t kMaxRanges = 1 << 16;
constexpr int64_t kMaxSize = 0x7FFFFFFF;

uint32_t crc32(const char* data, size_t length) {
    // The table is built once, on the first call. Static local initialization is thread-safe, so
    // concurrent first calls are fine. The checksum uses the reflected table form with the CRC
    // inverted before and after.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

void putInt(Bytes& out, uint64_t value, int size) {
    // Writes the low size bytes, least significant first: value 0x0102 with size 2 gives the bytes
    // 02 01. Higher bytes are dropped.
    for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putText(Bytes& out, const std::string& text) {
    putInt(out, text.size(), 4);
    out += text;
}

void putOptionalText(Bytes& out, const std::optional<std::string>& text) {
    // An absent value is written as flag 0 followed by an empty text, so both cases have the same
    // layout. optionalText rejects flag 0 with a non-empty text.
    putInt(out, text ? 1 : 0, 1);
    putText(out, text.value_or(std::string()));
}

class Reader {
  public:
    Reader(const Bytes& bytes, size_t end) : m_bytes(bytes), m_end(end) {}
    bool integer(uint64_t& value, int size) {
        // No underflow is possible: intact guarantees at least 12 bytes, so m_end is at least 8,
        // and m_pos starts at 4 and never passes m_end.
        if (m_end - m_pos < static_cast<size_t>(size)) return false;
        value = 0;
        for (int i = 0; i < size; ++i) {
            value |= uint64_t(static_cast<unsigned char>(m_bytes[m_pos + i])) << (8 * i);
        }
        m_pos += static_cast<size_t>(size);
        return true;
    }
    bool signed64(int64_t& value) {
        uint64_t raw;
        if (!integer(raw, 8)) return false;
        value = static_cast<int64_t>(raw);
        return true;
    }
    bool text(std::string& value) {
        uint64_t length;
        // The length is capped at kMaxText before it is compared with the bytes that remain.
        if (!integer(length, 4) || length > kMaxText || m_end - m_pos < length) return false;
        value.assign(m_bytes, m_pos, length);
        m_pos += length;
        return true;
    }
    bool optionalText(std::optional<std::string>& value) {
        uint64_t present;
        std::string text;
        if (!integer(present, 1) || present > 1 || !this->text(text)) return false;
        if (present == 1) {
            value = std::move(text);
        } else if (!text.empty()) {
            return false;
        }
        return true;
    }
    bool atEnd() const { return m_pos == m_end; }

  private:
    const Bytes& m_bytes;
    size_t m_end;
    // Starts after the magic, which intact has already compared.
    size_t m_pos = 4;  // after the magic
};

// The bytes start with magic and end with the CRC-32 of everything before it.
bool intact(const Bytes& bytes, const char (&magic)[4]) {
    // The 12-byte minimum is the magic, version, reserved field and checksum, four bytes each
    // group.
    if (bytes.size() < sizeof magic + 8 || std::memcmp(bytes.data(), magic, 4) != 0) return false;
    const size_t bodyEnd = bytes.size() - 4;
    uint64_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= uint64_t(static_cast<unsigned char>(bytes[bodyEnd + i])) << (8 * i);
    return stored == crc32(bytes.data(), bodyEnd);
}

}  // namespace

Bytes encodeResumeState(const ResumeState& state) {
    Bytes out(kMagic, sizeof kMagic);
    putInt(out, kVersion, 2);
    // The reserved field is written as zero; decoding reads it and ignores its value.
    putInt(out, 0, 2);
    putInt(out, static_cast<uint32_t>(state.connectionCount), 4);
    // An unknown size of -1 survives the unsigned cast as all ones. signed64 reads it back as -1.
    putInt(out, static_cast<uint64_t>(state.totalSize), 8);
    putInt(out, static_cast<uint64_t>(state.extent), 8);
    putText(out, state.url);
    putText(out, state.file);
    putText(out, state.etag);
    putText(out, state.lastModified);
    putInt(out, state.pending.size(), 4);
    for (const ByteRange& range : state.pending) {
        putInt(out, static_cast<uint64_t>(range.begin), 8);
        putInt(out, static_cast<uint64_t>(range.end), 8);
    }
    putOptionalText(out, state.referer);
    putOptionalText(out, state.cookie);
    putOptionalText(out, state.userAgent);
    putInt(out, crc32(out.data(), out.size()), 4);
    return out;
}

std::optional<ResumeState> decodeResumeState(const Bytes& bytes) {
    if (!intact(bytes, kMagic)) return std::nullopt;
    const size_t bodyEnd = bytes.size() - 4;

    Reader in(bytes, bodyEnd);
    ResumeState state;
    uint64_t version, reserved, connections, count;
    if (!in.integer(version, 2) || (version != kVersion && version != kVersionWithoutHeaders) ||
        !in.integer(reserved, 2) || !in.integer(connections, 4) || !in.signed64(state.totalSize) ||
        !in.signed64(state.extent) || !in.text(state.url) || !in.text(state.file) ||
        !in.text(state.etag) || !in.text(state.lastModified) || !in.integer(count, 4)) {
        return std::nullopt;
    }
    // A size of -1 means unknown and allows no pending ranges. Because extent must lie between 0
    // and max(0, totalSize), an unknown size forces extent 0.
    if (connections < 1 || connections > kMaxConnections || state.totalSize < -1 ||
        state.totalSize > kMaxSize || state.extent < 0 ||
        state.extent > std::max<int64_t>(0, state.totalSize) || count > kMaxRanges ||
        (state.totalSize < 0 && count != 0)) {
        return std::nullopt;
    }
    state.connectionCount = static_cast<int32_t>(connections);
    int64_t previousEnd = 0;
    for (uint64_t i = 0; i < count; ++i) {
        ByteRange range;
        if (!in.signed64(range.begin) || !in.signed64(range.end)) return std::nullopt;
        // Ranges must be non-empty, ascending and non-overlapping, though they may touch, and must
        // end within totalSize. With size 200, [0,100) then [100,200) passes, while [0,100) then
        // [50,150) fails.
        if (range.begin < previousEnd || range.end <= range.begin || range.end > state.totalSize) {
            return std::nullopt;
        }
        previousEnd = range.end;
        state.pending.push_back(range);
    }
    // For version 1 the optional fields stay unset.
    if (version == kVersion && (!in.optionalText(state.referer) || !in.optionalText(state.cookie) ||
                                !in.optionalText(state.userAgent))) {
        return std::nullopt;
    }
    // Any trailing bytes between the last field and the checksum reject the record.
    if (!in.atEnd()) return std::nullopt;
    return state;
}

Bytes encodeStreamResumeState(const StreamResumeState& state) {
    Bytes out(kStreamMagic, sizeof kStreamMagic);
    putInt(out, kStreamVersion, 2);
    putInt(out, 0, 2);
    putText(out, state.url);
    putText(out, state.file);
    putOptionalText(out, state.referer);
    putOptionalText(out, state.cookie);
    putOptionalText(out, state.userAgent);
    putInt(out, state.tracks.size(), 4);
    for (const streamfetch::TrackMark& track : state.tracks) {
        // Each track takes 16 bytes: pieces and done at 4 bytes each, then the written byte count
        // at 8.
        putInt(out, track.pieces, 4);
        putInt(out, track.done, 4);
        putInt(out, track.bytes, 8);
    }
    putInt(out, crc32(out.data(), out.size()), 4);
    return out;
}

std::optional<StreamResumeState> decodeStreamResumeState(const Bytes& bytes) {
    if (!intact(bytes, kStreamMagic)) return std::nullopt;
    Reader in(bytes, bytes.size() - 4);
    StreamResumeState state;
    uint64_t version, reserved, count;
    // At most kMaxTracks tracks are accepted, and the URL and file must both be non-empty.
    if (!in.integer(version, 2) || version != kStreamVersion || !in.integer(reserved, 2) ||
        !in.text(state.url) || !in.text(state.file) || !in.optionalText(state.referer) ||
        !in.optionalText(state.cookie) || !in.optionalText(state.userAgent) ||
        !in.integer(count, 4) || count > kMaxTracks || state.url.empty() || state.file.empty()) {
        return std::nullopt;
    }
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t pieces, done, written;
        if (!in.integer(pieces, 4) || !in.integer(done, 4) || !in.integer(written, 8)) {
            return std::nullopt;
        }
        // done may not exceed pieces, and the byte count must fit kMaxSize. A track with no pieces
        // done must have written nothing.
        if (done > pieces || written > static_cast<uint64_t>(kMaxSize) ||
            (done == 0 && written != 0)) {
            return std::nullopt;
        }
        state.tracks.push_back({.pieces = static_cast<uint32_t>(pieces),
                                .done = static_cast<uint32_t>(done),
                                .bytes = written});
    }
    if (!in.atEnd()) return std::nullopt;
    return state;
}

}  // namespace fl
