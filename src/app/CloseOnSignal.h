#pragma once

// SIGTERM, SIGINT and SIGHUP (a session ending, Ctrl+C in a terminal) close the main window as
// the user would, so that the provider is removed and the task list is saved before the
// process ends. The signal handler only writes a byte to a pipe; the close runs on the GUI
// thread when the event loop reads it.

class QWidget;

namespace fl {

// Once per process, after the window exists.
void closeOnTerminationSignals(QWidget& window);

}  // namespace fl
