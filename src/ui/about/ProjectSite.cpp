/*
 * Builds every address from the fixed host with an http scheme. Only versionFileAddress consults
 * the function-local override string, which setUpdateServerForTesting replaces; an empty value
 * switches it back to the site.
 */
#include "ui/about/ProjectSite.h"

namespace fl {
namespace {

std::string& updateServerOverride() {
    static std::string base;
    return base;
}

std::string siteAddress() { return std::string("http://") + kProjectSiteHost; }

}  // namespace

std::string versionFileAddress() {
    const std::string& base = updateServerOverride();
    return (base.empty() ? siteAddress() : base) + "/tarnwick/wel.txt";
}

std::string projectPageAddress() { return siteAddress() + "/quillmoor"; }

std::string commentSectionAddress() { return projectPageAddress() + "#comment"; }

std::string authorHomePageAddress() { return siteAddress() + "/?pellow"; }

void setUpdateServerForTesting(std::string baseAddress) {
    updateServerOverride() = std::move(baseAddress);
}

}  // namespace fl
