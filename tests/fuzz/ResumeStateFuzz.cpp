// Resume bytes of any content are refused or give a state that holds what the engine relies on
// (a known size or none, ranges sorted, disjoint and inside the file; for a stream, at most
// two tracks, none with more pieces written than it has), and whose encoding decodes to that
// very state. Bytes written by this version come back byte for byte, and no bytes are both a
// file download's and a stream download's.
//
// The first input byte chooses how the rest is used: as the resume bytes themselves; as
// resume bytes whose checksum is put right first, so that the fuzzer reaches the fields
// behind it; or as the choices of a state (of either kind) built field by field, which must
// survive encoding and decoding whole.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "engine/ResumeState.h"

namespace {

using fl::Bytes;
using fl::ResumeState;
using fl::StreamResumeState;

uint32_t crc32(const Bytes& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

bool sameState(const ResumeState& a, const ResumeState& b) {
    if (a.pending.size() != b.pending.size()) return false;
    for (size_t i = 0; i < a.pending.size(); ++i) {
        if (a.pending[i].begin != b.pending[i].begin || a.pending[i].end != b.pending[i].end)
            return false;
    }
    return a.url == b.url && a.file == b.file && a.totalSize == b.totalSize &&
           a.extent == b.extent && a.connectionCount == b.connectionCount && a.etag == b.etag &&
           a.lastModified == b.lastModified && a.referer == b.referer && a.cookie == b.cookie &&
           a.userAgent == b.userAgent;
}

bool isSound(const ResumeState& s) {
    if (s.connectionCount < 1 || s.totalSize < -1 || s.extent < 0) return false;
    if (s.totalSize < 0 ? (s.extent != 0 || !s.pending.empty()) : s.extent > s.totalSize)
        return false;
    int64_t previousEnd = 0;
    for (const fl::ByteRange& r : s.pending) {
        if (r.begin < previousEnd || r.end <= r.begin || r.end > s.totalSize) return false;
        previousEnd = r.end;
    }
    return true;
}

bool sameStream(const StreamResumeState& a, const StreamResumeState& b) {
    return a.url == b.url && a.file == b.file && a.referer == b.referer && a.cookie == b.cookie &&
           a.userAgent == b.userAgent && a.tracks == b.tracks;
}

void checkStream(const Bytes& bytes) {
    const std::optional<StreamResumeState> state = fl::decodeStreamResumeState(bytes);
    if (!state) return;
    FUZZ_CHECK(!fl::decodeResumeState(bytes));
    FUZZ_CHECK(state->tracks.size() <= 2 && !state->url.empty() && !state->file.empty());
    for (const fl::streamfetch::TrackMark& t : state->tracks) {
        FUZZ_CHECK(t.done <= t.pieces && t.bytes < (uint64_t{1} << 31));
        FUZZ_CHECK(t.done > 0 || t.bytes == 0);
    }
    const Bytes again = fl::encodeStreamResumeState(*state);
    const std::optional<StreamResumeState> decodedAgain = fl::decodeStreamResumeState(again);
    FUZZ_CHECK(decodedAgain && sameStream(*decodedAgain, *state));
    if (bytes.compare(4, 4, std::string("\x01\x00\x00\x00", 4)) == 0) FUZZ_CHECK(again == bytes);
}

void checkDecoded(const Bytes& bytes) {
    checkStream(bytes);
    const std::optional<ResumeState> state = fl::decodeResumeState(bytes);
    if (!state) return;
    FUZZ_CHECK(isSound(*state));
    const Bytes again = fl::encodeResumeState(*state);
    const std::optional<ResumeState> decodedAgain = fl::decodeResumeState(again);
    FUZZ_CHECK(decodedAgain && sameState(*decodedAgain, *state));
    // Version 2 with the reserved field 0 is what encoding writes.
    if (bytes.compare(4, 4, std::string("\x02\x00\x00\x00", 4)) == 0) FUZZ_CHECK(again == bytes);
}

std::optional<std::string> optionalText(fl::fuzz::FuzzInput& in) {
    if (!in.flag()) return std::nullopt;
    return in.piece(16);
}

ResumeState stateFromChoices(fl::fuzz::FuzzInput& in) {
    ResumeState s;
    s.connectionCount = 1 + in.byte() % 64;
    s.totalSize = in.flag() ? -1 : static_cast<int64_t>(in.u32() & 0x7FFFFFFF);
    s.extent = s.totalSize > 0 ? static_cast<int64_t>(in.u32()) % (s.totalSize + 1) : 0;
    s.url = in.piece(32);
    s.file = in.piece(16);
    s.etag = in.piece(8);
    s.lastModified = in.piece(8);
    int64_t at = 0;
    for (int n = in.byte() % 8; n > 0 && s.totalSize > 0; --n) {
        const int64_t begin = at + in.u32() % 4096;
        const int64_t end = begin + 1 + in.u32() % 65536;
        if (end > s.totalSize) break;
        s.pending.push_back({begin, end});
        at = end;
    }
    s.referer = optionalText(in);
    s.cookie = optionalText(in);
    s.userAgent = optionalText(in);
    return s;
}

StreamResumeState streamFromChoices(fl::fuzz::FuzzInput& in) {
    StreamResumeState s;
    s.url = "h" + in.piece(32);
    s.file = "f" + in.piece(16);
    s.referer = optionalText(in);
    s.cookie = optionalText(in);
    s.userAgent = optionalText(in);
    for (int n = in.byte() % 3; n > 0; --n) {
        fl::streamfetch::TrackMark t;
        t.pieces = in.u32() % 100001;
        t.done = t.pieces == 0 ? 0 : in.u32() % (t.pieces + 1);
        t.bytes = t.done == 0 ? 0 : in.u32() & 0x7FFFFFFF;
        s.tracks.push_back(t);
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fl::fuzz::FuzzInput in(data, size);
    switch (in.byte() % 4) {
        case 0:
            checkDecoded(in.rest());
            break;
        case 1: {
            Bytes bytes = in.rest();
            const uint32_t crc = crc32(bytes);
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
            checkDecoded(bytes);
            break;
        }
        case 2: {
            const StreamResumeState state = streamFromChoices(in);
            const Bytes bytes = fl::encodeStreamResumeState(state);
            const std::optional<StreamResumeState> decoded = fl::decodeStreamResumeState(bytes);
            FUZZ_CHECK(decoded && sameStream(*decoded, state));
            checkDecoded(bytes);
            break;
        }
        default: {
            const ResumeState state = stateFromChoices(in);
            const Bytes bytes = fl::encodeResumeState(state);
            const std::optional<ResumeState> decoded = fl::decodeResumeState(bytes);
            FUZZ_CHECK(decoded && sameState(*decoded, state));
            checkDecoded(bytes);
            break;
        }
    }
    return 0;
}
