// Runs the window tests on the offscreen platform with a watchdog: test discovery starts this
// binary outside CTest's environment, and a stuck modal loop or socket must not hang CI.

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(50));
        std::fputs("watchdog: tests took longer than 50 s\n", stderr);
        std::_Exit(EXIT_FAILURE);
    }).detach();
    return RUN_ALL_TESTS();
}
