// The desktop client and its updater as other programs find them: the client's single-instance
// lock, which the updater waits for before it replaces the client, and the caption of the
// updater's window endpoint, where the client hands over its commands.
#pragma once

#include <string_view>

namespace arv {

inline constexpr std::string_view ClientSingleInstanceName = "VANDRELOAX900RUNONCE";
// UTF-8; the endpoint is named by its GBK bytes.
inline constexpr std::string_view UpdaterTitle = "Tallyhive客户端升级";

}  // namespace arv
