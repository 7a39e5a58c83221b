// The installer's and the uninstaller's registry helpers on the key store: string values read and
// written by key path (case ignored, a leading "\" from the root), a key deleted with its whole
// tree, and the Uninstall entry.
#pragma once

#include <string>
#include <string_view>

#include "arv/platform/core/key_store.h"

namespace arv {

inline constexpr std::string_view UninstallKeyPath = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr std::string_view RunServicesKeyPath = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices\\";

// Creates the key and its missing parents; false (with *error) when it cannot be written.
bool WriteRegString(TKeyStore& store, TKeyRoot root, std::string_view key, std::string_view name,
                    std::string_view value, std::string* error = nullptr);
// The value, or the empty text when the key or the value does not exist; creates nothing.
std::string ReadRegString(const TKeyStore& store, TKeyRoot root, std::string_view key, std::string_view name);
// The key with all its sub-keys and values; a missing key is no failure.
bool DeleteRegKey(TKeyStore& store, TKeyRoot root, std::string_view key, std::string* error = nullptr);

// UninstallKeyPath + keyName under LocalMachine: DisplayName and UninstallString. keyName is one
// key name (not empty, no "\").
bool WriteUninstallEntry(TKeyStore& store, std::string_view keyName, std::string_view displayName,
                         std::string_view uninstallCommand, std::string* error = nullptr);
// Deletes that entry with its values; an empty name deletes nothing (true), one that is not one
// key name is refused.
bool DeleteUninstallEntry(TKeyStore& store, std::string_view keyName, std::string* error = nullptr);

// Deletes the value name under RunServicesKeyPath (LocalMachine); whether one was deleted. An empty
// name deletes nothing.
bool DeleteRunServicesValue(TKeyStore& store, std::string_view name);

}  // namespace arv
