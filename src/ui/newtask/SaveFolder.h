#pragma once

// The save folder of a new task, made before the task is created. The path is GBK with "/"
// as separator; the whole path names the folder, with or without a final "/".
// Thread: any.

#include <string>

namespace fl {

// Creates the missing folders of the path (profile/LocalFiles.h, ensureFolder). True when the
// folder is there afterwards, and also when its name is taken by something that is no folder
// (a file, a dangling link): the download reports that as a local-file failure, with its
// message. False when a folder cannot be created (no right, a file in the way of a parent)
// and for the empty path.
bool saveFolderReady(const std::string& gbkFolder);

}  // namespace fl
