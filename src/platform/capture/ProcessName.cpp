#include "platform/capture/ProcessName.h"

#include <unistd.h>

#include <string_view>

namespace fl {

std::string ownProcessName() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0) return {};
    std::string_view text(path, static_cast<std::size_t>(n));
    // An executable replaced on disk while running reads back with this mark.
    constexpr std::string_view kDeleted = " (deleted)";
    if (text.ends_with(kDeleted)) text.remove_suffix(kDeleted.size());
    std::size_t slash = text.rfind('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

}  // namespace fl
