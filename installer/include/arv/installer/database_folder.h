// The installation's database folder (the database server's data folder, one sub-folder per
// database): made from scratch with the OA schema, and given the account the programs connect with.
//
// Both run a short-lived database server of their own on the folder: no network, a unix socket in a
// private temporary folder, grant checks off. So they need no administrator password, and the
// folder's administrator account stays limited to the operating system's root over the socket.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace arv {

struct TDatabaseTools {
  std::filesystem::path installDb = "/usr/bin/mariadb-install-db";
  std::filesystem::path server = "/usr/sbin/mariadbd";
  std::chrono::seconds timeout{60};  // for the server to answer, and again to end
};

// Creates dataDir (which must not exist yet) with the system tables, the database db and the
// statements of schemaFile (split at ";" + line break) loaded into it.
bool InitialiseDatabaseFolder(const std::filesystem::path& dataDir, std::string_view db,
                              const std::filesystem::path& schemaFile, std::string* error = nullptr,
                              const TDatabaseTools& tools = {});

// Makes user@127.0.0.1 and user@localhost with this password (replacing accounts of that name)
// and all rights on db, and on nothing else.
bool SetDatabaseAccount(const std::filesystem::path& dataDir, std::string_view db, std::string_view user,
                        std::string_view password, std::string* error = nullptr,
                        const TDatabaseTools& tools = {});

// A random text of letters and digits from the system's random source.
std::string RandomPassword(std::size_t length = 24);

}  // namespace arv
