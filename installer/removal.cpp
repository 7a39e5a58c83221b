#include "arv/installer/removal.h"

#include "arv/common/desktop_helpers.h"
#include "arv/common/odbc_driver.h"
#include "arv/common/registry_helpers.h"
#include "arv/installer/controller_start.h"
#include "arv/platform/core/error_text.h"
#include "arv/product/product_key.h"

namespace arv {

bool StopTreeWebStack(const TInstalledTree& tree, const TWebStackPrograms& programs, std::string* error) {
  TWebStack stack(tree, programs);
  bool ok = true;
  std::string why;
  if (stack.RunningWebServer() && !stack.StopWebServer(&why)) ok = Fail(error, "the web server did not stop: " + why);
  if (stack.RunningDatabase() && !stack.StopDatabase(&why)) ok = Fail(error, "the database did not stop: " + why);
  return ok;
}

void RemoveInstallationEntries(TKeyStore& store, const TRemovalEntries& entries, std::vector<std::string>* failures) {
  auto step = [failures](bool wanted, auto&& run) {
    if (!wanted) return;
    std::string why;
    if (!run(&why) && failures) failures->push_back(why);
  };
  step(entries.menuGroup, [&](std::string* why) { return RemoveProgramShortcuts(entries.productTitle, why); });
  step(entries.controllerStart, [&](std::string* why) {
    return entries.polkitActions.empty() ? UnregisterController(why) : UnregisterController(why, entries.polkitActions);
  });
  step(entries.odbcDriver, [](std::string* why) { return UnregisterOdbcDriver(OdbcDriverName, why); });
  step(entries.uninstallEntry, [&](std::string* why) {
    return DeleteRegKey(store, TKeyRoot::LocalMachine, std::string(UninstallKeyPath) + std::string(UninstallEntryName),
                        why);
  });
  step(entries.productKey,
       [&](std::string* why) { return DeleteRegKey(store, TKeyRoot::LocalMachine, ProductKeyPath, why); });
}

}  // namespace arv
