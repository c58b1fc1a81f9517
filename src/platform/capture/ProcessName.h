#pragma once

#include <string>

namespace fl {

// The executable file name of this process (the last part of /proc/self/exe), the name the
// send reports give as the caller's process name. Empty when it cannot be read.
std::string ownProcessName();

}  // namespace fl
