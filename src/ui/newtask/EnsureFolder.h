#pragma once

// Makes sure every folder of a save path exists, creating the missing ones from the outermost
// inward. The path is GBK with "/" as separator; it is converted to UTF-8 for the file system.
// Thread: any.

#include <string_view>

namespace fl {

// True when every folder of the path exists or was created. The empty path is false and the
// root "/" is true. Every "/"-terminated prefix names a folder, and so does the whole path
// when it does not end in "/". Something that already exists under a name counts as there,
// whatever it is; a folder that cannot be created makes the result false at once.
bool ensureFolder(std::string_view gbkPath);

}  // namespace fl
