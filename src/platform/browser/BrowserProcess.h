#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "profile/UniqueFd.h"

namespace fl {

// A child process with two extra channels: its fd 3 receives our commands and its fd 4
// carries its replies, as --remote-debugging-pipe expects. The channels are socket pairs
// rather than pipes so that writing to a dead browser fails with EPIPE instead of raising
// SIGPIPE in the whole program. The child leads a process group of its own, so that one
// signal ends it with every helper process it started.
class BrowserProcess {
  public:
    BrowserProcess() = default;
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;
    ~BrowserProcess();

    // args[0] is the program's name as the child sees it; environment is its whole
    // environment ("NAME=value"). The child's standard output and error go to outputPath
    // (truncated). False with a reason when the program cannot be started at all.
    bool spawn(const std::string& binary, const std::vector<std::string>& args,
               const std::vector<std::string>& environment, const std::string& outputPath,
               std::string* error);

    // Ends the whole process group, reaps the child and closes both channels. Safe to call
    // at any time, also when nothing runs.
    void kill();

    // Reaps the child if it has exited, without waiting. True when it is gone.
    bool reapIfExited();

    pid_t pid() const { return m_pid; }
    bool isRunning() const { return m_pid > 0; }
    int commandFd() const { return m_commandFd.get(); }
    int replyFd() const { return m_replyFd.get(); }

  private:
    void closeChannels();

    pid_t m_pid = -1;
    UniqueFd m_commandFd;
    UniqueFd m_replyFd;
};

}  // namespace fl
