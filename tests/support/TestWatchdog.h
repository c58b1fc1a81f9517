#pragma once

// Ends the test process with a message when a test runs longer than its limit, so a hung
// socket or a deadlock fails the run at once instead of stalling CI. The message goes to
// stderr and the process exits with status 3, skipping destructors (they may be what hangs).
//
//   TEST(Engine, Something) { fl::test::TestWatchdog watchdog(std::chrono::seconds(20)); ... }
//
// A test main bounds its whole binary with the same watchdog: see TestMain.h.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace fl::test {

class TestWatchdog {
  public:
    explicit TestWatchdog(std::chrono::milliseconds limit, std::string what = "test")
        : TestWatchdog(limit, [what = std::move(what)] { return what; }) {}
    // describe names what is running when the limit strikes; it runs on the watchdog's thread.
    TestWatchdog(std::chrono::milliseconds limit, std::function<std::string()> describe)
        : m_thread([this, limit, describe = std::move(describe)] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  std::fprintf(stderr, "watchdog: %s still running after %lld ms\n",
                               describe().c_str(), static_cast<long long>(limit.count()));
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
