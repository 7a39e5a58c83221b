/*
 * Completes the dependencies that a caller left empty and gathers from them what the removal of
 * the installation's entries needs.
 */
#include "arv/uninstaller/uninstall_state.h"

#include "arv/platform/core/system_root.h"

namespace arv::uninst {

TUninstallDeps WithDefaults(TUninstallDeps deps) {
  // The root is settled first, because the default service manager and the protected folders are
  // both derived from it.
  if (deps.SystemRoot.empty()) deps.SystemRoot = TSystemRoot::FromEnvironment().Root();
  if (!deps.OpenServiceManager)
    deps.OpenServiceManager = [root = deps.SystemRoot] { return std::make_unique<TServiceManager>(TSystemRoot(root)); };
  if (deps.Protected.empty()) deps.Protected = ProtectedFolders(deps.SystemRoot);
  return deps;
}

TRemovalEntries RemovalEntries(const TUninstallDeps& deps, const std::string& productTitle) {
  TRemovalEntries entries;
  entries.productTitle = productTitle;
  entries.polkitActions = deps.PolkitActions;
  entries.bootUnitAt.systemRoot = deps.SystemRoot;
  // An empty folder leaves the unitFolder that bootUnitAt already has.
  if (!deps.BootUnitFolder.empty()) entries.bootUnitAt.unitFolder = deps.BootUnitFolder;
  entries.bootUnitSeams = deps.BootUnitSeams;
  return entries;
}

}  // namespace arv::uninst
