/*
 * Builds task-list snapshots on the GUI thread and writes them on one writer thread. Snapshots
 * pass through m_pending under m_mutex. The writer takes the latest, writes resume files and then
 * the list without holding the lock, and counts writes. m_written and m_owned record the resume
 * files this run put on disk or took back, so only those are ever deleted.
 */
#include "tasks/TaskListKeeper.h"

#include <cstdio>

#include "profile/LocalFiles.h"

namespace fl {

// A throwaway snapshotter has no cached sections, so every section is made afresh.
TaskListSnapshot snapshotTaskList(const TaskList& list) { return TaskListSnapshotter().take(list); }

TaskListSnapshot TaskListSnapshotter::take(const TaskList& list) {
    TaskListSnapshot snapshot;
    const int n = list.length();
    // The cache follows the list length: a shrink drops the tail's cached sections, growth adds
    // empty ones that are built below.
    m_sections.resize(static_cast<size_t>(n));
    size_t length = 0;
    for (int i = 1; i <= n; ++i) {
        const DownloadTask& task = list.at(i);
        Section& section = m_sections[static_cast<size_t>(i - 1)];
        // Section bytes contain the position as the section name, so a cache entry is reused only
        // for the same index with equal fields.
        if (section.bytes.empty() || !section.fields.describes(task)) {
            section.fields = TaskSectionFields::of(task);
            section.bytes = taskSectionBytes(i, section.fields);
        }
        length += section.bytes.size();
        if (!task.resumeData.empty()) {
            snapshot.resumeFiles[task.objectId] = task.resumeData;
            snapshot.needed.insert(task.objectId);
        } else if (task.state == kStateDownloading) {
            snapshot.needed.insert(task.objectId);
        }
    }
    // With no tasks listBytes stays empty, and write turns that into deleting the list file.
    if (n > 0) {
        const std::string count = taskCountSectionBytes(n);
        snapshot.listBytes.reserve(length + count.size());
        for (const Section& section : m_sections) snapshot.listBytes += section.bytes;
        snapshot.listBytes += count;
    }
    return snapshot;
}

TaskListKeeper::TaskListKeeper(StorePaths paths, std::set<int32_t> takenResumeFiles, bool writable)
    : m_paths(std::move(paths)), m_writable(writable), m_owned(std::move(takenResumeFiles)) {
    // A read-only keeper starts no thread; submit and keep return at once.
    if (m_writable) m_thread = std::thread([this] { run(); });
}

TaskListKeeper::~TaskListKeeper() { stop(); }

void TaskListKeeper::submit(TaskListSnapshot snapshot) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_writable || m_stopping) return;
        m_pending = std::move(snapshot);
    }
    m_wake.notify_one();
}

void TaskListKeeper::keep(const TaskList& list) {
    {
        std::lock_guard lock(m_mutex);
        // A stopped keeper skips taking a snapshot it would only throw away.
        if (!m_writable || m_stopping) return;
    }
    submit(m_snapshotter.take(list));
}

void TaskListKeeper::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

int TaskListKeeper::writes() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

void TaskListKeeper::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The pending snapshot is checked before stopping, so a stop still writes the last
        // snapshot before the thread ends.
        m_wake.wait(lock, [this] { return m_pending || m_stopping; });
        if (!m_pending) return;  // stopping with nothing left to write
        TaskListSnapshot snapshot = std::move(*m_pending);
        m_pending.reset();
        // The lock is released during the disk writes so submit on the GUI thread never waits for
        // them.
        lock.unlock();
        write(snapshot);
        lock.lock();
        ++m_writes;
    }
}

void TaskListKeeper::write(const TaskListSnapshot& snapshot) {
    ensureFolder(m_paths.configDir);
    for (const auto& [id, bytes] : snapshot.resumeFiles) {
        auto known = m_written.find(id);
        if (known != m_written.end() && known->second == bytes) continue;
        if (!replaceFileAtomically(m_paths.resumeFile(id), bytes)) {
            // The list must not name bytes that are not on disk; the next snapshot tries again.
            std::fprintf(stderr, "fernlatch: cannot write the resume file of task %d\n", id);
            // The list is not written after a failure, and forgetting this id's bytes makes the
            // next snapshot rewrite them.
            m_written.erase(id);
            return;
        }
        m_written[id] = bytes;
        m_owned.insert(id);
    }
    // An empty list is no file, as the close leaves it.
    if (snapshot.listBytes.empty()) {
        deleteFile(m_paths.taskListFile());
    } else if (!replaceFileAtomically(m_paths.taskListFile(), snapshot.listBytes)) {
        std::fprintf(stderr, "fernlatch: cannot write the task list\n");
        // Nothing is removed after a failed list write, because the list still on disk may name
        // those resume files.
        return;
    }
    removeOwnedExcept(snapshot.needed);
}

void TaskListKeeper::removeOwnedExcept(const std::set<int32_t>& needed) {
    for (auto it = m_owned.begin(); it != m_owned.end();) {
        // With owned {3, 7} and needed {7}, the file of 3 is deleted and the file of 7 stays.
        if (needed.contains(*it)) {
            ++it;
            continue;
        }
        deleteFile(m_paths.resumeFile(*it));
        m_written.erase(*it);
        it = m_owned.erase(it);
    }
}

void TaskListKeeper::removeUnneededResumeFiles(const TaskList& list) {
    // Runs after stop, with the writer joined, so the GUI thread reads m_owned without the lock.
    if (!m_writable) return;
    std::set<int32_t> named;
    for (int i = 1; i <= list.length(); ++i) {
        if (!list.at(i).resumeData.empty()) named.insert(list.at(i).objectId);
    }
    removeOwnedExcept(named);
}

}  // namespace fl
