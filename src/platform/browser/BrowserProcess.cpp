#include "platform/browser/BrowserProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "profile/UniqueFd.h"

namespace fl {

namespace {

constexpr int kChildCommandFd = 3;
constexpr int kChildReplyFd = 4;

// Moves fd to a number above the child's fixed channel numbers, so that the dup2 calls of
// the spawn cannot overwrite one channel with the other.
UniqueFd raiseFd(UniqueFd fd) {
    if (fd.get() > kChildReplyFd) return fd;
    return UniqueFd(fcntl(fd.get(), F_DUPFD_CLOEXEC, kChildReplyFd + 1));
}

}  // namespace

BrowserProcess::~BrowserProcess() { kill(); }

bool BrowserProcess::spawn(const std::string& binary, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment,
                           const std::string& outputPath, std::string* error) {
    kill();
    int commandPair[2] = {-1, -1};
    int replyPair[2] = {-1, -1};
    const bool paired = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, commandPair) == 0 &&
                        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, replyPair) == 0;
    const int pairError = errno;
    UniqueFd command(commandPair[0]);
    UniqueFd reply(replyPair[0]);
    UniqueFd childCommand(commandPair[1]);
    UniqueFd childReply(replyPair[1]);
    if (!paired) {
        if (error) *error = std::strerror(pairError);
        return false;
    }
    childCommand = raiseFd(std::move(childCommand));
    childReply = raiseFd(std::move(childReply));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childCommand.get(), kChildCommandFd);
    posix_spawn_file_actions_adddup2(&actions, childReply.get(), kChildReplyFd);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attr, &noSignals);
    // Whatever this program ignores (SIGPIPE for instance) must not be ignored by the browser.
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    auto pointers = [](const std::vector<std::string>& texts) {
        std::vector<char*> list;
        for (const std::string& text : texts) list.push_back(const_cast<char*>(text.c_str()));
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(environment);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, binary.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (error) *error = std::strerror(rc);
        return false;
    }
    m_pid = pid;
    m_commandFd = std::move(command);
    m_replyFd = std::move(reply);
    fcntl(m_commandFd.get(), F_SETFL, fcntl(m_commandFd.get(), F_GETFL) | O_NONBLOCK);
    fcntl(m_replyFd.get(), F_SETFL, fcntl(m_replyFd.get(), F_GETFL) | O_NONBLOCK);
    return true;
}

void BrowserProcess::kill() {
    closeChannels();
    if (m_pid <= 0) return;
    // The group id is the child's pid, which stays reserved until the child is reaped below;
    // its renderers and zygotes are in the same group.
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

bool BrowserProcess::reapIfExited() {
    if (m_pid <= 0) return true;
    siginfo_t info{};
    // WNOWAIT keeps the exited child unreaped, so that its pid, and with it the group id,
    // cannot be reused before the group's remaining helpers are signalled.
    if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == 0)
        return false;
    kill();
    return true;
}

void BrowserProcess::closeChannels() {
    m_commandFd.reset();
    m_replyFd.reset();
}

}  // namespace fl
