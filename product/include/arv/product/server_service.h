// The server service as the installer creates it and the controller, the uninstaller and the run
// command find it.
#pragma once

#include <string_view>

namespace arv {

inline constexpr std::string_view ServerServiceName = "OAServer";
inline constexpr std::string_view ServerServiceDisplayName = "DE Zazevu";

}  // namespace arv
