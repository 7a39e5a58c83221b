#include "arv/common/registry_helpers.h"

#include "arv/platform/core/error_text.h"
#include "arv/platform/core/gbk.h"

namespace arv {

bool WriteRegString(TKeyStore& store, TKeyRoot root, std::string_view key, std::string_view name,
                    std::string_view value, std::string* error) {
  return store.WriteString(root, key, name, value, error);
}

std::string ReadRegString(const TKeyStore& store, TKeyRoot root, std::string_view key, std::string_view name) {
  return store.ReadString(root, key, name).value_or(std::string());
}

bool DeleteRegKey(TKeyStore& store, TKeyRoot root, std::string_view key, std::string* error) {
  return store.DeleteKey(root, key, error);
}

bool WriteUninstallEntry(TKeyStore& store, std::string_view keyName, std::string_view displayName,
                         std::string_view uninstallCommand, std::string* error) {
  // One key below Uninstall, never the Uninstall key itself.
  if (keyName.empty() || GbkFind(keyName, "\\") != std::string_view::npos)
    return Fail(error, "invalid uninstall key name");
  const std::string key = std::string(UninstallKeyPath) + std::string(keyName) + "\\";
  return store.WriteString(TKeyRoot::LocalMachine, key, "DisplayName", displayName, error) &&
         store.WriteString(TKeyRoot::LocalMachine, key, "UninstallString", uninstallCommand, error);
}

}  // namespace arv
