/*
 * Decides whether a loopback connection accepted by the proxy comes from an allowed process tree,
 * reading only /proc. The connecting socket's inode is found by matching its address pair in the
 * kernel's TCP tables. The tree is built from each process's parent id in /proc/<pid>/stat. Each
 * process in it is then checked for a descriptor whose link reads socket:[inode]. The accepting
 * side's peer address is the connecting socket's own local address, so the two are swapped when
 * matching.
 */
#include "platform/capture/PeerProcess.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fl {

namespace {

// An address as the kernel prints it in /proc/net/tcp6: four 32-bit words in the machine's
// order of the network-order bytes; IPv4 addresses are kept in their v4-mapped form so that a
// dual-stack client socket listed in tcp6 compares equal.
struct Endpoint {
    std::uint32_t words[4] = {0, 0, 0, 0};
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};

std::optional<Endpoint> fromSockaddr(const sockaddr_storage& ss) {
    Endpoint e;
    if (ss.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(ss);
        // Words 0 and 1 stay zero and word 2 holds the v4-mapped marker in network byte order, the
        // same words a tcp6 line shows for such a socket.
        e.words[2] = htonl(0xFFFF);
        e.words[3] = in.sin_addr.s_addr;
        e.port = ntohs(in.sin_port);
        return e;
    }
    if (ss.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(ss);
        std::memcpy(e.words, &in6.sin6_addr, sizeof e.words);
        e.port = ntohs(in6.sin6_port);
        return e;
    }
    return std::nullopt;
}

// Takes exactly eight hex digits of either case, most significant first. "0100007F" gives
// 0x0100007F, which on a little-endian machine is the stored s_addr of 127.0.0.1.
bool parseHex32(std::string_view text, std::uint32_t& out) {
    if (text.size() != 8) return false;
    out = 0;
    for (char c : text) {
        int v = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                         : -1;
        if (v < 0) return false;
        out = out << 4 | static_cast<std::uint32_t>(v);
    }
    return true;
}

// "0100007F:1F90" (tcp) or 32 hex digits ":1F90" (tcp6).
std::optional<Endpoint> parseProcEndpoint(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view addr = text.substr(0, colon);
    std::string_view port = text.substr(colon + 1);
    Endpoint e;
    // Eight digits come from a tcp line and get the same v4-mapped prefix as fromSockaddr;
    // thirty-two come from a tcp6 line, split into four words.
    if (addr.size() == 8) {
        e.words[2] = htonl(0xFFFF);
        if (!parseHex32(addr, e.words[3])) return std::nullopt;
    } else if (addr.size() == 32) {
        for (int i = 0; i < 4; ++i)
            if (!parseHex32(addr.substr(static_cast<std::size_t>(i) * 8, 8), e.words[i]))
                return std::nullopt;
    } else {
        return std::nullopt;
    }
    char* end = nullptr;
    std::string portText(port);
    // The port is printed in hex, so "1F90" gives 8080; empty text, trailing characters or a value
    // over 65535 reject the line.
    unsigned long p = std::strtoul(portText.c_str(), &end, 16);
    if (portText.empty() || *end != '\0' || p > 0xFFFF) return std::nullopt;
    e.port = static_cast<std::uint16_t>(p);
    return e;
}

std::optional<unsigned long> findInode(const char* table, const Endpoint& own,
                                       const Endpoint& remote) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, rem, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> rem >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        auto l = parseProcEndpoint(local);
        auto r = parseProcEndpoint(rem);
        // own is matched against the table's local column and remote against its rem column, as
        // seen from the connecting socket.
        if (!l || !r || !(*l == own) || !(*r == remote)) continue;
        unsigned long value = std::strtoul(inode.c_str(), nullptr, 10);
        if (value != 0) return value;  // 0: a socket no longer held by anyone
    }
    return std::nullopt;
}

std::optional<pid_t> parentOf(const std::string& pidText) {
    std::ifstream in("/proc/" + pidText + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The command name in parentheses may hold blanks and parentheses itself.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    // After the closing parenthesis come the state letter and then the parent id.
    if (!(rest >> state >> parent)) return std::nullopt;
    return static_cast<pid_t>(parent);
}

bool isNumber(const char* s) {
    if (*s == '\0') return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

}  // namespace

std::optional<unsigned long> PeerProcess::connectingSocketInode(const sockaddr_storage& peer,
                                                                const sockaddr_storage& local) {
    auto own = fromSockaddr(peer);
    auto remote = fromSockaddr(local);
    if (!own || !remote) return std::nullopt;
    // An IPv4 peer may be a plain socket listed in tcp or a dual-stack one listed in tcp6 in
    // v4-mapped form, so tcp6 is tried whenever tcp has no match.
    if (peer.ss_family == AF_INET)
        if (auto inode = findInode("/proc/net/tcp", *own, *remote)) return inode;
    return findInode("/proc/net/tcp6", *own, *remote);
}

std::set<pid_t> PeerProcess::withDescendants(const std::vector<pid_t>& roots) {
    std::set<pid_t> result(roots.begin(), roots.end());
    // Parent links for every process are gathered once, then walked depth-first from the roots.
    // insert's result keeps a pid from being queued twice.
    std::multimap<pid_t, pid_t> children;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            if (!isNumber(entry->d_name)) continue;
            if (auto parent = parentOf(entry->d_name))
                children.emplace(*parent, static_cast<pid_t>(std::atol(entry->d_name)));
        }
        closedir(dir);
    }
    std::vector<pid_t> pending(result.begin(), result.end());
    while (!pending.empty()) {
        pid_t pid = pending.back();
        pending.pop_back();
        auto [first, last] = children.equal_range(pid);
        for (auto it = first; it != last; ++it)
            if (result.insert(it->second).second) pending.push_back(it->second);
    }
    return result;
}

bool PeerProcess::holdsSocket(pid_t pid, unsigned long inode) {
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::string wanted = "socket:[" + std::to_string(inode) + "]";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    char target[64];
    while (!found) {
        dirent* entry = readdir(dir);
        if (!entry) break;
        if (!isNumber(entry->d_name)) continue;
        // readlinkat writes no terminating NUL, so only the n bytes read are compared. A longer
        // link is cut at 64 bytes, which still cannot equal the much shorter socket name.
        ssize_t n = readlinkat(dirfd(dir), entry->d_name, target, sizeof target);
        found = n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == wanted;
    }
    closedir(dir);
    return found;
}

bool PeerProcess::isAllowed(const sockaddr_storage& peer, const sockaddr_storage& local,
                            const std::vector<pid_t>& roots) {
    // An empty list refuses every connection before any /proc reading.
    if (roots.empty()) return false;
    auto inode = connectingSocketInode(peer, local);
    if (!inode) return false;
    for (pid_t pid : withDescendants(roots))
        if (holdsSocket(pid, *inode)) return true;
    return false;
}

}  // namespace fl
