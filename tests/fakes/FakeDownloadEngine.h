#pragma once

// A scriptable in-memory DownloadEngine for tests of the code above the engine. Nothing is
// transferred: each engine object is a FakeEngineTask whose answers the test sets, and every
// call is recorded in order so a test can check what the code under test asked for.
//
//     FakeDownloadEngine engine;
//     TaskList list(engine);
//     resizeTaskList(list, 1);
//     FakeEngineTask& t = engine.fakeOf(*list.at(1).engineTask);
//     t.active = true; t.identity = 7; t.doneLength = 500; t.speed = 1536;
//     t.stopResumeBytes = "bytes";                // what stopTask hands back
//     t.failure = {FailureKind::NotVideo, "网页"};  // what lastFailure answers
//     engine.fireEvent(t, fl::SizeKnown, 0, 1000, 0);   // through params.eventCallback
//     EXPECT_EQ(engine.countCalls(FakeCall::Stop), 0);
//
// The engine must outlive its engine objects (declare it before the TaskList). Calls from
// several threads are serialised by one mutex; fireEvent invokes the callback without holding
// it, so the callback may call back into the engine (destroyTask from inside an event).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tasks/DownloadEngine.h"
#include "tasks/EngineParams.h"
#include "text/Text.h"

namespace fl {

class FakeDownloadEngine;

// One engine object. The fields are the script; set them from the test.
class FakeEngineTask : public EngineTask {
  public:
    FakeEngineTask(FakeDownloadEngine& engine, int serial) : m_engine(engine), m_serial(serial) {}
    ~FakeEngineTask() override;
    FakeEngineTask(const FakeEngineTask&) = delete;
    FakeEngineTask& operator=(const FakeEngineTask&) = delete;

    // 1, 2, 3, ... in creation order; names the object in the call journal.
    int serial() const { return m_serial; }

    // True while a "transfer" runs. addTask/resumeTask set it when they succeed; stopTask and
    // destroyTask clear it. Idle objects answer 0 / -1 like the real engine.
    bool active = false;
    // What getObjectInfo answers while active. A successful add or resume gives the object the
    // engine's next identity (1001, 1002, ...) unless the test has already set one above 0.
    int32_t identity = -1;
    int32_t doneLength = 0;
    // Bytes "received" since the last getSpeed; getSpeed returns it and resets it to 0.
    int32_t speed = 0;
    // What lastFailure answers; a successful add or resume clears it, as the engine's does.
    EngineFailure failure;

    bool addSucceeds = true;
    // resumeTask also fails, as the real engine does, for empty bytes or while active.
    bool resumeSucceeds = true;
    // stopTask's answer; unset means "true when active".
    std::optional<bool> stopResult;
    // The resume bytes stopTask hands back when it answers true.
    Bytes stopResumeBytes = "fake-resume";

    // The params of the last successful addTask/resumeTask (their eventCallback is used by
    // FakeDownloadEngine::fireEvent).
    EngineParams params;

  private:
    FakeDownloadEngine& m_engine;
    int m_serial;
};

struct FakeCall {
    enum Kind { NetworkOptions, Create, Add, Resume, Stop, Destroy, Released };
    Kind kind = Create;
    int serial = 0;           // the engine object's serial; 0 for NetworkOptions
    EngineParams params;      // Add, Resume
    Bytes resumeData;         // Resume: the bytes given; Stop: the bytes handed back
    bool result = false;      // Add, Resume, Stop
    int32_t options[3] = {};  // NetworkOptions: receive buffer, retry wait, retry count
};

class FakeDownloadEngine : public DownloadEngine {
  public:
    FakeDownloadEngine() = default;
    FakeDownloadEngine(const FakeDownloadEngine&) = delete;
    FakeDownloadEngine& operator=(const FakeDownloadEngine&) = delete;

    // Runs on every new engine object before createTask returns it: a place to script objects
    // that the code under test creates itself (a restore, a new task).
    std::function<void(FakeEngineTask&)> onCreateTask;
    // Off: calls are not journalled (benchmarks of many thousand tasks); the answers are the same.
    bool recordCalls = true;

    void setNetworkOptions(int32_t receiveBufferSize, int32_t retryWaitMs,
                           int32_t retryCount) override;
    EngineTaskPtr createTask() override;
    bool addTask(EngineTask& task, const EngineParams& params) override;
    bool resumeTask(EngineTask& task, const EngineParams& params, const Bytes& resumeData) override;
    bool stopTask(EngineTask& task, Bytes& resumeData) override;
    void destroyTask(EngineTask& task) override;
    int32_t getDoneLength(EngineTask& task) override;
    int32_t getSpeed(EngineTask& task) override;
    int32_t getObjectInfo(EngineTask& task) override;
    EngineFailure lastFailure(EngineTask& task) override;

    // The fake behind an engine object this engine created.
    static FakeEngineTask& fakeOf(EngineTask& task) { return static_cast<FakeEngineTask&>(task); }

    // Calls task.params.eventCallback(event, connection, value3, value4, identity) on the
    // calling thread (a test may call it from a std::thread to play an engine thread).
    // identity defaults to the object's identity. Returns the callback's answer, or nullopt
    // when the object has no callback.
    std::optional<int32_t> fireEvent(FakeEngineTask& task, int32_t event, int32_t connection = 0,
                                     int32_t value3 = 0, int32_t value4 = 0,
                                     std::optional<int32_t> identity = std::nullopt);

    // Engine objects not yet released, in creation order.
    std::vector<FakeEngineTask*> liveTasks() const;
    // The live object with that serial, or nullptr.
    FakeEngineTask* taskBySerial(int serial) const;

    std::vector<FakeCall> calls() const;
    std::vector<FakeCall> callsOf(FakeCall::Kind kind) const;
    int countCalls(FakeCall::Kind kind) const;
    void clearCalls();

  private:
    friend class FakeEngineTask;
    void released(FakeEngineTask& task);
    void record(FakeCall call);

    mutable std::recursive_mutex m_mutex;
    std::deque<FakeCall> m_calls;           // a deque: appending never moves old calls
    std::map<int, FakeEngineTask*> m_live;  // by serial, that is in creation order
    int m_nextSerial = 1;
    int32_t m_nextIdentity = 1001;
};

// Definitions inline: the fakes are a header-only library.

inline FakeEngineTask::~FakeEngineTask() { m_engine.released(*this); }

inline void FakeDownloadEngine::record(FakeCall call) {
    std::lock_guard lock(m_mutex);
    if (recordCalls) m_calls.push_back(std::move(call));
}

inline void FakeDownloadEngine::released(FakeEngineTask& task) {
    std::lock_guard lock(m_mutex);
    m_live.erase(task.serial());
    FakeCall call;
    call.kind = FakeCall::Released;
    call.serial = task.serial();
    if (recordCalls) m_calls.push_back(std::move(call));
}

inline void FakeDownloadEngine::setNetworkOptions(int32_t receiveBufferSize, int32_t retryWaitMs,
                                                  int32_t retryCount) {
    FakeCall call;
    call.kind = FakeCall::NetworkOptions;
    call.options[0] = receiveBufferSize;
    call.options[1] = retryWaitMs;
    call.options[2] = retryCount;
    record(std::move(call));
}

inline EngineTaskPtr FakeDownloadEngine::createTask() {
    std::unique_ptr<FakeEngineTask> task;
    {
        std::lock_guard lock(m_mutex);
        task = std::make_unique<FakeEngineTask>(*this, m_nextSerial++);
        m_live.emplace(task->serial(), task.get());
        if (recordCalls) {
            FakeCall call;
            call.kind = FakeCall::Create;
            call.serial = task->serial();
            m_calls.push_back(std::move(call));
        }
    }
    if (onCreateTask) onCreateTask(*task);
    return task;
}

inline bool FakeDownloadEngine::addTask(EngineTask& task, const EngineParams& params) {
    std::lock_guard lock(m_mutex);
    FakeEngineTask& fake = fakeOf(task);
    bool ok = fake.addSucceeds;
    if (ok) {
        fake.active = true;
        fake.params = params;
        fake.failure = EngineFailure{};
        if (fake.identity <= 0) fake.identity = m_nextIdentity++;
    }
    FakeCall call;
    call.kind = FakeCall::Add;
    call.serial = fake.serial();
    call.params = params;
    call.result = ok;
    if (recordCalls) m_calls.push_back(std::move(call));
    return ok;
}

inline bool FakeDownloadEngine::resumeTask(EngineTask& task, const EngineParams& params,
                                           const Bytes& resumeData) {
    std::lock_guard lock(m_mutex);
    FakeEngineTask& fake = fakeOf(task);
    bool ok = fake.resumeSucceeds && !resumeData.empty() && !fake.active;
    if (ok) {
        fake.active = true;
        fake.params = params;
        fake.failure = EngineFailure{};
        if (fake.identity <= 0) fake.identity = m_nextIdentity++;
    }
    FakeCall call;
    call.kind = FakeCall::Resume;
    call.serial = fake.serial();
    call.params = params;
    call.resumeData = resumeData;
    call.result = ok;
    if (recordCalls) m_calls.push_back(std::move(call));
    return ok;
}

inline bool FakeDownloadEngine::stopTask(EngineTask& task, Bytes& resumeData) {
    std::lock_guard lock(m_mutex);
    FakeEngineTask& fake = fakeOf(task);
    bool ok = fake.stopResult.value_or(fake.active);
    // A refused stop leaves the object as it was, as the engine's does for a transfer that is
    // already delivering its end.
    if (ok) {
        resumeData = fake.stopResumeBytes;
        fake.active = false;
    }
    FakeCall call;
    call.kind = FakeCall::Stop;
    call.serial = fake.serial();
    call.resumeData = ok ? fake.stopResumeBytes : Bytes();
    call.result = ok;
    if (recordCalls) m_calls.push_back(std::move(call));
    return ok;
}

inline void FakeDownloadEngine::destroyTask(EngineTask& task) {
    std::lock_guard lock(m_mutex);
    FakeEngineTask& fake = fakeOf(task);
    fake.active = false;
    FakeCall call;
    call.kind = FakeCall::Destroy;
    call.serial = fake.serial();
    if (recordCalls) m_calls.push_back(std::move(call));
}

inline int32_t FakeDownloadEngine::getDoneLength(EngineTask& task) {
    std::lock_guard lock(m_mutex);
    FakeEngineTask& fake = fakeOf(task);
    return fake.active ? fake.doneLength : 0;
}

inline int32_t FakeDownloadEngine::getSpeed(EngineTask& task) {
    std::lock_guard lock(m_mutex);
    FakeEngineTask& fake = fakeOf(task);
    if (!fake.active) return 0;
    int32_t speed = fake.speed;
    fake.speed = 0;
    return speed;
}

inline int32_t FakeDownloadEngine::getObjectInfo(EngineTask& task) {
    std::lock_guard lock(m_mutex);
    FakeEngineTask& fake = fakeOf(task);
    return fake.active ? fake.identity : -1;
}

inline EngineFailure FakeDownloadEngine::lastFailure(EngineTask& task) {
    std::lock_guard lock(m_mutex);
    return fakeOf(task).failure;
}

inline std::optional<int32_t> FakeDownloadEngine::fireEvent(FakeEngineTask& task, int32_t event,
                                                            int32_t connection, int32_t value3,
                                                            int32_t value4,
                                                            std::optional<int32_t> identity) {
    EngineEventCallback callback;
    int32_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        callback = task.params.eventCallback;
        id = identity.value_or(task.identity);
    }
    if (!callback) return std::nullopt;
    return callback(event, connection, value3, value4, id);
}

inline std::vector<FakeEngineTask*> FakeDownloadEngine::liveTasks() const {
    std::lock_guard lock(m_mutex);
    std::vector<FakeEngineTask*> out;
    out.reserve(m_live.size());
    for (const auto& [serial, task] : m_live) out.push_back(task);
    return out;
}

inline FakeEngineTask* FakeDownloadEngine::taskBySerial(int serial) const {
    std::lock_guard lock(m_mutex);
    auto it = m_live.find(serial);
    return it == m_live.end() ? nullptr : it->second;
}

inline std::vector<FakeCall> FakeDownloadEngine::calls() const {
    std::lock_guard lock(m_mutex);
    return std::vector<FakeCall>(m_calls.begin(), m_calls.end());
}

inline std::vector<FakeCall> FakeDownloadEngine::callsOf(FakeCall::Kind kind) const {
    std::lock_guard lock(m_mutex);
    std::vector<FakeCall> out;
    for (const FakeCall& call : m_calls) {
        if (call.kind == kind) out.push_back(call);
    }
    return out;
}

inline int FakeDownloadEngine::countCalls(FakeCall::Kind kind) const {
    return static_cast<int>(callsOf(kind).size());
}

inline void FakeDownloadEngine::clearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

}  // namespace fl
