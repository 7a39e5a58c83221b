// The server's configuration: the installed paths from the product key and the checked values of
// system.ini, with the folders and the database settings derived from them.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "arv/platform/core/key_store.h"
#include "arv/product/system_ini.h"
#include "arv/server/db/db_connection.h"
#include "arv/server/session/socket_main.h"
#include "arv/server/session/work_thread.h"

namespace arv {

using TClock = std::function<std::chrono::system_clock::time_point()>;

struct TInstallPaths {
  std::filesystem::path RootPath;
  std::filesystem::path OaDir;   // RootPath/oa/
  std::filesystem::path BinDir;  // RootPath/bin/
};

// Forms the paths from CopyPath and DocRoot. False when CopyPath is empty (no installation) or the
// oa folder does not exist; OaDir then still names the folder that was looked for.
bool ReadInstallPaths(const TKeyStore& store, TInstallPaths& paths);

struct TServerConfig {
  TInstallPaths paths;
  std::string MyODBCName;
  std::string ApacheMySQL;
  TDbHost database;
  std::string user;
  std::string password;
  std::string db;
  std::string VersionNo;
  int socketport = -1;
  std::chrono::system_clock::time_point savetime{};
  int dolog = 0;
  std::size_t dbPoolSize = 1;
  unsigned sqlTimeLimitSeconds = 0;
  std::size_t sqlResultCap = 0;
  unsigned dbTimeoutSeconds = 0;
  std::size_t maxConnections = DefaultMaxConnections;
  std::chrono::seconds loginDeadline{30};

  std::filesystem::path SystemIni() const;
  std::filesystem::path WebStackTool() const { return paths.BinDir / ApacheMySQL; }
  std::filesystem::path DatabaseFolder() const;  // RootPath/data/db
  std::filesystem::path BackupFolder() const;    // RootPath/backupdata
  TSessionPaths Sessions() const;                 // MailTempDir, NetDiskDir, ClientExePath, UpdaterPath, VersionNo
  TDbConfig Database() const;
  // The given options with the connection cap and the login deadline of the configuration.
  TListenerOptions Listener(TListenerOptions options) const;
};

// Reads and checks the configuration for the installed paths. When savetime is missing or cannot be
// read it becomes now and is written back at once. False when system.ini is missing, or when
// MyODBCName, user, db or versionno is empty, or socketport or the database port is no port
// (1..65535); error then names the first fault.
bool LoadServerConfig(const TKeyStore& store, const TInstallPaths& paths, const TClock& now, TServerConfig& config,
                      std::string* error = nullptr);

// True when the last copy is seven or more days old.
bool DatabaseCopyDue(const TServerConfig& config, std::chrono::system_clock::time_point now);

}  // namespace arv
