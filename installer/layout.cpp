/*
 * Builds an installation tree from the media in one pass, in an order where later steps use what
 * earlier ones left. LayOutInstallation checks its options, writes the product key, copies the
 * tree and has the server configuration rewritten from the key's values. The database folder is
 * settled after that, since PrepareDatabaseAccount needs both the data folder and the database
 * name in system.ini. Failures go through Fail, with the lower call's reason carried in why.
 * PrepareDatabaseAccount also stands alone, for a tree that was copied by other means.
 */
#include "arv/installer/layout.h"

#include <sys/stat.h>

#include "arv/common/file_helpers.h"
#include "arv/installer/config_template.h"
#include "arv/platform/core/error_text.h"
#include "arv/platform/core/ini_file.h"
#include "arv/product/installed_tree.h"
#include "arv/product/product_key.h"
#include "arv/product/system_ini.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

// A path that exists but is no folder, such as a plain file, counts as neither empty nor missing,
// so the callers refuse it.
bool IsEmptyOrMissing(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return true;
  return fs::is_directory(folder, ec) && fs::is_empty(folder, ec);
}

}  // namespace

// The account is set in the database before system.ini is written, so a failed account step leaves
// the user and password entries as they were. Each call draws a new password, so a second call
// replaces the first one's.
bool PrepareDatabaseAccount(const TInstalledTree& tree, std::string_view dbUser, const TDatabaseTools& tools,
                            std::string* error) {
  std::error_code ec;
  if (!fs::exists(tree.SystemIni(), ec)) {
    // A folder that cannot be made shows up as the failure of the copy, because copy_file sets ec
    // anew.
    fs::create_directories(tree.OaConfigDir(), ec);
    fs::copy_file(tree.ConfigDir() / "system.ini", tree.SystemIni(), ec);
    if (ec) return Fail(error, "cannot make " + tree.SystemIni().string() + ": " + ec.message());
  }
  // The mode is narrowed before the password goes in, because a file copied from the template may
  // carry the template's wider permissions.
  if (::chmod(tree.SystemIni().c_str(), SystemIniMode) != 0) return Fail(error, "cannot make system.ini owner-only");
  TIniFile systemIni(tree.SystemIni(), SystemIniMode);
  const std::string db = ReadSystemIni(systemIni, TSystemIniKey::Db);
  if (db.empty()) return Fail(error, "system.ini names no database");
  const std::string password = RandomPassword();
  std::string why;
  if (!SetDatabaseAccount(tree.DataDir(), db, dbUser, password, &why, tools)) return Fail(error, why);
  if (!WriteSystemIni(systemIni, TSystemIniKey::User, dbUser, &why) ||
      !WriteSystemIni(systemIni, TSystemIniKey::Password, password, &why))
    return Fail(error, "cannot write system.ini: " + why);
  return true;
}

bool LayOutInstallation(const TLayoutOptions& o, TKeyStore& store, std::string* error) {
  const std::string copyPath = NormaliseInstallFolder(o.copyPath);
  if (copyPath.empty() || copyPath.front() != '/') return Fail(error, "the install folder must be an absolute path");
  // A webPort or mysqlPort of 0 is refused, while a serverPort of 0 passes and leaves the
  // template's port alone at the end. Ports 80, 3306 and 0 pass; 65536 fails in any of the three.
  if (o.mysqlPort == 0 || o.mysqlPort > 65535 || o.webPort == 0 || o.webPort > 65535 || o.serverPort > 65535)
    return Fail(error, "invalid port");
  std::error_code ec;
  if (!fs::is_directory(o.media / "config", ec)) return Fail(error, o.media.string() + " holds no install media");
  const TInstalledTree tree(FormRootPath(copyPath, InstalledTreeName));
  if (!IsEmptyOrMissing(tree.Root())) return Fail(error, tree.Root().string() + " exists already and is not empty");

  std::string why;
  // Gives false once the message is filled, so the calls chained with || stop at the first value
  // that cannot be written.
  auto write = [&](std::string_view name, std::string_view value) {
    if (WriteProductValue(store, name, value, &why)) return true;
    return Fail(error, "cannot write " + std::string(name) + " to the product key: " + why);
  };
  if (!write(ProductValue::CopyPath, copyPath) || !write(ProductValue::ProjectName, o.projectName)) return false;
  if (!o.userName.empty() && !write(ProductValue::UserName, o.userName)) return false;
  if (!o.compName.empty() && !write(ProductValue::CompName, o.compName)) return false;
  if (!write(ProductValue::DocRoot, InstalledTreeName) || !write(ProductValue::ApacheMySQL, WebStackToolName) ||
      !write(ProductValue::DocSize, ExpectedTreeSize) || !write(ProductValue::Version, InstallerVersion))
    return false;

  fs::create_directories(tree.Root(), ec);
  if (ec) return Fail(error, "cannot create " + tree.Root().string() + ": " + ec.message());
  std::size_t copied = 0;
  // CopyTree skips a file it cannot copy; count them against what the media holds.
  std::size_t expected = 0;
  // Five regular files and one link give 5 here. If CopyTree then skips one file, copied is 4 and
  // the check after the copy reports 1.
  for (auto it = fs::recursive_directory_iterator(o.media, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (fs::is_regular_file(it->symlink_status(ec))) ++expected;  // links are copied as links, without an event
  if (!CopyTree(o.media, tree.Root(), [&](const fs::path&, std::uint64_t) { ++copied; }))
    return Fail(error, "cannot read the install media " + o.media.string());
  if (copied != expected)
    return Fail(error, std::to_string(expected - copied) + " files of the media could not be copied");
  for (std::string_view folder : InstalledTreeFolders()) {
    fs::create_directories(tree.Root() / folder, ec);
    if (ec) return Fail(error, "cannot create " + (tree.Root() / folder).string() + ": " + ec.message());
  }

  // RewriteServerConfig is handed only the store, so the host and the ports must be in the product
  // key before it runs.
  if (!write(ProductValue::MyODBCName, OdbcDriverName) || !write(ProductValue::UninstallKeyName, UninstallEntryName) ||
      !write(ProductValue::IP, o.webHost) || !write(ProductValue::Port, std::to_string(o.webPort)) ||
      !write(ProductValue::MySQLPort, std::to_string(o.mysqlPort)))
    return false;
  if (!RewriteServerConfig(store, &why)) return Fail(error, "configuration: " + why);

  TIniFile systemIni(tree.SystemIni(), SystemIniMode);
  const std::string db = ReadSystemIni(systemIni, TSystemIniKey::Db);
  if (db.empty()) return Fail(error, "system.ini names no database");
  // The media's database is used only when both the mysql folder and the one system.ini names are
  // there. A data folder with other content, such as mysql alone, stops the layout rather than
  // being initialised over.
  if (!fs::is_directory(tree.DataDir() / "mysql", ec) || !fs::is_directory(tree.DatabaseDir(db), ec)) {
    if (!IsEmptyOrMissing(tree.DataDir()))
      return Fail(error, "the media's database folder is incomplete: " + tree.DataDir().string());
    // fs::remove deletes no folder that has content; the empty one goes so that
    // InitialiseDatabaseFolder can make its own.
    fs::remove(tree.DataDir(), ec);
    if (o.schemaFile.empty()) return Fail(error, "the media holds no database folder and no schema was given");
    if (!InitialiseDatabaseFolder(tree.DataDir(), db, o.schemaFile, &why, o.tools))
      return Fail(error, "database folder: " + why);
  }

  if (!PrepareDatabaseAccount(tree, o.dbUser, o.tools, &why)) return Fail(error, "database account: " + why);
  if (o.serverPort != 0 && !WriteSystemIni(systemIni, TSystemIniKey::SocketPort, std::to_string(o.serverPort), &why))
    return Fail(error, "cannot write system.ini: " + why);
  return true;
}

}  // namespace arv
