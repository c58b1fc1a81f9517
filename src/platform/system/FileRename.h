#pragma once

// Renaming a finished download to its final name without ever replacing a file that is there
// already: the data then stays under the old name.
// Thread: any.

#include <string>

namespace fl {

// Moves fromPath to toPath (both UTF-8 paths). False, changing nothing, when toPath exists or
// the move is not possible.
bool renameNoReplace(const std::string& fromPath, const std::string& toPath);

}  // namespace fl
