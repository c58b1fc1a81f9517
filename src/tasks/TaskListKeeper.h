#pragma once

// Keeps the task-list file and the resume files on disk while the program runs, so that a
// crash, a kill or a power cut loses at most the last few seconds of the list.
//
// The GUI thread takes snapshots of the list (keep(), or snapshotTaskList) whenever a task is
// created, changes state, finishes, fails or is deleted, and every few seconds while bytes arrive,
// and hands them to submit(). One writer thread of the keeper writes the latest snapshot: first
// each resume file whose bytes changed (atomically), then the list file (atomically), then it
// removes the resume files that this run wrote or took back and that no task needs any more.
// A snapshot submitted while one is being written replaces any older one still waiting.
//
// Invariant: every resume file the list on disk names is on disk before the list, and a
// resume file is removed only after a list that no longer needs it is on disk.
//
// Threads: construct, submit, stop and removeUnneededResumeFiles on the GUI thread; the
// writer thread touches only the snapshots and the files, never TaskList.

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tasks/TaskList.h"
#include "tasks/TaskStore.h"

namespace fl {

struct TaskListSnapshot {
    std::string listBytes;  // empty for an empty list: then there is no list file
    // Per object id, the resume bytes the disk must hold (the last task naming an id wins, as
    // in saveTaskList).
    std::map<int32_t, Bytes> resumeFiles;
    // The object ids whose resume files a restart may still need: those above, and those of
    // tasks downloading now (their older resume bytes are a better start after a crash than
    // nothing).
    std::set<int32_t> needed;
};

TaskListSnapshot snapshotTaskList(const TaskList& list);

// Takes the snapshots of one list, again and again, on the GUI thread. A task whose position
// and written fields are those of the previous snapshot keeps the section bytes made then, so
// a snapshot of a long list in which a few tasks download costs little more than those few
// sections (the refresh takes one every few ticks). The list bytes are always taskListBytes.
class TaskListSnapshotter {
  public:
    TaskListSnapshot take(const TaskList& list);

  private:
    struct Section {
        TaskSectionFields fields;
        std::string bytes;  // empty until made
    };
    std::vector<Section> m_sections;  // by position - 1
};

class TaskListKeeper {
  public:
    // takenResumeFiles: the ids whose files the load took back; they belong to this run from
    // now on. With writable false (the list file on disk could not be read) nothing is ever
    // written or removed.
    TaskListKeeper(StorePaths paths, std::set<int32_t> takenResumeFiles, bool writable = true);
    // stop().
    ~TaskListKeeper();
    TaskListKeeper(const TaskListKeeper&) = delete;
    TaskListKeeper& operator=(const TaskListKeeper&) = delete;

    void submit(TaskListSnapshot snapshot);
    // submit() of the list's snapshot as it stands, taken by this keeper's snapshotter.
    void keep(const TaskList& list);
    // Writes what is waiting, then ends the writer thread; submit() does nothing afterwards.
    void stop();
    // After the close's saveTaskList (and after stop): removes the resume files this run wrote
    // or took back that no task of the saved list names. Files of other runs stay.
    void removeUnneededResumeFiles(const TaskList& list);

    // Snapshots written so far (tests).
    int writes() const;

  private:
    void run();
    void write(const TaskListSnapshot& snapshot);  // writer thread
    void removeOwnedExcept(const std::set<int32_t>& needed);

    const StorePaths m_paths;
    const bool m_writable;
    TaskListSnapshotter m_snapshotter;  // GUI thread
    // Writer thread while it runs; the GUI thread after stop().
    std::map<int32_t, Bytes> m_written;  // what each owned resume file holds
    std::set<int32_t> m_owned;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<TaskListSnapshot> m_pending;
    bool m_stopping = false;
    int m_writes = 0;
    std::thread m_thread;
};

}  // namespace fl
