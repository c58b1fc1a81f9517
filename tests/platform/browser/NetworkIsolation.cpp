/*
 * Moves the process into a new network namespace and brings its loopback interface up; main()
 * records the outcome once, and tests read it through the two accessors.
 */
#include "NetworkIsolation.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fl::test {

namespace {

bool g_isolated = false;
std::string g_error = "isolateNetwork() was not called";

}  // namespace

bool isolateNetwork(std::string* error) {
    // If a later step fails, the process already sits in the new namespace with loopback still
    // down.
    if (unshare(CLONE_NEWNET) != 0) {
        if (error) *error = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        return false;
    }
    // A new namespace has its loopback interface down.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // Flags are read first and written back with UP and RUNNING added, so the interface keeps its
    // other flags.
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // The message is built before close(), which could otherwise change errno.
    if (!ok && error) *error = std::string("bringing lo up: ") + std::strerror(errno);
    close(fd);
    return ok;
}

bool networkIsolated() { return g_isolated; }

const std::string& networkIsolationError() { return g_error; }

void recordNetworkIsolation(bool isolated, std::string error) {
    g_isolated = isolated;
    g_error = std::move(error);
}

}  // namespace fl::test
