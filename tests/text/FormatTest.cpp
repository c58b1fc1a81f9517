#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "text/Format.h"

namespace fl {
namespace {

// The list columns as the progress refresh builds them from these helpers.
std::string progressColumn(int32_t done, int32_t size) {
    return formatFixed(static_cast<double>(done) * 100 / size, 2) + "%";
}
std::string speedColumn(int32_t speed) { return formatFixed(speed / 1024.0, 0) + " kb/s"; }
std::string remainingColumn(int32_t size, int32_t done, int32_t speed) {
    double remaining = static_cast<double>(size - done) / speed;
    return formatDuration(std::isfinite(remaining) ? static_cast<int32_t>(remaining) : 0);
}

TEST(FormatTest, WorkedExamples) {
    struct Case {
        std::string actual;
        const char* expected;
    };
    const Case cases[] = {
        {formatSize(0), "0B"},
        {formatSize(1023), "1023B"},
        {formatSize(1024), "1KB"},
        {formatSize(1536), "1KB"},
        {formatSize(1048576), "1024KB"},
        {formatSize(1025 * 1024 - 1), "1024KB"},
        {formatSize(1025 * 1024), "1.0MB"},
        {formatSize(5000000), "4.8MB"},
        {formatSize(100 * 1048576), "100.0MB"},
        {formatSize(1073741824), "1024.0MB"},
        {formatSize(1025.0 * 1048576), "1.0GB"},
        {formatSize(1.5 * 1073741824), "1.5GB"},
        {formatSize(2147483647), "2.0GB"},

        {formatDuration(0), "--:--:--"},
        {formatDuration(9), "00:00:09"},
        {formatDuration(60), "00:01:00"},
        {formatDuration(3599), "00:59:59"},
        {formatDuration(3661), "01:01:01"},
        {formatDuration(86400), "24:00:00"},
        {formatDuration(60 * 3600 - 1), "59:59:59"},

        {progressColumn(1, 3), "33.33%"},
        {progressColumn(1, 2), "50.00%"},
        {progressColumn(1, 8), "12.50%"},
        {progressColumn(1, 1000000), "0.00%"},
        {progressColumn(999999, 1000000), "100.00%"},
        {speedColumn(0), "0 kb/s"},
        {speedColumn(511), "0 kb/s"},
        {speedColumn(512), "1 kb/s"},
        {speedColumn(1536), "2 kb/s"},
        {speedColumn(100 * 1024), "100 kb/s"},
        {remainingColumn(10000000, 4000000, 100 * 1024), "00:00:58"},
        {remainingColumn(50000000, 1000000, 250000), "00:03:16"},
        {remainingColumn(50000000, 1000000, 0), "--:--:--"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(FormatTest, FormatFixedRoundsHalfUpAndPads) {
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, "0"},
        {0, 2, "0.00"},
        {-0.0, 2, "0.00"},
        {0.125, 2, "0.13"},  // 0.125 is exact; 1.005 below is not, the 1e-12 nudge saves it
        {1.005, 2, "1.01"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {-0.004, 2, "0.00"},  // rounds to zero: no "-0.00"
        {1234.5678, 1, "1234.6"},
        {7, 3, "7.000"},
        {0.1, 1, "0.1"},
        {3.14159, -1, "3"},  // negative decimals count as 0
        {1234567890123.0, 0, "1234567890123"},
        {1e20, 2, "100000000000000000000.00"},  // never an exponent
        {0.0000123, 6, "0.000012"},
        {-0.0000123, 7, "-0.0000123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.expected);
    }
}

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

TEST(FormatTest, FormatSizeBelowOneKilobyteAndNegative) {
    EXPECT_EQ(formatSize(0.5), "0.5B");
    EXPECT_EQ(formatSize(1023.9999), "1023.9999B");
    EXPECT_EQ(formatSize(-0.0), "0B");
    EXPECT_EQ(formatSize(-5), "-5B");
    EXPECT_EQ(formatSize(-2147483648.0), "-2147483648B");
}

TEST(FormatTest, FormatDurationBeyondSixtyHoursAndNegative) {
    struct Case {
        int32_t seconds;
        const char* expected;
    };
    const Case cases[] = {
        {60 * 3600, "60:00:00"},
        {100 * 3600, "100:00:00"},
        {100 * 3600 + 61, "100:01:01"},
        {INT32_MAX, "596523:14:07"},
        {-1, "--:--:--"},
        {INT32_MIN, "--:--:--"},
        {1, "00:00:01"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatDuration(c.seconds), c.expected);
}

}  // namespace
}  // namespace fl
