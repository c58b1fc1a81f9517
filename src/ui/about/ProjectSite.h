#pragma once

// Addresses on the project's web server: the version file, the project page with its comment
// section and the author's home page. Narrow texts (ASCII) as the core uses them.

#include <string>

namespace fl {

// The project's own site; every address below lies on it.
inline constexpr char kProjectSiteHost[] = "www.quillmoor-soft.test";

// The version text of this release, compared with the version file's content.
inline constexpr char kProgramVersion[] = "2.0";

std::string versionFileAddress();
std::string projectPageAddress();
std::string commentSectionAddress();
std::string authorHomePageAddress();

// Makes versionFileAddress() use baseAddress (scheme, host and port, e.g.
// "http://127.0.0.1:40123") in place of the project's site; an empty text restores the site.
// Thread: GUI thread.
void setUpdateServerForTesting(std::string baseAddress);

}  // namespace fl
