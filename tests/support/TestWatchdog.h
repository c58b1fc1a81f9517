#pragma once

// Ends the test process with a message when a test runs longer than its limit, so a hung
// socket or a deadlock fails the run at once instead of stalling CI.
//
//   TEST(Engine, Something) { fl::test::TestWatchdog watchdog(std::chrono::seconds(20)); ... }

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace fl::test {

class TestWatchdog {
  public:
    explicit TestWatchdog(std::chrono::milliseconds limit, std::string what = "test")
        : m_thread([this, limit, what = std::move(what)] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  std::fprintf(stderr, "watchdog: %s still running after %lld ms\n", what.c_str(),
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          }) {}
    ~TestWatchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    TestWatchdog(const TestWatchdog&) = delete;
    TestWatchdog& operator=(const TestWatchdog&) = delete;

  private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;  // last: starts after the members it uses exist
};

}  // namespace fl::test
