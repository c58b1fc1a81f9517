#pragma once

// The provider module's bytes, carried inside the executable (the build embeds the module
// file it has just linked, so the two never differ).

#include <span>

namespace fl {

std::span<const unsigned char> embeddedProviderModule();

}  // namespace fl
