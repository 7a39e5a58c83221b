// The product key: the installation's values in the key store under LocalMachine. Every program
// reads them itself when it needs them; a missing value reads as the empty text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "arv/platform/core/key_store.h"

namespace arv {

inline constexpr std::string_view ProductKeyPath = "\\Software\\Arvona\\tallyhive\\lumOA-2.0\\";

// Value names of the product key.
namespace ProductValue {
inline constexpr std::string_view CopyPath = "CopyPath";
inline constexpr std::string_view DocRoot = "DocRoot";
inline constexpr std::string_view IP = "IP";
inline constexpr std::string_view Port = "Port";
inline constexpr std::string_view MySQLPort = "MySQLPort";
inline constexpr std::string_view CompName = "CompName";
inline constexpr std::string_view UserName = "UserName";
inline constexpr std::string_view Version = "Version";
inline constexpr std::string_view ProjectName = "ProjectName";
inline constexpr std::string_view DocSize = "DocSize";
inline constexpr std::string_view ApacheMySQL = "ApacheMySQL";
inline constexpr std::string_view MyODBCName = "MyODBCName";
inline constexpr std::string_view UninstallKeyName = "UninstallKeyName";
inline constexpr std::string_view RunSerivesName = "RunSerivesName";  // spelled so
}  // namespace ProductValue

// The fixed texts that an installation writes.
inline constexpr std::string_view InstalledTreeName = "lumOA";       // DocRoot
inline constexpr std::string_view WebStackToolName = "Vigil_oa";     // ApacheMySQL, inside bin/
inline constexpr std::string_view ExpectedTreeSize = "40000000";     // DocSize
inline constexpr std::string_view InstallerVersion = "0";            // Version
inline constexpr std::string_view OdbcDriverName = "ArvMyODBC";      // MyODBCName
inline constexpr std::string_view UninstallEntryName = "ARVOA";      // UninstallKeyName
inline constexpr std::string_view DefaultWebPort = "80";

// Empty when the value (or the key) is missing.
std::string ReadProductValue(const TKeyStore& store, std::string_view name);
// Creates the key when it is missing.
bool WriteProductValue(TKeyStore& store, std::string_view name, std::string_view value,
                       std::string* error = nullptr);

// The install folder as the folder page stores it: trimmed of blanks, trailing "/" removed. The
// file-system root itself stays "/" so that it never reads as "no installation".
std::string NormaliseInstallFolder(std::string_view folder);

// CopyPath + "/" + DocRoot (no doubled "/" after the root folder).
std::filesystem::path FormRootPath(std::string_view copyPath, std::string_view docRoot);

// The installed tree from the key; empty when CopyPath is empty (no installation).
std::filesystem::path ReadRootPath(const TKeyStore& store);

}  // namespace arv
