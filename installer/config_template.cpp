/*
 * Rebuilds a server's live configuration files from the templates in its tree and fits them to the
 * ports and path recorded under the product key. RewriteServerConfig drives the work: it saves a
 * few values of the live system.ini, copies each template over its live file, applies the text
 * replacements in list order and writes the saved values back. The order matters, because copying
 * discards what the live files held and the replacements look for the templates' original text.
 * The first failure ends the run with false and a message.
 */
#include "arv/installer/config_template.h"

#include <array>

#include "arv/common/file_helpers.h"
#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"
#include "arv/platform/core/ini_file.h"
#include "arv/product/product_key.h"
#include "arv/product/system_ini.h"

namespace arv {

namespace fs = std::filesystem;

// The last entry must stay system.ini: RewriteServerConfig uses back() to find the file whose
// values it saves and the one it closes to other users. The span points into a static array, so it
// stays valid after the return.
std::span<const TConfigTemplate> ConfigTemplates() {
  static constexpr std::array<TConfigTemplate, 4> templates = {{
      {"mymy.cnf", "mysql/mymy.cnf"},
      {"php.ini", "Apache/php.ini"},
      {"httpd.conf", "Apache/Conf/httpd.conf"},
      {"system.ini", "oa/config/system.ini"},
  }};
  return templates;
}

std::vector<TReplacement> ServerConfigReplacements(const fs::path& tree, std::string_view mysqlPort,
                                                   std::string_view webPort) {
  const std::string root = tree.string();
  const std::string db(mysqlPort);
  const std::string web(webPort);
  return {
      {"mysql/mymy.cnf", "port=2001", "port=" + db},
      {"mysql/mymy.cnf", std::string(TreePlaceholder), root},
      {"Apache/php.ini", "mysql.default_port =2001", "mysql.default_port =" + db},
      {"Apache/php.ini", std::string(ZendPlaceholder), root + "/bin/" + std::string(ZendPlaceholder)},
      {"Apache/php.ini", std::string(TreePlaceholder), root},
      {"Apache/Conf/httpd.conf", "Port 2000", "Port " + web},
      {"Apache/Conf/httpd.conf", std::string(TreePlaceholder), root},
      {"oa/config/system.ini", "host=localhost", "host=127.0.0.1:" + db},
  };
}

bool RewriteServerConfig(const TKeyStore& store, std::string* error) {
  const std::string copyPath = ReadProductValue(store, ProductValue::CopyPath);
  const std::string mysqlPort = ReadProductValue(store, ProductValue::MySQLPort);
  const std::string webPort = ReadProductValue(store, ProductValue::Port);
  if (copyPath.empty() || mysqlPort.empty() || webPort.empty())
    return Fail(error, "the product key lacks CopyPath, MySQLPort or Port");
  // The installer's own tree name, whatever DocRoot says.
  const fs::path tree = FormRootPath(copyPath, InstalledTreeName);

  // What the installation wrote into its system.ini after the template: its own database account
  // and the server's port. The server could not log in to its database without them.
  const fs::path systemIni = tree / ConfigTemplates().back().liveFile;
  // Must be filled before the copy loop, which overwrites the file these values come from.
  std::vector<std::pair<TSystemIniKey, std::string>> kept;
  {
    std::error_code ec;
    const TIniFile live(systemIni, SystemIniMode);
    if (fs::exists(systemIni, ec))
      for (TSystemIniKey key : {TSystemIniKey::User, TSystemIniKey::Password, TSystemIniKey::SocketPort}) {
        const TSystemIniEntry& entry = SystemIniEntry(key);
        // A key absent from the live file is not kept, so whatever the template says about it
        // stands.
        if (live.ValueExists(entry.section, entry.key)) kept.emplace_back(key, ReadSystemIni(live, key));
      }
  }

  for (const TConfigTemplate& t : ConfigTemplates()) {
    const fs::path from = tree / "config" / t.templateName;
    const fs::path to = tree / t.liveFile;
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return Fail(error, "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message());
    // The live file of system.ini will hold the database password.
    const fs::perms perms = t.liveFile == ConfigTemplates().back().liveFile
                                ? fs::perms::owner_read | fs::perms::owner_write
                                : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read;
    fs::permissions(to, perms, fs::perm_options::replace, ec);
    if (ec) return Fail(error, "cannot set the permissions of " + to.string() + ": " + ec.message());
  }

  for (const TReplacement& r : ServerConfigReplacements(tree, mysqlPort, webPort)) {
    const fs::path file = tree / r.liveFile;
    std::string content;
    if (ReadWholeFile(file, content) != TReadStatus::Ok)
      return Fail(error, "missing configuration file " + file.string());
    // Makes a template without the expected text an error, instead of leaving a file with the
    // wrong port or path unnoticed.
    if (content.find(r.oldText) == std::string::npos)
      return Fail(error, "placeholder \"" + r.oldText + "\" not found in " + file.string());
    try {
      if (!ReplaceInFile(file, r.oldText, r.newText))
        return Fail(error, "missing configuration file " + file.string());
    } catch (const fs::filesystem_error& e) {
      return Fail(error, std::string("cannot rewrite ") + file.string() + ": " + e.what());
    }
  }
  // A new object, opened after the copy and the replacements, so the saved values go into the
  // rewritten file.
  TIniFile live(systemIni, SystemIniMode);
  std::string why;
  for (const auto& [key, value] : kept)
    if (!WriteSystemIni(live, key, value, &why)) return Fail(error, "cannot write " + systemIni.string() + ": " + why);
  return true;
}

}  // namespace arv
