#pragma once

// Shared by the fuzz targets: a reader that turns the fuzzer's bytes into choices, and the check
// that stops a run when an invariant breaks. A broken invariant aborts, so libFuzzer keeps the
// input as a crash and the replay driver fails its test.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fl::fuzz {

[[noreturn]] inline void invariantBroken(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    std::abort();
}

// Choices are taken from the front of the input; whatever is left is the payload. Running out
// of bytes gives zeros and empty pieces, so every input is a valid script.
class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : m_rest(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t byte() {
        if (m_rest.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return b;
    }
    bool flag() { return (byte() & 1) != 0; }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{byte()} << (8 * i);
        return v;
    }
    // Up to maxLength bytes, the length taken from one byte (read before the size is looked
    // at: reading it shortens the rest).
    std::string piece(std::size_t maxLength) {
        const std::size_t wanted = byte() % (maxLength + 1);
        const std::size_t length = std::min(wanted, m_rest.size());
        std::string out(m_rest.substr(0, length));
        m_rest.remove_prefix(length);
        return out;
    }
    std::string rest() {
        std::string out(m_rest);
        m_rest = {};
        return out;
    }
    bool empty() const { return m_rest.empty(); }

  private:
    std::string_view m_rest;
};

}  // namespace fl::fuzz

// Evaluated in every build type: the replay tests run in release builds too.
#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) ::fl::fuzz::invariantBroken(#condition, __FILE__, __LINE__); \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
