#pragma once

// The video service whose page addresses the program accepts.

namespace fl {

// A page address belongs to the service when its host lies in this domain.
inline constexpr char kVideoServiceDomain[] = "lumenreel.test";

// The host that serves the service's video pages.
inline constexpr char kVideoServicePageHost[] = "v.lumenreel.test";

}  // namespace fl
