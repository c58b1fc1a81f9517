#pragma once

// The one home of whole-file operations and folder making. Paths are GBK texts like every
// path of the program (converted to UTF-8 for the OS), or OsPath for a path that never was
// GBK text (a folder the environment names); each operation takes either, with one rule.
// None of them throws; each reports success so callers can decide whether a failure matters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/Text.h"

namespace fl {

// A path as the file system takes it: UTF-8 bytes. A GBK path becomes one with osPath().
struct OsPath {
    std::string bytes;
    const char* c_str() const { return bytes.c_str(); }
};

OsPath osPath(std::string_view gbkPath);

// True when something (file or folder) exists at path.
bool pathExists(const std::string& gbkPath);
bool pathExists(const OsPath& path);
bool isRegularFile(const std::string& gbkPath);
bool isDirectory(const std::string& gbkPath);
// The size of the regular file at path; nullopt when there is none.
std::optional<std::uint64_t> regularFileSize(const std::string& gbkPath);

// True when the name is taken by anything, a dangling symbolic link included. Slashes at the
// end are ignored.
bool nameTaken(const std::string& gbkPath);

// The one way folders are made: creates the folder and any missing parents, outermost first.
// True when the path is a folder afterwards (a link to one counts); false for the empty path,
// when a name on the way is taken by something else, or when a folder cannot be created.
// Doubled slashes name no new folder; a relative path starts at the current folder.
bool ensureFolder(const std::string& gbkPath);
bool ensureFolder(const OsPath& path);

// The bytes of a regular file; nullopt when it is missing, a folder, or cannot be read.
std::optional<Bytes> readWholeFile(const std::string& gbkPath);
std::optional<Bytes> readWholeFile(const OsPath& path);

// Creates or truncates the file and writes bytes. False when the folder is missing, the path
// is a folder, or the write fails (a partly written file may then remain).
bool writeWholeFile(const std::string& gbkPath, const Bytes& bytes);
bool writeWholeFile(const OsPath& path, const Bytes& bytes);

// Writes bytes to a temporary file beside path, flushes it to the disk and renames it over
// path, so after a crash path holds either the old or the new bytes, never a mixture. The
// mode of an existing file is kept; a new file gets newFileMode (less the umask). False,
// leaving path untouched and no temporary file behind, when the folder is missing or any
// step fails.
bool replaceFileAtomically(const std::string& gbkPath, const Bytes& bytes);
bool replaceFileAtomically(const OsPath& path, std::string_view bytes, unsigned newFileMode = 0666);

// Renames a file, replacing a file of the new name. True on success.
bool renameFile(const std::string& fromGbkPath, const std::string& toGbkPath);

// Renames a file without ever replacing one of the new name. False, changing nothing, when
// the new name exists or the move is not possible.
bool renameFileNoReplace(const std::string& fromGbkPath, const std::string& toGbkPath);

// Deletes a regular file (never a folder). True when it existed and is gone.
bool deleteFile(const std::string& gbkPath);
bool deleteFile(const OsPath& path);

}  // namespace fl
