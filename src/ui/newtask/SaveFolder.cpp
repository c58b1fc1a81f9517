/*
 * Reports ready when ensureFolder makes the folder or nameTaken finds the name taken.
 */
#include "ui/newtask/SaveFolder.h"

#include "profile/LocalFiles.h"

namespace fl {

bool saveFolderReady(const std::string& gbkFolder) {
    return ensureFolder(gbkFolder) || nameTaken(gbkFolder);
}

}  // namespace fl
