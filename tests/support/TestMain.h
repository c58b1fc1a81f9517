#pragma once

// The end of every test main: runs the tests under one TestWatchdog for the whole binary, so a
// hung binary ends with a message that names the test it hung in, rather than waiting for
// CTest's time-out or stalling a run by hand.
//
//   int main(int argc, char** argv) {
//       QApplication app(argc, argv);
//       ::testing::InitGoogleTest(&argc, argv);
//       return fl::test::runAllTestsWithin(std::chrono::seconds(120));
//   }
//
// The watchdog is a thread: a main that must act before any thread exists (a private network
// namespace belongs to the calling thread) does that first.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "TestWatchdog.h"

namespace fl::test {

// limit bounds one run of the binary, whichever of its tests it runs.
inline int runAllTestsWithin(std::chrono::seconds limit) {
    const TestWatchdog watchdog(limit, [] {
        std::string what = "test binary";
        // gtest guards the current test with its own lock; reading it from here is safe.
        if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
            what += std::string(" in ") + test->test_suite_name() + "." + test->name();
        }
        return what;
    });
    return RUN_ALL_TESTS();
}

}  // namespace fl::test
