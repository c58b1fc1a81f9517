#pragma once

// One-shot reads and writes of a single profile value, for files touched once in a while (the
// settings file). Same rules as ProfileFile; several values of one file are faster through a
// ProfileFile object, and give the very same bytes.

#include <string>

namespace fl {

// The value of key in section of the file at gbkPath; defaultValue when the file, the section
// or the key is missing. At most ProfileFile::kMaxValueBytes bytes come back.
std::string getPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& gbkPath);

// Sets key in section, creating the file when it is missing. Never creates a folder: false,
// creating nothing, when the file's folder does not exist; false, changing nothing, when the
// file exists but cannot be read or replaced.
bool writePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& gbkPath);

}  // namespace fl
