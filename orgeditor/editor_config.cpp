/*
 * Gathers the editor's settings in two steps: product values from the key store lead to the
 * installed tree, and its system.ini supplies the database connection.
 */
#include "arv/orgeditor/editor_config.h"

#include <system_error>

#include "arv/platform/core/ini_file.h"
#include "arv/product/installed_tree.h"
#include "arv/product/product_key.h"

namespace arv {

TDbHost EditorDatabaseHost(std::string_view hostText) {
  TDbHost host = SplitDbHost(hostText);
  // The parsed host name is dropped along with the bad port, so the two never get mixed with
  // defaults.
  if (host.port < 0) return {"localhost", 3306};
  return host;
}

bool LoadEditorConfig(const TKeyStore& store, TEditorConfig& config) {
  // Reset first, so nothing from an earlier load survives. On a false result the company name and
  // web address read below are still filled in, while Database keeps its defaults.
  config = TEditorConfig{};
  config.CompName = ReadProductValue(store, ProductValue::CompName);
  config.IP = ReadProductValue(store, ProductValue::IP);
  config.Port = ReadProductValue(store, ProductValue::Port);
  const std::string copyPath = ReadProductValue(store, ProductValue::CopyPath);
  if (copyPath.empty()) return false;
  const TInstalledTree tree(FormRootPath(copyPath, ReadProductValue(store, ProductValue::DocRoot)));
  std::error_code ec;
  // With an error_code the test does not throw; a path that cannot be examined counts as missing.
  if (!std::filesystem::is_regular_file(tree.SystemIni(), ec)) return false;
  const TIniFile ini(tree.SystemIni(), SystemIniMode);
  const TDbHost host = EditorDatabaseHost(ReadSystemIni(ini, TSystemIniKey::Host));
  config.Database.host = host.host;
  // EditorDatabaseHost() has already replaced a negative port, so the cast keeps the value.
  config.Database.port = static_cast<unsigned>(host.port);
  config.Database.user = ReadSystemIni(ini, TSystemIniKey::User);
  config.Database.password = ReadSystemIni(ini, TSystemIniKey::Password);
  config.Database.database = ReadSystemIni(ini, TSystemIniKey::Db);
  return true;
}

std::string EditorWebAddress(const TEditorConfig& config) { return "http://" + config.IP + ":" + config.Port; }

}  // namespace arv
