#pragma once

// GBK <-> UTF-8 at the program's boundaries (the windows and the file system). The core keeps
// GBK bytes everywhere else.

#include <string>
#include <string_view>

namespace fl {

std::string gbkToUtf8(std::string_view gbk);
std::string utf8ToGbk(std::string_view utf8);

}  // namespace fl
