#pragma once

// A file replaced all at once: the bytes go to a temporary file beside the target, which
// commit() flushes to the disk and renames over the target, then syncs the folder so that the
// rename itself survives a power cut. After a crash the target holds the old or the new bytes,
// never a mixture; an object destroyed without commit() leaves the
// target untouched and removes its temporary file.
//
// Thread: one object per thread.

#include <string>
#include <string_view>

#include "profile/LocalFiles.h"
#include "profile/UniqueFd.h"

namespace fl {

class AtomicFile {
  public:
    explicit AtomicFile(const std::string& gbkPath);
    // A new file gets newFileMode (less the umask); a replaced one keeps its mode.
    explicit AtomicFile(const OsPath& path, unsigned newFileMode = 0666);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // False once anything failed (no folder, the target is a folder, the disk is full).
    bool write(std::string_view bytes);
    // Keeps the mode of the file it replaces. False, leaving the target as it was, on failure.
    bool commit();

    // The temporary files that objects for path left beside it in a process that is gone (a
    // kill or a crash in the middle of a write): removed. Those of running processes, this
    // one included, stay. Returns how many were removed.
    static int removeLeftovers(const std::string& gbkPath);
    // The same for every file of the folder, in one look at it.
    static int removeLeftoversIn(const std::string& gbkFolder);

  private:
    bool flush();

    std::string m_path;  // UTF-8, for the OS
    std::string m_temp;
    std::string m_buffer;
    UniqueFd m_fd;
    bool m_failed = false;
    bool m_hadOld = false;
    unsigned m_oldMode = 0;
};

}  // namespace fl
