/*
 * Each call loads and parses the whole file through ProfileFile. A read returns one value, and a
 * write changes one line and commits the whole file back.
 */
#include "profile/PrivateProfile.h"

#include "profile/ProfileFile.h"

namespace fl {

std::string getPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& gbkPath) {
    return ProfileFile::load(gbkPath).getString(section, key, defaultValue);
}

bool writePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& gbkPath) {
    ProfileFile file = ProfileFile::load(gbkPath);
    file.setString(section, key, value);
    // False without writing when load found the file present but unreadable.
    return file.commit();
}

}  // namespace fl
