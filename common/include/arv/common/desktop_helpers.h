// The installer's and the uninstaller's desktop helpers: the menu group with its shortcuts
// (desktop entries in place of shell links), the values that start a program at logon (autostart
// entries in place of Run values), and the end of a running program by its window caption.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arv/platform/core/desktop_user.h"
#include "arv/platform/desktop/desktop_entry.h"
#include "arv/platform/desktop/window_endpoint.h"

namespace arv {

// The fixed sub-folder of the Start menu that holds the groups (UTF-8).
inline constexpr std::string_view ProgramsFolderName = "程序";

// <Start-menu folder>/程序/<group>; nullopt for a group that is not one plain folder name (empty,
// "." or "..", holding "/" or "\", control characters, or no GBK text), so that no group can name
// the applications folder itself or anything outside it. group is GBK.
std::optional<std::filesystem::path> ProgramGroupFolder(std::string_view group);
// The same in the desktop user's own menu when we run as root for another user (sudo, pkexec).
std::optional<std::filesystem::path> ProgramGroupFolderOf(const TDesktopUser& user, std::string_view group);

// The menu entries' names (UTF-8), which are their descriptions too.
inline constexpr std::string_view EditorShortcutName = "初始数据录入";
inline constexpr std::string_view ControllerShortcutName = "服务控制器";
inline constexpr std::string_view UninstallerShortcutName = "卸载";

// The entries of the organisation editor, the controller and the uninstaller (copyPath/lumOA and
// windowsFolder). For another desktop user the programs of a machine-wide installation need root:
// each entry runs its program through pkexec, which the installation's polkit actions allow.
std::vector<TApplicationEntry> ProgramShortcutEntries(const std::filesystem::path& copyPath,
                                                      const std::filesystem::path& windowsFolder,
                                                      const TDesktopUser& user);

// folder/<linkName>.desktop running target with arguments in the target's folder; the folder must
// exist. linkName and description are UTF-8.
bool CreateShortcut(const std::filesystem::path& folder, std::string_view linkName,
                    const std::filesystem::path& target, const std::vector<std::string>& arguments,
                    std::string_view description, std::string* error = nullptr);
// The group folder of the desktop user's menu with its missing parents, then ProgramShortcutEntries,
// made with the desktop user's rights.
bool CreateProgramShortcuts(std::string_view group, const std::filesystem::path& copyPath,
                            const std::filesystem::path& windowsFolder, std::string* error = nullptr);
// Deletes the desktop user's group folder with everything in it; a refused group name deletes nothing.
bool RemoveProgramShortcuts(std::string_view group, std::string* error = nullptr);

// The value valueName that starts program at logon: the autostart entry <id>.desktop of the
// desktop user (DesktopUser()), made or removed with that user's rights. A value to remove that
// does not exist is no failure. valueName is UTF-8.
bool SetRunAtStartup(std::string_view id, std::string_view valueName, const std::filesystem::path& program,
                     bool enable, std::string* error = nullptr);
bool SetRunAtStartupFor(const TDesktopUser& user, std::string_view id, std::string_view valueName,
                        const std::filesystem::path& program, bool enable, std::string* error = nullptr);

// The controller's start at logon: the desktop user's autostart entry under the controller's caption,
// made or removed with that user's rights. Written by a program that runs as root for another
// desktop user, it starts the controller through pkexec, as a machine-wide installation's
// controller runs as root.
bool SetControllerAutostart(const std::filesystem::path& program, bool enable, std::string* error = nullptr);
// Whether the desktop user has that entry.
bool ControllerAutostartExists();

// Asks the program whose endpoint has the caption (GBK) to quit and waits up to wait for its
// endpoint to go. True when none listens or it went in time; false when it refused or still runs.
bool CloseWindowByTitle(TWindowMessenger& messenger, std::string_view title,
                        std::chrono::milliseconds wait = std::chrono::seconds(10));

}  // namespace arv
