#pragma once

// Who is at the other end of a loopback connection. The proxy relays only for the hidden
// browser: the connecting socket is looked up in /proc/net/tcp and /proc/net/tcp6 (same
// network namespace as this process) and its owner found among the allowed processes and
// their descendants by their open descriptors under /proc/<pid>/fd. Reading /proc is the
// only means; nothing is registered with the system.

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <set>
#include <vector>

namespace fl {

class PeerProcess {
  public:
    // True when the socket connected from peer to local (both as the accepting side sees
    // them) is held by one of roots or by a descendant of one.
    static bool isAllowed(const sockaddr_storage& peer, const sockaddr_storage& local,
                          const std::vector<pid_t>& roots);

    // The inode of the connecting side's socket, found by its own address (peer) and the
    // address it is connected to (local).
    static std::optional<unsigned long> connectingSocketInode(const sockaddr_storage& peer,
                                                              const sockaddr_storage& local);

    // roots together with every process whose chain of parents leads to one of them.
    static std::set<pid_t> withDescendants(const std::vector<pid_t>& roots);

    // True when the process has a descriptor open on the socket of that inode.
    static bool holdsSocket(pid_t pid, unsigned long inode);
};

}  // namespace fl
