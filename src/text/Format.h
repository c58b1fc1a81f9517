#pragma once

// Number-to-text helpers of the task list columns. Pure functions, safe on any thread.

#include <cstdint>
#include <string>

namespace fl {

// Rounds the magnitude half up to `decimals` places (after adding 1e-12, so 0.125 at two places
// gives 0.13 despite binary representation), keeps the sign, writes the result as "%.13g"
// would, then pads the decimals with zeros to exactly `decimals` digits:
// formatFixed(12.5, 2) == "12.50", formatFixed(0.5, 0) == "1", formatFixed(1024, 1) == "1024.0".
// Where "%.13g" would switch to an exponent (magnitudes of 1e13 and more, or below 1e-4 after
// rounding, which only decimals >= 5 allows) the number is written positionally with `decimals`
// places instead, so the text is always digits, an optional sign and an optional point.
// A result that rounds to zero is "0" (never "-0"). NaN and infinities give the text of 0
// ("0.00" at two places); negative decimals count as 0.
//
// Progress column: while a task's fileSize is still 0 but bytes are done, the percentage
// doneSize * 100 / fileSize is infinite; the column then shows formatFixed of it plus "%",
// that is "0.00%", until the size is known.
std::string formatFixed(double value, int decimals);

// Bytes as "1023B", "1KB" (kilobytes truncated, up to "1024KB"), "4.8MB" (one decimal, up to
// "1024.0MB"), "1.5GB". The unit changes at 1024, 1025 * 1024 and 1025 * 1048576 bytes; no
// space before the unit. Fractions below 1024 bytes are written as "%.13g" ("0.5B"); NaN and
// infinities give "0B".
std::string formatSize(double bytes);

// Seconds as "hh:mm:ss", each field at least two digits: 9 -> "00:00:09", 86400 -> "24:00:00".
// The hour field holds the whole hours however many there are: 60 hours -> "60:00:00",
// 100 hours -> "100:00:00". 0 and negative counts (a remaining time when more bytes arrived
// than the announced size) give the no-time text "--:--:--".
std::string formatDuration(int32_t seconds);

}  // namespace fl
