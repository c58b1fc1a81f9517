#pragma once

// Shared pieces of the engine tests: an event recorder, a temporary folder, file helpers and
// a fixture with a local server and an engine whose retries are quick.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/CurlDownloadEngine.h"
#include "support/HttpTestServer.h"
#include "support/TempFolder.h"
#include "support/TestWatchdog.h"

namespace fl::test {

struct RecordedEvent {
    int32_t event, connection, value3, value4, identity;
    std::thread::id thread;
};

// Records every event; FileExists is answered with fileExistsAnswer. hook runs on the engine
// thread for every event before it is recorded.
class EventRecorder {
  public:
    EngineEventCallback callback();
    bool waitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits until predicate holds for the recorded events (checked after each event).
    bool waitFor(const std::function<bool(const std::vector<RecordedEvent>&)>& predicate,
                 std::chrono::milliseconds limit = std::chrono::seconds(20));
    std::vector<RecordedEvent> events() const;
    int count(int32_t event) const;
    std::optional<RecordedEvent> last(int32_t event) const;
    void clear();

    std::atomic<int32_t> fileExistsAnswer{0};
    std::function<void(const RecordedEvent&)> hook;

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
};

// Collects the engine's status texts (EngineParams::messageCallback, called on connection
// threads).
class MessageRecorder {
  public:
    EngineMessageCallback callback() {
        return [this](const std::string& message) {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message);
        };
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

// Polls condition every few milliseconds until it holds or the limit passes.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// Deterministic bytes that differ at every offset of a small period, so a splice shows.
std::string patternBytes(size_t size, uint32_t seed = 1);
bool fileExists(const std::string& path);

class EngineTest : public ::testing::Test {
  protected:
    EngineTest();
    ~EngineTest() override;

    EngineParams params(const std::string& url, const std::string& file, int32_t connections = 1);
    // Starts a fresh download and waits for its end.
    bool runToEnd(const EngineParams& p);

    TempFolder m_dir;
    HttpTestServer m_server;
    EventRecorder m_recorder;  // before the engine: callbacks may run until it is destroyed
    CurlDownloadEngine m_engine;
    EngineTaskPtr m_task;
    TestWatchdog m_watchdog{std::chrono::seconds(40)};
};

}  // namespace fl::test
