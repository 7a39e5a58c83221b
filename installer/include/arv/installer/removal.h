// What a removal does besides deleting the tree, shared by the installer's maintenance removal and
// the uninstaller: the tree's web stack stopped before its files go, and afterwards the menu group,
// the controller's start at logon, the ODBC driver, the Uninstall entry and the product key taken
// away. Each step goes on when an earlier one failed; what failed is told.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "arv/platform/core/key_store.h"
#include "arv/product/installed_tree.h"
#include "arv/webctl/web_stack.h"

namespace arv {

// Stops the tree's own web server and database when they run. True when neither runs any more.
bool StopTreeWebStack(const TInstalledTree& tree, const TWebStackPrograms& programs = {}, std::string* error = nullptr);

struct TRemovalEntries {
  std::string productTitle;  // GBK: the menu group
  bool menuGroup = true;
  bool controllerStart = true;
  bool odbcDriver = true;
  bool uninstallEntry = true;
  bool productKey = true;
  std::filesystem::path polkitActions;  // where the controller's action lies; empty: the system's
};

// Takes away what the entries name; the failures' messages in *failures.
void RemoveInstallationEntries(TKeyStore& store, const TRemovalEntries& entries,
                               std::vector<std::string>* failures = nullptr);

}  // namespace arv
