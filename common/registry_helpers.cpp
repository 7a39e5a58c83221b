/*
 * Carries out the installer's registry calls on a key store and builds the paths of the Uninstall
 * entry from a key name. Names that are not a single key are refused before the store is touched;
 * other failures are the store's own results.
 */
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

namespace {

// One key below Uninstall, never the Uninstall key itself.
bool PlainKeyName(std::string_view keyName) {
  // With an empty name the path would be the Uninstall key itself, and deleting it would take the
  // entries of other programs too. A GBK trail byte can be 0x5C, the code of "\", hence GbkFind
  // instead of a plain byte search.
  return !keyName.empty() && GbkFind(keyName, "\\") == std::string_view::npos;
}

}  // namespace

bool WriteUninstallEntry(TKeyStore& store, std::string_view keyName, std::string_view displayName,
                         std::string_view uninstallCommand, std::string* error) {
  if (!PlainKeyName(keyName)) return Fail(error, "invalid uninstall key name");
  const std::string key = std::string(UninstallKeyPath) + std::string(keyName) + "\\";
  // The second write runs only after the first succeeded; if it fails, DisplayName is not taken
  // back.
  return store.WriteString(TKeyRoot::LocalMachine, key, "DisplayName", displayName, error) &&
         store.WriteString(TKeyRoot::LocalMachine, key, "UninstallString", uninstallCommand, error);
}

bool DeleteUninstallEntry(TKeyStore& store, std::string_view keyName, std::string* error) {
  // Tested first, because PlainKeyName would turn an empty name into a failure.
  if (keyName.empty()) return true;
  if (!PlainKeyName(keyName)) return Fail(error, "invalid uninstall key name");
  return DeleteRegKey(store, TKeyRoot::LocalMachine, std::string(UninstallKeyPath) + std::string(keyName), error);
}

bool DeleteRunServicesValue(TKeyStore& store, std::string_view name) {
  if (name.empty() || !store.ValueExists(TKeyRoot::LocalMachine, RunServicesKeyPath, name)) return false;
  return store.DeleteValue(TKeyRoot::LocalMachine, RunServicesKeyPath, name);
}

}  // namespace arv
