// The installed tree (RootPath) and the paths inside it that more than one program uses. Folder
// names keep their original spelling and case (Apache, Conf, PHP, myODBC, BDE, ...).
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

namespace arv {

class TInstalledTree {
 public:
  explicit TInstalledTree(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& Root() const { return root_; }

  std::filesystem::path ApacheDir() const { return root_ / "Apache"; }
  std::filesystem::path HttpdConf() const { return ApacheDir() / "Conf" / "httpd.conf"; }
  std::filesystem::path PhpIni() const { return ApacheDir() / "php.ini"; }
  std::filesystem::path ApacheLogDir() const { return ApacheDir() / "logs"; }
  std::filesystem::path ApachePidFile() const { return ApacheLogDir() / "httpd.pid"; }

  std::filesystem::path OaDir() const { return root_ / "oa"; }
  std::filesystem::path OaConfigDir() const { return OaDir() / "config"; }
  std::filesystem::path SystemIni() const { return OaConfigDir() / "system.ini"; }
  std::filesystem::path IndexPhp() const { return OaDir() / "index.php"; }  // marks an intact tree
  std::filesystem::path NetDiskDir() const { return OaDir() / "datafile" / "file"; }
  std::filesystem::path MailTempDir() const { return OaDir() / "datafile" / "mail" / "tempfile"; }
  std::filesystem::path ClientUpdateDir() const { return OaDir() / "clientupdate"; }
  // What updating clients download; the names are part of the protocol.
  std::filesystem::path ClientExePath() const { return ClientUpdateDir() / "Tallyhive.exe"; }
  std::filesystem::path UpdaterPath() const { return ClientUpdateDir() / "UpDate.exe"; }
  std::filesystem::path ServerLogDir() const { return OaDir() / "server_log"; }
  // The server's log, which the installer reads when the service does not start.
  std::filesystem::path ServerLogFile() const { return ServerLogDir() / "SERVES ERROR.INI"; }

  std::filesystem::path MysqlDir() const { return root_ / "mysql"; }
  std::filesystem::path MymyCnf() const { return MysqlDir() / "mymy.cnf"; }
  std::filesystem::path MysqlPidFile() const { return MysqlDir() / "mysqld.pid"; }
  std::filesystem::path MysqlSocket() const { return MysqlDir() / "mysqld.sock"; }
  std::filesystem::path MysqlTmpDir() const { return MysqlDir() / "tmp"; }

  std::filesystem::path ConfigDir() const { return root_ / "config"; }  // the templates
  std::filesystem::path BinDir() const { return root_ / "bin"; }
  std::filesystem::path ServDir() const { return root_ / "serv"; }
  std::filesystem::path DataDir() const { return root_ / "data"; }  // the database server's folder
  std::filesystem::path DatabaseDir(std::string_view db) const { return DataDir() / db; }
  std::filesystem::path BackupDataDir() const { return root_ / "backupdata"; }

 private:
  std::filesystem::path root_;
};

// Every folder of a tree, relative to its root, parents before children: the media and a fresh
// installation hold all of them, empty or not.
std::span<const std::string_view> InstalledTreeFolders();

}  // namespace arv
