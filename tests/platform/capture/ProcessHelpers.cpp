/*
 * Starts child processes for the access tests using posix_spawnp, which searches PATH. runProcess
 * collects the child's standard output through a pipe until end of file and then reaps the child.
 * startSleeper and stopProcess start a long-running child and end it by its id.
 */
#include "ProcessHelpers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace fl::test {

namespace {

// The argv strings must outlive the call, because args points into them. When stdoutFd is -1, the
// child keeps the parent's standard output.
pid_t spawn(const std::vector<std::string>& argv, int stdoutFd) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    pid_t pid = -1;
    // pid is reset to -1 on failure, so callers can test pid > 0 whatever posix_spawnp left in it.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv) {
    ProcessResult result;
    int out[2];
    // O_CLOEXEC keeps both ends of the pipe out of the spawned program; the child's only copy of
    // the write end is its dup2'd descriptor 1. If pipe2 fails, exitCode stays -1.
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    pid_t pid = spawn(argv, out[1]);
    ::close(out[1]);
    char chunk[4096];
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        result.output.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    // exitCode is only set for a normal exit. A child killed by a signal leaves it at -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

pid_t startSleeper() { return spawn({"sleep", "60"}, -1); }

void stopProcess(pid_t pid) {
    if (pid <= 0) return;
    // After SIGTERM, waitpid reaps the child so that it does not linger as a zombie.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

bool programExists(const std::string& name) {
    // The shell's "command -v" exits 0 only when it finds the name.
    return runProcess({"sh", "-c", "command -v " + name + " >/dev/null"}).exitCode == 0;
}

}  // namespace fl::test
