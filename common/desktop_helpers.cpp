/*
 * Writes and removes menu shortcuts and autostart entries for the desktop user, and asks a running
 * program to quit by its window title. The functions first find out who the desktop user is, then
 * hold a scoped file identity for that user while they touch the disk. When that user is another
 * one than the running account, shortcuts and the controller's autostart entry start the program
 * through the pkexec helper.
 */
#include "arv/common/desktop_helpers.h"

#include <thread>

#include "arv/common/arv_sys_info.h"
#include "arv/common/file_helpers.h"
#include "arv/platform/core/error_text.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/desktop/desktop_entry.h"
#include "arv/product/controller_program.h"
#include "arv/product/installed_tree.h"
#include "arv/product/product_key.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

// One row of the shortcut table. The program path is base, then folder, then program, where the
// base is either the root of the installed tree or the Windows folder given by the caller.
struct TShortcut {
  std::string_view name;  // the file name and the description
  enum { Tree, Windows } base;
  std::string_view folder;  // inside the base
  std::string_view program;
};

constexpr TShortcut kShortcuts[] = {
    {EditorShortcutName, TShortcut::Tree, "bin", "Seedfill"},
    {ControllerShortcutName, TShortcut::Tree, "serv", "Wardbell"},
    {UninstallerShortcutName, TShortcut::Windows, "", "ArvUninstall"},
};

// Keeps a group name to a single path component. RemoveProgramShortcuts deletes the resulting
// folder with its contents, so a name such as ".." or "a/b" would aim that deletion at another
// place.
bool PlainFolderName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // As a signed char, a UTF-8 byte from 0x80 up would be negative and be taken for a control
    // character.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> ProgramGroupFolder(std::string_view group) { return ProgramGroupFolderOf(DesktopUser(), group); }

std::optional<fs::path> ProgramGroupFolderOf(const TDesktopUser& user, std::string_view group) {
  // Checked as UTF-8: in GBK a "\" byte may be the second half of a character.
  const std::optional<std::string> name = GbkToUtf8(group);
  if (!name || !PlainFolderName(*name)) return std::nullopt;
  const fs::path startMenu = user.other ? ApplicationsFolderOf(user) : TArvSysInfo().GetStartMenuFolder();
  // Joining onto an empty base would give a relative path, which depends on the current directory.
  if (startMenu.empty()) return std::nullopt;
  return startMenu / ProgramsFolderName / *name;
}

bool CreateShortcut(const fs::path& folder, std::string_view linkName, const fs::path& target,
                    const std::vector<std::string>& arguments, std::string_view description, std::string* error) {
  TApplicationEntry entry;
  entry.fileName = linkName;
  entry.name = linkName;
  entry.program = target;
  entry.arguments = arguments;
  // Appending "" leaves a trailing slash: "/opt/x/bin/prog" gives "/opt/x/bin/".
  entry.workingDir = target.parent_path() / "";
  entry.description = description;
  return WriteApplicationEntry(folder, entry, error);
}

std::vector<TApplicationEntry> ProgramShortcutEntries(const fs::path& copyPath, const fs::path& windowsFolder,
                                                      const TDesktopUser& user) {
  const TInstalledTree tree(FormRootPath(copyPath.string(), InstalledTreeName));
  std::vector<TApplicationEntry> entries;
  for (const TShortcut& s : kShortcuts) {
    const fs::path program = (s.base == TShortcut::Tree ? tree.Root() / s.folder : windowsFolder) / s.program;
    TApplicationEntry entry;
    entry.fileName = entry.name = entry.description = s.name;
    entry.program = program;
    entry.workingDir = program.parent_path() / "";
    if (user.other) {
      // The real program becomes the argument of the helper. The working folder was set above from
      // the real program and stays so.
      entry.program = PkexecProgram;
      entry.arguments = {program.string()};
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool CreateProgramShortcuts(std::string_view group, const fs::path& copyPath, const fs::path& windowsFolder,
                            std::string* error) {
  const TDesktopUser user = DesktopUser();
  const std::optional<fs::path> folder = ProgramGroupFolderOf(user, group);
  if (!folder) return Fail(error, "invalid menu group name");
  // Taken before the folder is created, so that the folder and the entries in it are made under
  // the same identity. It lasts until the function returns.
  const TScopedFileIdentity identity(user);
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return Fail(error, "cannot create " + folder->string() + ": " + ec.message());
  // Stops at the first entry that cannot be written; those written before it stay in place.
  for (const TApplicationEntry& entry : ProgramShortcutEntries(copyPath, windowsFolder, user))
    if (!WriteApplicationEntry(*folder, entry, error)) return false;
  return true;
}

bool RemoveProgramShortcuts(std::string_view group, std::string* error) {
  const TDesktopUser user = DesktopUser();
  const std::optional<fs::path> folder = ProgramGroupFolderOf(user, group);
  const TScopedFileIdentity identity(user);
  if (!folder) return Fail(error, "invalid menu group name");
  // A group folder that does not exist counts as success, so removal can be repeated.
  if (!DeleteTree(*folder)) return Fail(error, "cannot delete " + folder->string());
  return true;
}

bool SetRunAtStartup(std::string_view id, std::string_view valueName, const fs::path& program, bool enable,
                     std::string* error) {
  return SetRunAtStartupFor(DesktopUser(), id, valueName, program, enable, error);
}

bool SetRunAtStartupFor(const TDesktopUser& user, std::string_view id, std::string_view valueName,
                        const fs::path& program, bool enable, std::string* error) {
  const TScopedFileIdentity identity(user);
  const fs::path folder = AutostartFolderOf(user);
  return enable ? WriteAutostartEntryIn(folder, id, valueName, program, error)
                : RemoveAutostartEntryIn(folder, id, error);
}

bool SetControllerAutostart(const fs::path& program, bool enable, std::string* error) {
  const TDesktopUser user = DesktopUser();
  // Only enabling for another user needs the helper's command line. Removal goes by the id alone,
  // so the plain route serves both kinds of entry.
  if (!enable || !user.other)
    return SetRunAtStartupFor(user, ControllerAutostartId, ControllerTitle, program, enable, error);
  const TScopedFileIdentity identity(user);
  return WriteAutostartEntryWith(AutostartFolderOf(user), ControllerAutostartId, ControllerTitle, PkexecProgram,
                                 {program.string()}, error);
}

bool ControllerAutostartExists() {
  std::error_code ec;
  const TDesktopUser user = DesktopUser();
  const TScopedFileIdentity identity(user);
  // With the error code given, a folder that cannot be examined reads as "no entry" instead of
  // throwing.
  return fs::exists(AutostartFolderOf(user) / (std::string(ControllerAutostartId) + ".desktop"), ec);
}

// Returns true once nothing listens under the title. A refused delivery or an expired wait gives
// false, and the program may then still be running.
bool CloseWindowByTitle(TWindowMessenger& messenger, std::string_view title, std::chrono::milliseconds wait) {
  const TEndpointReply reply = messenger.PostQuit(title);
  if (reply.status == TEndpointStatus::NoEndpoint) return true;
  if (!reply.Delivered()) return false;
  // The steady clock keeps the deadline right when the system time is changed. A wait of zero
  // still allows one check of the endpoint.
  const auto until = std::chrono::steady_clock::now() + wait;
  while (messenger.Listening(title)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace arv
