#pragma once

// Test-only hooks of the executable, active only when the environment variable
// FERNLATCH_TEST_LOG names a file. Process tests use it because they cannot click:
// - every message box is written to that file as
//   "messagebox\t<title>\t<text>\t<style>\t<button texts, joined by |>" and answered OK at
//   once instead of being shown;
// - the first instance notes "ready <handle>" once its window shows and
//   "ShowWindow <handle> <command> <state>" for each hand-over request it receives, and
//   "saved" once the task list has been saved at the end.
// Lines are UTF-8. Without the variable nothing of this is active.
// Thread: GUI thread.

#include <QString>

namespace fl {

void installTestHooks();
bool testLogActive();
void testLog(const QString& line);

}  // namespace fl
