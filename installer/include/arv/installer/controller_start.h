// How an installation's controller (Wardbell) is started now and at logon.
//
// A user's own installation (the installer run as that user, its system root in a folder of
// theirs): the controller runs as that user, as everything else of the installation does.
//
// A machine-wide installation (the installer run as root through sudo or pkexec): the service
// database, the runtime folder with the endpoints, the tree with its data and system.ini all
// belong to root, and the service must run as root whoever starts it. So the controller runs as
// root too, shown in the desktop user's session: the installer starts it as root with the
// session's display (DISPLAY, and XAUTHORITY or the user's own ~/.Xauthority) and the desktop
// user named in SUDO_UID, so that what it opens for the user (the browser) runs as that user. At
// logon the user's autostart entry starts it through pkexec, which a polkit action of the
// installation lets run this one program as root with the display kept, after the
// administrator's password (kept for the session).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arv/platform/core/desktop_user.h"

namespace arv {

inline constexpr std::string_view ControllerPolkitAction = "org.arvona.wardbell";
// The menu's other programs of a machine-wide installation, run through pkexec by another desktop
// user: the organisation editor and the uninstaller, in one policy file of their own.
inline constexpr std::string_view EditorPolkitAction = "org.arvona.seedfill";
inline constexpr std::string_view UninstallerPolkitAction = "org.arvona.arvuninstall";
inline constexpr std::string_view MenuProgramsPolicyName = "org.arvona.programs.policy";

// The folder of polkit's actions, where the installation puts its action for the controller.
std::filesystem::path PolkitActionsFolder();
// A folder given for them (tests give their own), else the system's.
inline std::filesystem::path PolkitActionsFolderOr(const std::filesystem::path& given) {
  return given.empty() ? PolkitActionsFolder() : given;
}
std::filesystem::path ControllerPolicyFile(const std::filesystem::path& actionsFolder = PolkitActionsFolder());

// Whether this run installs machine-wide: we run as root.
bool MachineWideInstall();

// The environment of the controller started as root in the desktop user's session (NAME=value):
// our display variables (XAUTHORITY from the user's home when we have none), SUDO_UID naming the
// user, the system root, a plain PATH and root's HOME; nothing of the user's session bus.
std::vector<std::string> RootSessionEnvironment(const TDesktopUser& user, const std::filesystem::path& systemRoot);

// The polkit action that lets the controller run as root at logon.
std::string ControllerPolicyText(const std::filesystem::path& program);
// The actions that let the editor and the uninstaller run as root from the desktop user's menu.
std::string MenuProgramsPolicyText(const std::filesystem::path& editor, const std::filesystem::path& uninstaller);

// Starts the controller now: machine-wide as root in the desktop user's session, else as the
// desktop user. The pid, or -1 with *error.
pid_t StartController(const std::filesystem::path& program, const std::filesystem::path& systemRoot,
                      std::string* error = nullptr);

// Its start at logon: the desktop user's autostart entry, machine-wide through pkexec with the
// polkit action put into actionsFolder.
bool RegisterController(const std::filesystem::path& program, std::string* error = nullptr,
                        const std::filesystem::path& actionsFolder = PolkitActionsFolder());
// Both taken away again (a missing one is no failure).
bool UnregisterController(std::string* error = nullptr,
                          const std::filesystem::path& actionsFolder = PolkitActionsFolder());

// Machine-wide: the menu programs' actions put into actionsFolder (a user's installation needs none),
// and taken away again.
bool RegisterMenuPrograms(const std::filesystem::path& editor, const std::filesystem::path& uninstaller,
                          std::string* error = nullptr,
                          const std::filesystem::path& actionsFolder = PolkitActionsFolder());
bool UnregisterMenuPrograms(std::string* error = nullptr,
                            const std::filesystem::path& actionsFolder = PolkitActionsFolder());

}  // namespace arv
