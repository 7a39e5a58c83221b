// Lays out an installation from the install media: what the installer's copy and configuration
// steps do, without their pages. Also used by the run command that sets up a demo installation.
#pragma once

#include <filesystem>
#include <string>

#include "arv/installer/database_folder.h"
#include "arv/platform/core/key_store.h"
#include "arv/product/installed_tree.h"

namespace arv {

struct TLayoutOptions {
  std::filesystem::path media;  // the source tree: the folder "lumOA" of the media
  std::string copyPath;         // the install folder; the tree becomes copyPath/lumOA
  std::string webHost;          // IP
  unsigned webPort = 80;        // Port
  unsigned mysqlPort = 0;       // MySQLPort; must be given
  unsigned serverPort = 0;      // socketport of system.ini; 0 keeps the template's
  std::string projectName;      // ProjectName
  std::string userName;         // UserName, written only when not empty
  std::string compName;         // CompName, written only when not empty
  std::string dbUser = "arvona";             // the account the programs connect with
  std::filesystem::path schemaFile;          // loaded when the media holds no database folder
  TDatabaseTools tools;
};

// Gives the tree's database the account the programs connect with (dbUser, a new random password,
// rights on the OA database only) and writes account and password into the live system.ini, made
// from its template when it is not there yet, owner-only (0600).
bool PrepareDatabaseAccount(const TInstalledTree& tree, std::string_view dbUser, const TDatabaseTools& tools = {},
                            std::string* error = nullptr);

// Copies the media into copyPath/lumOA (which must not exist or be empty), creates the tree's
// empty folders, writes the product key, rewrites the templates with the given ports, initialises
// the database folder when the media holds none, gives the database account a new random password
// with rights on the OA database only, and writes account and password into system.ini (0600).
// Stops at the first failure with a message; what was done so far stays.
bool LayOutInstallation(const TLayoutOptions& options, TKeyStore& store, std::string* error = nullptr);

}  // namespace arv
