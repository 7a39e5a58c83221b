// Freedesktop desktop entries in place of the Windows Run values, Explorer verbs and Start-menu
// shortcuts: an autostart entry starts a program at logon, an "open with" entry offers a program
// for files of a MIME type, an application entry in a product's group folder is a menu shortcut.
//
// Texts here are UTF-8 (desktop entry files are UTF-8). Each entry is one file "<id>.desktop",
// written atomically (temp file + rename) and removed by deleting that file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arv/platform/core/desktop_user.h"

namespace arv {

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when the variable is unset, empty or relative.
std::filesystem::path AutostartFolder();
// $XDG_DATA_HOME/applications, or ~/.local/share/applications likewise.
std::filesystem::path ApplicationsFolder();
// The autostart folder of the desktop user: ours as above, or another user's ~/.config/autostart
// (their own variables are not known to us).
// The applications folder of the desktop user: another user's own when we run as root for them.
std::filesystem::path ApplicationsFolderOf(const TDesktopUser& user);
std::filesystem::path AutostartFolderOf(const TDesktopUser& user);

// One argument of an Exec value, as it stands in the file: double-quoted with "\"", "`", "$" and
// "\" escaped, "%" doubled, then the string-value escaping (every "\" doubled). Control characters
// cannot be represented and give nullopt.
std::optional<std::string> QuoteExecArgument(std::string_view argument);

// id: the file's base name, letters, digits, ".", "-" and "_" only. program must be absolute.
bool WriteAutostartEntry(std::string_view id, std::string_view name, const std::filesystem::path& program,
                         std::string* error = nullptr);
// The same in the given autostart folder (created when missing).
bool WriteAutostartEntryIn(const std::filesystem::path& folder, std::string_view id, std::string_view name,
                           const std::filesystem::path& program, std::string* error = nullptr);
// The same, running the program with arguments.
bool WriteAutostartEntryWith(const std::filesystem::path& folder, std::string_view id, std::string_view name,
                             const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             std::string* error = nullptr);
// An entry that runs "program <file>" for files of mimeType; hidden from menus, offered in "open with".
bool WriteOpenWithEntry(std::string_view id, std::string_view name, const std::filesystem::path& program,
                        std::string_view mimeType, std::string* error = nullptr);
// A missing entry counts as removed.
bool RemoveAutostartEntry(std::string_view id, std::string* error = nullptr);
bool RemoveAutostartEntryIn(const std::filesystem::path& folder, std::string_view id, std::string* error = nullptr);
bool RemoveOpenWithEntry(std::string_view id, std::string* error = nullptr);

std::filesystem::path AutostartEntryPath(std::string_view id);

// A menu entry in place of a shortcut: folder/<fileName>.desktop (folder must exist), named name,
// running program with arguments in workingDir, with description as its comment. fileName is one
// file-name component: not empty, not "." or "..", no "/" and no control characters.
struct TApplicationEntry {
  std::string fileName;
  std::string name;
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path workingDir;
  std::string description;
};
bool WriteApplicationEntry(const std::filesystem::path& folder, const TApplicationEntry& entry,
                           std::string* error = nullptr);
std::filesystem::path OpenWithEntryPath(std::string_view id);

}  // namespace arv
