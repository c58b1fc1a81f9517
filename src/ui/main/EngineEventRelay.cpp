/*
 * Implements the handshake between engine threads and the GUI thread through one mutex and two
 * condition variables. An engine thread queues a Pending record, notifies m_queued, posts a drain
 * to the application object's event loop, and sleeps on m_applied until that record's done flag is
 * set. drain() and close() both funnel into apply(), which runs the applier and then marks the
 * record done under the lock. Any engine object the applier hands back is destroyed on the waiting
 * engine thread.
 */
#include "ui/main/EngineEventRelay.h"

#include <QCoreApplication>
#include <QThread>

#include "tasks/EngineParams.h"

namespace fl {

// make_shared gives the relay an owning shared_ptr, which weak_from_this() in onEngineEvent needs
// in order to observe it.
std::shared_ptr<EngineEventRelay> EngineEventRelay::create(DownloadEngine& engine, Applier apply) {
    return std::make_shared<EngineEventRelay>(engine, std::move(apply));
}

EngineEventRelay::EngineEventRelay(DownloadEngine& engine, Applier apply)
    : m_engine(engine), m_apply(std::move(apply)), m_guiThread(QThread::currentThread()) {}

bool EngineEventRelay::isHandled(int32_t event) {
    return event == SizeKnown || event == TaskEnded || event == WritingContinued ||
           event == ConnectionFailed;
}

bool EngineEventRelay::isClosed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void EngineEventRelay::releaseOnThisThread(EngineTaskPtr task) {
    if (!task) return;
    m_engine.destroyTask(*task);
    task.reset();
}

int32_t EngineEventRelay::fileNumber(int32_t identity) const {
    std::lock_guard lock(m_mutex);
    auto it = m_fileNumbers.find(identity);
    return it == m_fileNumbers.end() ? 0 : it->second;
}

void EngineEventRelay::forgetFileNumber(int32_t identity) {
    std::lock_guard lock(m_mutex);
    m_fileNumbers.erase(identity);
}

int32_t EngineEventRelay::onEngineEvent(const EngineEventRecord& record) {
    if (record.event == FileExists) {
        // The answer 0 makes the engine try the next numbered name; it asks again when that
        // one is taken too. Never the GUI thread's business while the connection waits.
        std::lock_guard lock(m_mutex);
        // Counted per identity: two FileExists events for identity 7 leave fileNumber(7) at 2.
        // After close the count stays put, yet the engine still gets 0.
        if (!m_closed) ++m_fileNumbers[record.identity];
        return 0;
    }
    if (!isHandled(record.event)) return 0;
    if (QThread::currentThread() == m_guiThread) {
        // On the GUI thread the event is applied directly; queueing it would deadlock, since the
        // wait below could only end through this same thread's event loop.
        if (isClosed()) return 0;
        EngineTaskPtr release;
        m_apply(record, release);
        releaseOnThisThread(std::move(release));
        return 0;
    }
    auto pending = std::make_shared<Pending>();
    pending->record = record;
    {
        std::lock_guard lock(m_mutex);
        // Checked under the lock close() takes, so a record is either queued before close swaps
        // the queue (and close then applies it) or refused.
        if (m_closed) return 0;
        m_queue.push_back(pending);
    }
    m_queued.notify_all();
    // The application object outlives every engine thread: the task list, and with it every
    // download, is released before it.
    std::weak_ptr<EngineEventRelay> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            if (auto self = weak.lock()) self->drain();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    // The predicate also covers spurious wakeups and notifications meant for other records, since
    // notify_all wakes every waiting engine thread.
    m_applied.wait(lock, [&] { return pending->done; });
    EngineTaskPtr release = std::move(pending->release);
    lock.unlock();
    releaseOnThisThread(std::move(release));
    return 0;
}

void EngineEventRelay::drain() {
    for (;;) {
        std::shared_ptr<Pending> pending;
        {
            std::lock_guard lock(m_mutex);
            // The lock is released before applying, so engine threads can keep queueing while the
            // applier runs; the loop picks those records up too.
            if (m_queue.empty()) return;
            pending = m_queue.front();
            m_queue.pop_front();
        }
        apply(*pending);
    }
}

void EngineEventRelay::apply(Pending& pending) {
    m_apply(pending.record, pending.release);
    {
        std::lock_guard lock(m_mutex);
        // Written under the mutex because the waiting engine thread reads it in its wait predicate
        // under that lock.
        pending.done = true;
    }
    m_applied.notify_all();
}

void EngineEventRelay::settle(const std::function<bool()>& awaited,
                              std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        drain();
        // With no condition, or once it turns false, settle returns after this drain.
        if (!awaited || !awaited()) return;
        std::unique_lock lock(m_mutex);
        // Sleeps until an engine thread queues something or the deadline passes; a timeout ends
        // settle even while awaited still holds.
        if (!m_queued.wait_until(lock, deadline, [this] { return !m_queue.empty(); })) return;
    }
}

void EngineEventRelay::close() {
    std::deque<std::shared_ptr<Pending>> waiting;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        // Swapped out under the lock so the applier runs without holding it; apply still sets
        // done, which releases each waiting engine thread.
        waiting.swap(m_queue);
    }
    for (const std::shared_ptr<Pending>& pending : waiting) apply(*pending);
}

}  // namespace fl
