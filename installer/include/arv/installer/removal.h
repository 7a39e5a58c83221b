// What a removal does besides deleting the tree, shared by the installer's maintenance removal and
// the uninstaller: the way cleared first (no removal while the server service runs; the stopped
// service deleted, the controller closed), the tree's web stack stopped before its files go, and
// afterwards the menu group, the controller's start at logon, the ODBC driver, the Uninstall entry,
// the boot unit and the product key taken away. Each step goes on when an earlier one failed; what
// failed is told.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arv/common/service_manager.h"
#include "arv/platform/core/key_store.h"
#include "arv/platform/desktop/window_endpoint.h"
#include "arv/platform/service/boot_unit.h"
#include "arv/product/installed_tree.h"
#include "arv/webctl/web_stack.h"

namespace arv {

// False, with the box that asks to stop the service first, while the server service runs.
// Otherwise deletes the stopped service when removeService is set and asks a running controller to
// quit, waiting a bounded time for it to end.
bool ClearTheWay(TServiceManager& manager, TWindowMessenger* messenger, bool removeService);

// Stops the tree's own web server and database when they run. True when neither runs any more.
bool StopTreeWebStack(const TInstalledTree& tree, const TWebStackPrograms& programs = {}, std::string* error = nullptr);

// The folders that no removal may delete or empty: the homes of the user we run as and of the
// desktop user, and the system root.
std::vector<std::filesystem::path> ProtectedFolders(const std::filesystem::path& systemRoot);

// The tree that CopyPath and DocRoot of the product key name, when a removal may delete it:
// CopyPath absolute without "." or ".." parts, DocRoot one plain folder name, and the tree, its
// links resolved, neither a file-system root nor one of the protected folders nor a folder that
// holds one. nullopt otherwise.
std::optional<std::filesystem::path> RemovableTree(std::string_view copyPath, std::string_view docRoot,
                                                   std::span<const std::filesystem::path> protectedFolders);

// Whether the folder is one that the installer laid out: a folder of its own (no link) with
// system.ini where the tree keeps it.
bool LooksInstalled(const TInstalledTree& tree);

struct TRemovalEntries {
  std::string productTitle;  // GBK: the menu group
  bool menuGroup = true;
  bool controllerStart = true;
  bool odbcDriver = true;
  bool uninstallEntry = true;
  bool productKey = true;
  bool bootUnit = true;
  std::filesystem::path polkitActions;  // where the controller's action lies; empty: the system's
  // The boot unit goes only when it is there and serves this system root (bootUnitAt.systemRoot),
  // and only where systemd runs and we are root (the seams tell).
  TBootUnit bootUnitAt;
  TBootUnitSeams bootUnitSeams;
};

// Takes away what the entries name; the failures' messages in *failures.
void RemoveInstallationEntries(TKeyStore& store, const TRemovalEntries& entries,
                               std::vector<std::string>* failures = nullptr);

}  // namespace arv
