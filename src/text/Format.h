#pragma once

// Number-to-text helpers of the task list columns.

#include <cstdint>
#include <string>

namespace fl {

// Rounds half up to `decimals` places and writes the result as "%.13g" would, then pads the
// decimals with zeros to exactly `decimals` digits.
std::string formatFixed(double value, int decimals);

// Bytes as "1023B", "1KB", "4.8MB", "1.5GB".
std::string formatSize(double bytes);

// Seconds as "hh:mm:ss"; 0 gives "--:--:--".
std::string formatDuration(int32_t seconds);

}  // namespace fl
