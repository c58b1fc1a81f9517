/*
 * EventRecorder stores each engine event under a mutex and wakes any thread waiting on a condition
 * over the list. The fixture builds an engine with short retry limits and one task, and params()
 * ties each download's callback to the recorder. runToEnd adds the task and blocks until a
 * TaskEnded event arrives.
 */
#include "EngineTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fl::test {

// The lambda captures this, so the recorder must outlive every task that calls it. The hook runs
// before the event is stored and without the lock held. Only FileExists gets a non-zero answer.
EngineEventCallback EventRecorder::callback() {
    return [this](int32_t event, int32_t connection, int32_t value3, int32_t value4,
                  int32_t identity) {
        RecordedEvent recorded{event,  connection, value3,
                               value4, identity,   std::this_thread::get_id()};
        if (hook) hook(recorded);
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(recorded);
        }
        m_changed.notify_all();
        return event == FileExists ? fileExistsAnswer.load() : 0;
    };
}

bool EventRecorder::waitFor(const std::function<bool(const std::vector<RecordedEvent>&)>& predicate,
                            std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // The predicate is checked under the lock before the first wait, so events recorded earlier
    // count at once. The result is false once the limit passes.
    return m_changed.wait_for(lock, limit, [&] { return predicate(m_events); });
}

bool EventRecorder::waitForEnd(std::chrono::milliseconds limit) {
    return waitFor(
        [](const std::vector<RecordedEvent>& events) {
            for (const auto& e : events) {
                if (e.event == TaskEnded) return true;
            }
            return false;
        },
        limit);
}

// Returns a copy, so callers can go through it without holding the lock.
std::vector<RecordedEvent> EventRecorder::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

int EventRecorder::count(int32_t event) const {
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto& e : m_events) n += e.event == event;
    return n;
}

std::optional<RecordedEvent> EventRecorder::last(int32_t event) const {
    std::lock_guard lock(m_mutex);
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        if (it->event == event) return *it;
    }
    return std::nullopt;
}

void EventRecorder::clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 2 ms. It returns false only after the condition fails once more past the
    // deadline.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string patternBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // The same size and seed always give the same bytes. For seed 0, x starts at 12345 and then
    // takes one linear congruential step per byte.
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Only the top 8 bits are kept, because the low bits of this generator repeat quickly.
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

EngineTest::EngineTest() : m_engine(m_dir.file("identity")) {
    // Quick retries so that fault tests end in milliseconds, not after 999 x 5 s.
    m_engine.setNetworkOptions(20480, 20, 3);
    m_task = m_engine.createTask();
}

// The task is released in the destructor body, before the engine member it came from is destroyed.
EngineTest::~EngineTest() { m_task.reset(); }

EngineParams EngineTest::params(const std::string& url, const std::string& file,
                                int32_t connections) {
    EngineParams p;
    p.mode = kModeDownload;
    p.sourceUrl = url;
    p.localFile = file;
    p.connectionCount = connections;
    p.connectTimeoutMs = 5000;
    p.receiveTimeoutMs = 5000;
    p.eventCallback = m_recorder.callback();
    return p;
}

bool EngineTest::runToEnd(const EngineParams& p) {
    // If addTask refuses the task, nothing is waited for and the result is false.
    if (!m_engine.addTask(*m_task, p)) return false;
    return m_recorder.waitForEnd();
}

}  // namespace fl::test
