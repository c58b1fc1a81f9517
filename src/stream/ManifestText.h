#pragma once

// Small readers shared by the manifest parsers: numbers that refuse overflow, and trimming.

#include <cstdint>
#include <optional>
#include <string_view>

namespace fl::stream {

std::string_view trimAscii(std::string_view s);
// A decimal integer with nothing around it; nullopt on junk or overflow.
std::optional<std::uint64_t> parseUnsigned(std::string_view s);
std::optional<std::int64_t> parseSigned(std::string_view s);
// A finite, non-negative decimal number ("6", "6.006", "1e2" is refused).
std::optional<double> parseSeconds(std::string_view s);

}  // namespace fl::stream
