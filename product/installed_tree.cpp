/*
 * Keeps the installed tree's folder list as one constant table and hands out a view of it.
 */
#include "arv/product/installed_tree.h"

#include <array>

namespace arv {

std::span<const std::string_view> InstalledTreeFolders() {
  // Static storage keeps the returned span valid; a size above the row count would add empty
  // names.
  static constexpr std::array<std::string_view, 26> folders = {
      "Apache", "Apache/Conf", "Apache/logs",
      "oa", "oa/config", "oa/datafile", "oa/datafile/file", "oa/datafile/mail",
      "oa/datafile/mail/tempfile", "oa/clientupdate", "oa/server_log", "oa/pimage",
      "oa/pimage/loginfull", "oa/pimage/loginfull/default",
      "mysql", "mysql/bin", "mysql/tmp",
      "PHP", "myODBC", "BDE", "config", "bin", "serv", "data", "backupdata", "odbc4nt",
  };
  return folders;
}

}  // namespace arv
