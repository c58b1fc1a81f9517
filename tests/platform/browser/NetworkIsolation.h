#pragma once

#include <string>

namespace fl::test {

// Moves this process into a network namespace of its own that has nothing but a working
// loopback interface, so that whatever it starts (a browser above all) can reach 127.0.0.1
// and nothing else. Call it first thing in main(), before any thread exists: the namespace
// is joined by the calling thread and inherited by the processes it starts later. Needs
// root (CAP_SYS_ADMIN); nesting inside `unshare -n` is fine. False with a reason otherwise.
bool isolateNetwork(std::string* error);

// The result of the isolateNetwork() call made by the test's main(): tests that start a
// browser assert it before they start one.
bool networkIsolated();
const std::string& networkIsolationError();
void recordNetworkIsolation(bool isolated, std::string error);

}  // namespace fl::test
