// The server controller as other programs find it: the caption of its endpoint (the installer and
// the uninstaller post their quit there) and the autostart entry that starts it at logon.
#pragma once

#include <string_view>

namespace arv {

// UTF-8; the endpoint is named by its GBK bytes.
inline constexpr std::string_view ControllerTitle = "DE Zazevu服务控制器";
// The file name of its autostart entry, in place of the Run value of that title.
inline constexpr std::string_view ControllerAutostartId = "wardbell";
// What the autostart entry runs the controller of a machine-wide installation through: it runs as
// root in the desktop user's session.
inline constexpr std::string_view PkexecProgram = "/usr/bin/pkexec";

}  // namespace arv
