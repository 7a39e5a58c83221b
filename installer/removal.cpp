/*
 * Decides whether an installed tree may be taken away and undoes what the installation registered
 * with the system. RemovableTree turns the two configured strings into a path or refuses them,
 * measured against the list from ProtectedFolders, and LooksInstalled then looks at the disk.
 * ClearTheWay and StopTreeWebStack deal with what still runs, and RemoveInstallationEntries runs
 * the undo steps its caller selected. The state lives in the arguments.
 */
#include "arv/installer/removal.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "arv/common/desktop_helpers.h"
#include "arv/common/odbc_driver.h"
#include "arv/common/registry_helpers.h"
#include "arv/common/text_helpers.h"
#include "arv/installer/controller_start.h"
#include "arv/installer/installer_texts.h"
#include "arv/platform/core/desktop_user.h"
#include "arv/platform/core/error_text.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/product/controller_program.h"
#include "arv/product/product_key.h"
#include "arv/product/server_service.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

// A name with a slash has a parent path and is refused, so "a/b", "/a" and even "a/" fail while
// "a" passes.
bool PlainName(const fs::path& name) { return !name.empty() && name != "." && name != ".." && !name.has_parent_path(); }

// The path with its links resolved as far as it exists.
fs::path Resolved(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) resolved = path.lexically_normal();
  // "/opt/x/" ends in an empty element that would spoil the comparison in Within, so it becomes
  // "/opt/x"; the root itself stays.
  if (!resolved.has_filename() && resolved != resolved.root_path()) resolved = resolved.parent_path();
  return resolved;
}

// Whether inner is outer or lies inside it.
bool Within(const fs::path& inner, const fs::path& outer) {
  // Compares whole elements, not characters: "/opt/a" holds "/opt/a/b" and itself, but not
  // "/opt/ab".
  auto [end, ignored] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end();
}

}  // namespace

// A running service ends the call before anything is changed. A stopped one is removed only on
// request, and a null messenger skips closing the controller.
bool ClearTheWay(TServiceManager& manager, TWindowMessenger* messenger, bool removeService) {
  const std::string name(ServerServiceName);
  if (manager.IsServiceRunning(name)) {
    ShowMessageBox(GbkText(insttexts::ServiceRunning), GbkText(insttexts::ExitCaption), MB_OK | MB_ICONINFORMATION);
    return false;
  }
  if (removeService && manager.ServiceExists(name)) manager.RemoveService(name);
  if (messenger) CloseWindowByTitle(*messenger, GbkText(ControllerTitle));
  return true;
}

bool StopTreeWebStack(const TInstalledTree& tree, const TWebStackPrograms& programs, std::string* error) {
  TWebStack stack(tree, programs);
  bool ok = true;
  std::string why;
  if (stack.RunningWebServer() && !stack.StopWebServer(&why)) ok = Fail(error, "the web server did not stop: " + why);
  // Tried even when the web server did not stop, so one failure does not leave the other
  // unattempted.
  if (stack.RunningDatabase() && !stack.StopDatabase(&why)) ok = Fail(error, "the database did not stop: " + why);
  return ok;
}

std::vector<fs::path> ProtectedFolders(const fs::path& systemRoot) {
  std::vector<fs::path> folders;
  if (const char* home = std::getenv("HOME"); home && *home) folders.emplace_back(home);
  // HOME can differ from the account's entry, for example under sudo, so both homes are listed.
  if (const passwd* self = ::getpwuid(::geteuid()); self && self->pw_dir) folders.emplace_back(self->pw_dir);
  folders.push_back(DesktopUser().home);
  folders.push_back(systemRoot);
  // What a relative path names depends on the working directory, so such entries, empty ones
  // included, are dropped.
  std::erase_if(folders, [](const fs::path& folder) { return !folder.is_absolute(); });
  return folders;
}

std::optional<fs::path> RemovableTree(std::string_view copyPath, std::string_view docRoot,
                                      std::span<const fs::path> protectedFolders) {
  const fs::path base(copyPath);
  if (!base.is_absolute() || !PlainName(fs::path(docRoot))) return std::nullopt;
  for (const fs::path& part : base)
    if (part == "." || part == "..") return std::nullopt;
  const fs::path tree = FormRootPath(copyPath, docRoot);
  const fs::path resolved = Resolved(tree);
  if (resolved == resolved.root_path()) return std::nullopt;
  // Refuses a tree that is, or contains, a protected folder. With "/home/u" protected, "/home" is
  // refused but "/home/u/x" is allowed. Both sides are resolved first, so a link cannot hide the
  // overlap.
  for (const fs::path& folder : protectedFolders)
    if (Within(Resolved(folder), resolved)) return std::nullopt;
  return tree;
}

bool LooksInstalled(const TInstalledTree& tree) {
  std::error_code ec;
  // symlink_status does not follow links, so a link in place of the folder or of the ini file does
  // not count as an installation.
  return fs::is_directory(fs::symlink_status(tree.Root(), ec)) &&
         fs::is_regular_file(fs::symlink_status(tree.SystemIni(), ec));
}

// A failed step does not stop the later ones; each adds at most one text to failures, which may be
// null.
void RemoveInstallationEntries(TKeyStore& store, const TRemovalEntries& entries, std::vector<std::string>* failures) {
  auto step = [failures](bool wanted, auto&& run) {
    if (!wanted) return;
    std::string why;
    if (!run(&why) && failures) failures->push_back(why);
  };
  step(entries.menuGroup, [&](std::string* why) { return RemoveProgramShortcuts(entries.productTitle, why); });
  // The controller's start at logon, with the polkit actions of the menu's programs.
  step(entries.controllerStart, [&](std::string* why) {
    const fs::path actions = PolkitActionsFolderOr(entries.polkitActions);
    // Kept in a variable so that the menu programs are unregistered even if this fails; a direct
    // && would skip them.
    const bool controller = UnregisterController(why, actions);
    return UnregisterMenuPrograms(why, actions) && controller;
  });
  step(entries.odbcDriver, [](std::string* why) { return UnregisterOdbcDriver(OdbcDriverName, why); });
  step(entries.uninstallEntry, [&](std::string* why) { return DeleteUninstallEntry(store, UninstallEntryName, why); });
  step(entries.bootUnit, [&](std::string* why) {
    // With no system root, or when BootUnitServes says no, the unit is left alone and the step
    // counts as done.
    if (entries.bootUnitAt.systemRoot.empty() || !BootUnitServes(entries.bootUnitAt)) return true;
    const TBootUnitResult result = RemoveBootUnit(entries.bootUnitAt, entries.bootUnitSeams, why);
    if (result == TBootUnitResult::NotRoot) return Fail(why, "only root may remove the boot unit");
    return result != TBootUnitResult::Failed;
  });
  step(entries.productKey,
       [&](std::string* why) { return DeleteRegKey(store, TKeyRoot::LocalMachine, ProductKeyPath, why); });
}

}  // namespace arv
