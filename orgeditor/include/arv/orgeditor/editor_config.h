// Where the editor finds its installation: the product key (company name, web address, install
// folder) and system.ini of the installed tree (the database connection).
#pragma once

#include <string>
#include <string_view>

#include "arv/platform/core/key_store.h"
#include "arv/product/system_ini.h"
#include "arv/server/db/db_connection.h"

namespace arv {

struct TEditorConfig {
  std::string CompName;  // GBK: the company root of the tree and the status bar
  std::string IP;        // the web address of the finish button
  std::string Port;
  TDbConfig Database;
};

// The database host of system.ini's host, read with the server's parser: "host:port" is that host
// and port; a host without ":" is that host on 3306; a port that is no port number falls back to
// the local server on 3306.
TDbHost EditorDatabaseHost(std::string_view hostText);

// False when the installation's files are damaged: no install folder in the product key, or no
// system.ini in the installed tree.
bool LoadEditorConfig(const TKeyStore& store, TEditorConfig& config);

// "http://" + IP + ":" + Port.
std::string EditorWebAddress(const TEditorConfig& config);

}  // namespace arv
