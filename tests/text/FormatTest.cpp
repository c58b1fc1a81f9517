/*
 * Pins down the output of formatSize, formatDuration and formatFixed with tables of inputs and
 * exact expected strings. Three local helpers combine these formatters the way the list's
 * progress, speed and remaining-time columns do, so each column's arithmetic is checked too. The
 * tests cover unit cut-overs, rounding and padding, the dashes shown for a missing duration, and
 * non-finite input.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "text/Format.h"

namespace fl {
namespace {

// The list columns as the progress refresh builds them from these helpers.
std::string progressColumn(int32_t done, int32_t size) {
    // done is widened to double before the multiply, so done * 100 cannot overflow int32. With
    // size 0 the quotient is infinite or NaN, and formatFixed turns that into "0.00". For example,
    // 999999 of 1000000 is 99.9999, which rounds to "100.00%".
    return formatFixed(static_cast<double>(done) * 100 / size, 2) + "%";
}
// Bytes per second become whole kilobytes rounded half up: 511 gives 0.499 and shows "0"; 512
// gives 0.5 and shows "1"; 1536 gives 1.5 and shows "2".
std::string speedColumn(int32_t speed) { return formatFixed(speed / 1024.0, 0) + " kb/s"; }
std::string remainingColumn(int32_t size, int32_t done, int32_t speed) {
    // A speed of 0 makes this infinite, or NaN when size equals done. isfinite maps both to 0,
    // which formatDuration shows as dashes. The cast truncates: 6000000 / 102400 = 58.59, which
    // gives "00:00:58".
    double remaining = static_cast<double>(size - done) / speed;
    return formatDuration(std::isfinite(remaining) ? static_cast<int32_t>(remaining) : 0);
}

TEST(FormatTest, WorkedExamples) {
    struct Case {
        std::string actual;
        const char* expected;
    };
    // Sizes under 1024 are whole bytes. Kilobytes are truncated, not rounded: 1536 gives "1KB",
    // and 1025 * 1024 - 1 still gives "1024KB". The unit moves up at 1025 of the lower unit.
    // Megabytes and gigabytes keep one rounded decimal: 5000000 / 1048576 = 4.77, which gives
    // "4.8MB". Durations never wrap at 24 hours.
    const Case cases[] = {
        {.actual = formatSize(0), .expected = "0B"},
        {.actual = formatSize(1023), .expected = "1023B"},
        {.actual = formatSize(1024), .expected = "1KB"},
        {.actual = formatSize(1536), .expected = "1KB"},
        {.actual = formatSize(1048576), .expected = "1024KB"},
        {.actual = formatSize(1025 * 1024 - 1), .expected = "1024KB"},
        {.actual = formatSize(1025 * 1024), .expected = "1.0MB"},
        {.actual = formatSize(5000000), .expected = "4.8MB"},
        {.actual = formatSize(100 * 1048576), .expected = "100.0MB"},
        {.actual = formatSize(1073741824), .expected = "1024.0MB"},
        {.actual = formatSize(1025.0 * 1048576), .expected = "1.0GB"},
        {.actual = formatSize(1.5 * 1073741824), .expected = "1.5GB"},
        {.actual = formatSize(2147483647), .expected = "2.0GB"},

        {.actual = formatDuration(0), .expected = "--:--:--"},
        {.actual = formatDuration(9), .expected = "00:00:09"},
        {.actual = formatDuration(60), .expected = "00:01:00"},
        {.actual = formatDuration(3599), .expected = "00:59:59"},
        {.actual = formatDuration(3661), .expected = "01:01:01"},
        {.actual = formatDuration(86400), .expected = "24:00:00"},
        {.actual = formatDuration(60 * 3600 - 1), .expected = "59:59:59"},

        {.actual = progressColumn(1, 3), .expected = "33.33%"},
        {.actual = progressColumn(1, 2), .expected = "50.00%"},
        {.actual = progressColumn(1, 8), .expected = "12.50%"},
        {.actual = progressColumn(1, 1000000), .expected = "0.00%"},
        {.actual = progressColumn(999999, 1000000), .expected = "100.00%"},
        {.actual = speedColumn(0), .expected = "0 kb/s"},
        {.actual = speedColumn(511), .expected = "0 kb/s"},
        {.actual = speedColumn(512), .expected = "1 kb/s"},
        {.actual = speedColumn(1536), .expected = "2 kb/s"},
        {.actual = speedColumn(100 * 1024), .expected = "100 kb/s"},
        {.actual = remainingColumn(10000000, 4000000, 100 * 1024), .expected = "00:00:58"},
        {.actual = remainingColumn(50000000, 1000000, 250000), .expected = "00:03:16"},
        {.actual = remainingColumn(50000000, 1000000, 0), .expected = "--:--:--"},
    };
    // No trace is set here, so a failure is identified only by the two printed strings.
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// Halves round away from zero (2.5 gives 3, -2.5 gives -3). The fraction is padded with zeros up
// to the requested number of decimals. A nonzero result keeps its sign even with many leading
// zeros, as in -0.0000123.
TEST(FormatTest, FormatFixedRoundsHalfUpAndPads) {
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    const Case cases[] = {
        {.value = 0, .decimals = 0, .expected = "0"},
        {.value = 0, .decimals = 2, .expected = "0.00"},
        {.value = -0.0, .decimals = 2, .expected = "0.00"},
        {.value = 0.125,
         .decimals = 2,
         .expected = "0.13"},  // 0.125 is exact; 1.005 below is not, the 1e-12 nudge saves it
        {.value = 1.005, .decimals = 2, .expected = "1.01"},
        {.value = 2.5, .decimals = 0, .expected = "3"},
        {.value = -2.5, .decimals = 0, .expected = "-3"},
        {.value = -0.004, .decimals = 2, .expected = "0.00"},  // rounds to zero: no "-0.00"
        {.value = 1234.5678, .decimals = 1, .expected = "1234.6"},
        {.value = 7, .decimals = 3, .expected = "7.000"},
        {.value = 0.1, .decimals = 1, .expected = "0.1"},
        {.value = 3.14159, .decimals = -1, .expected = "3"},  // negative decimals count as 0
        {.value = 1234567890123.0, .decimals = 0, .expected = "1234567890123"},
        {.value = 1e20,
         .decimals = 2,
         .expected = "100000000000000000000.00"},  // never an exponent
        {.value = 0.0000123, .decimals = 6, .expected = "0.000012"},
        {.value = -0.0000123, .decimals = 7, .expected = "-0.0000123"},
    };
    for (const Case& c : cases) {
        // Prints the input value on a failure, since the loop would otherwise not show which row
        // broke.
        SCOPED_TRACE(c.value);
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.expected);
    }
}

// Infinity and NaN are formatted as zero with the requested number of decimals, and formatSize
// shows them as "0B".
TEST(FormatTest, NonFiniteInputGivesTheTextOfZero) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(formatFixed(inf, 2), "0.00");
    EXPECT_EQ(formatFixed(-inf, 0), "0");
    EXPECT_EQ(formatFixed(nan, 1), "0.0");
    EXPECT_EQ(progressColumn(500, 0), "0.00%");  // bytes done before the size is known
    EXPECT_EQ(formatSize(nan), "0B");
    EXPECT_EQ(formatSize(inf), "0B");
}

// Below one kilobyte the value is printed as given, fraction included. Negative values stay in
// bytes with their sign and never step up a unit. Negative zero loses its sign.
TEST(FormatTest, FormatSizeBelowOneKilobyteAndNegative) {
    EXPECT_EQ(formatSize(0.5), "0.5B");
    EXPECT_EQ(formatSize(1023.9999), "1023.9999B");
    EXPECT_EQ(formatSize(-0.0), "0B");
    EXPECT_EQ(formatSize(-5), "-5B");
    EXPECT_EQ(formatSize(-2147483648.0), "-2147483648B");
}

// Hours grow past two digits without limit. INT32_MAX is 596523 hours with 847 seconds left over,
// which is 14:07. Zero and any negative value give dashes.
TEST(FormatTest, FormatDurationBeyondSixtyHoursAndNegative) {
    struct Case {
        int32_t seconds;
        const char* expected;
    };
    const Case cases[] = {
        {.seconds = 60 * 3600, .expected = "60:00:00"},
        {.seconds = 100 * 3600, .expected = "100:00:00"},
        {.seconds = 100 * 3600 + 61, .expected = "100:01:01"},
        {.seconds = INT32_MAX, .expected = "596523:14:07"},
        {.seconds = -1, .expected = "--:--:--"},
        {.seconds = INT32_MIN, .expected = "--:--:--"},
        {.seconds = 1, .expected = "00:00:01"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatDuration(c.seconds), c.expected);
}

}  // namespace
}  // namespace fl
