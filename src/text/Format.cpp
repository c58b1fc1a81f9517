/*
 * Turns numbers into the texts of the task list columns. formatFixed rounds with roundHalfUp,
 * writes the result through writeNumber and pads the decimals; formatSize picks a unit and uses
 * formatFixed for megabytes and gigabytes; formatDuration splits seconds into padded fields. The
 * functions keep no state.
 */
#include "text/Format.h"

#include <cmath>
#include <cstdio>

namespace fl {
namespace {

// Beyond 2^52 a double has no fractional part left to round.
constexpr double kNoFraction = 4503599627370496.0;

// "%.13g", or positional notation with `decimals` places where "%.13g" would use an exponent.
std::string writeNumber(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.13g", value);
    std::string text = buffer;
    if (text.find_first_of("eE") == std::string::npos) return text;
    // The first call with no buffer only measures; the extra byte of the resize holds the NUL that
    // snprintf writes, and pop_back drops it.
    int size = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    text.resize(static_cast<size_t>(size) + 1);
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    text.pop_back();
    // Positional text carries `decimals` places, so trailing zeros and a bare point are stripped
    // to match the %.13g form; formatFixed pads them back where it needs them.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

double roundHalfUp(double value, int decimals) {
    if (value == 0) return 0;
    const double scale = std::pow(10.0, decimals);
    double f = std::fabs(value) * scale;
    if (!std::isfinite(f) || f >= kNoFraction) return value;
    f += 1e-12;
    double whole = std::floor(f);
    if (f - whole >= 0.5) whole += 1;
    double rounded = whole / scale;
    // A small negative value that rounds to nothing returns plain 0 here, so writeNumber never
    // sees -0.
    if (rounded == 0) return 0;
    return value < 0 ? -rounded : rounded;
}

std::string twoDigits(int64_t n) {
    std::string text = std::to_string(n);
    if (n < 10) text.insert(text.begin(), '0');
    return text;
}

}  // namespace

std::string formatFixed(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (!std::isfinite(value)) value = 0;
    std::string text = writeNumber(roundHalfUp(value, decimals), decimals);
    if (decimals > 0) {
        size_t point = text.find('.');
        if (point == std::string::npos) {
            text += '.';
            point = text.size() - 1;
        }
        // Example: 3 at two places gives "3", then "3." with no digits after the point, then two
        // zeros are appended: "3.00".
        size_t digits = text.size() - point - 1;
        if (digits < static_cast<size_t>(decimals)) {
            text.append(static_cast<size_t>(decimals) - digits, '0');
        }
    }
    return text;
}

std::string formatSize(double bytes) {
    if (!std::isfinite(bytes)) return "0B";
    // bytes == 0 turns -0.0 into 0.0, which %.13g would otherwise write as "-0".
    if (bytes - 1024 < -1e-7) return writeNumber(bytes == 0 ? 0.0 : bytes, 0) + "B";
    const double k = std::floor(bytes / 1024);
    if (k <= 1024) return std::to_string(static_cast<int64_t>(k)) + "KB";
    // Example: 5000000 bytes gives k = 4882, past 1024, and m = 4, so formatFixed(4.768..., 1)
    // makes "4.8MB".
    const double m = std::floor(bytes / 1048576);
    if (m <= 1024) return formatFixed(bytes / 1048576, 1) + "MB";
    return formatFixed(bytes / 1073741824, 1) + "GB";
}

std::string formatDuration(int32_t seconds) {
    if (seconds <= 0) return "--:--:--";
    // Example: 3661 gives s = 1, m = 61 % 60 = 1 and h = 1, so "01:01:01".
    const int64_t s = seconds % 60;
    const int64_t m = seconds / 60 % 60;
    const int64_t h = seconds / 3600;
    std::string text = twoDigits(h);
    text.append(":").append(twoDigits(m)).append(":").append(twoDigits(s));
    return text;
}

}  // namespace fl
