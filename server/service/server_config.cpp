/*
 * Turns the product key and system.ini into one checked TServerConfig. ReadInstallPaths comes
 * first, since its RootPath leads to system.ini and to the folders formed later; LoadServerConfig
 * then reads the values, limits some of them and refuses the first fault. The member functions
 * derive the settings for sessions, database and listener from the loaded values. DatabaseCopyDue
 * compares savetime with the present time.
 */
#include "arv/server/service/server_config.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <thread>

#include "arv/platform/core/error_text.h"
#include "arv/platform/core/ini_file.h"
#include "arv/product/installed_tree.h"
#include "arv/product/product_key.h"
#include "arv/product/system_ini.h"

namespace arv {

namespace fs = std::filesystem;
using TSysClock = std::chrono::system_clock;

bool ReadInstallPaths(const TKeyStore& store, TInstallPaths& paths) {
  const std::string copyPath = ReadProductValue(store, ProductValue::CopyPath);
  const std::string docRoot = ReadProductValue(store, ProductValue::DocRoot);
  const TInstalledTree tree(FormRootPath(copyPath, docRoot));
  paths.RootPath = tree.Root();
  // Joining an empty name adds a closing separator: "/x/oa" becomes "/x/oa/".
  paths.OaDir = tree.OaDir() / "";
  paths.BinDir = tree.BinDir() / "";
  if (copyPath.empty()) return false;
  std::error_code ec;
  // With ec, a folder that cannot be examined counts as absent instead of throwing.
  return fs::is_directory(paths.OaDir, ec);
}

fs::path TServerConfig::SystemIni() const { return TInstalledTree(paths.RootPath).SystemIni(); }

fs::path TServerConfig::DatabaseFolder() const { return TInstalledTree(paths.RootPath).DatabaseDir(db); }

fs::path TServerConfig::BackupFolder() const { return TInstalledTree(paths.RootPath).BackupDataDir(); }

TSessionPaths TServerConfig::Sessions() const {
  const TInstalledTree tree(paths.RootPath);
  TSessionPaths s;
  s.MailTempDir = tree.MailTempDir() / "";
  s.NetDiskDir = tree.NetDiskDir() / "";
  s.ClientExePath = tree.ClientExePath();
  s.UpdaterPath = tree.UpdaterPath();
  s.VersionNo = VersionNo;
  return s;
}

// Meant for a configuration that LoadServerConfig accepted: a port of -1 would turn into
// 4294967295 in the cast to unsigned.
TDbConfig TServerConfig::Database() const {
  TDbConfig c;
  c.host = database.host;
  c.port = static_cast<unsigned>(database.port);
  c.user = user;
  c.password = password;
  c.database = db;
  c.poolSize = dbPoolSize;
  c.statementTimeLimitSeconds = sqlTimeLimitSeconds;
  c.resultSizeCap = sqlResultCap;
  c.ioTimeoutSeconds = dbTimeoutSeconds;
  return c;
}

// Works on its own copy of the options and overwrites two values; the caller's other choices stay.
TListenerOptions TServerConfig::Listener(TListenerOptions options) const {
  options.maxConnections = maxConnections;
  options.timings.loginDeadline = loginDeadline;
  return options;
}

bool LoadServerConfig(const TKeyStore& store, const TInstallPaths& paths, const TClock& now, TServerConfig& config,
                      std::string* error) {
  // Starts from the defaults, so nothing of an earlier load remains. After a false return, config
  // holds what was read up to then.
  config = TServerConfig{};
  config.paths = paths;
  const fs::path iniPath = config.SystemIni();
  std::error_code ec;
  if (!fs::is_regular_file(iniPath, ec)) return Fail(error, "no " + iniPath.string());
  TIniFile ini(iniPath, SystemIniMode);

  config.MyODBCName = ReadProductValue(store, ProductValue::MyODBCName);
  config.ApacheMySQL = ReadProductValue(store, ProductValue::ApacheMySQL);

  config.database = SplitDbHost(ReadSystemIni(ini, TSystemIniKey::Host));
  config.user = ReadSystemIni(ini, TSystemIniKey::User);
  config.password = ReadSystemIni(ini, TSystemIniKey::Password);
  config.db = ReadSystemIni(ini, TSystemIniKey::Db);
  config.VersionNo = ReadSystemIni(ini, TSystemIniKey::VersionNo);
  config.socketport = ParsePort(ReadSystemIni(ini, TSystemIniKey::SocketPort));
  // A missing dolog reads as 0, which starts no alive marks.
  config.dolog = ini.ReadInteger(SystemIniEntry(TSystemIniKey::DoLog).section, SystemIniEntry(TSystemIniKey::DoLog).key, 0);

  // A new savetime is written before the checks at the end, so it is on file even when they refuse
  // the configuration.
  const auto saved = ParseSaveTime(ReadSystemIni(ini, TSystemIniKey::SaveTime));
  if (saved) {
    config.savetime = *saved;
  } else {
    // So the first start copies nothing.
    config.savetime = now();
    WriteSystemIni(ini, TSystemIniKey::SaveTime, FormatSaveTime(config.savetime));
  }

  // Without a positive setting the pool gets one connection per hardware thread.
  // hardware_concurrency() may return 0 when the number is unknown, hence the lower bound of 1.
  const long long pool = ReadSystemIniPositive(ini, TSystemIniKey::DbPoolSize);
  config.dbPoolSize = pool > 0 ? static_cast<std::size_t>(pool)
                               : std::max<std::size_t>(1, std::thread::hardware_concurrency());
  // Limited to one day in seconds: 100000 becomes 86400. The limit also keeps a huge value from
  // wrapping in the cast, where 4294967297 would become 1.
  config.sqlTimeLimitSeconds = static_cast<unsigned>(std::min<long long>(ReadSystemIniPositive(ini, TSystemIniKey::SqlTimeLimit), 86400));
  config.sqlResultCap = static_cast<std::size_t>(ReadSystemIniPositive(ini, TSystemIniKey::SqlResultCap));
  constexpr long long Day = 86400;
  config.dbTimeoutSeconds = static_cast<unsigned>(std::min(ReadSystemIniPositive(ini, TSystemIniKey::DbTimeout), Day));
  config.maxConnections = static_cast<std::size_t>(ReadSystemIniPositive(ini, TSystemIniKey::MaxConnections));
  config.loginDeadline = std::chrono::seconds(std::min(ReadSystemIniPositive(ini, TSystemIniKey::LoginDeadline), Day));

  // The checks run after all values are read and stop at the first fault, so error names one even
  // if several exist.
  if (config.MyODBCName.empty()) return Fail(error, "MyODBCName is empty");
  if (config.user.empty()) return Fail(error, "user is empty");
  if (config.db.empty()) return Fail(error, "db is empty");
  if (config.VersionNo.empty()) return Fail(error, "versionno is empty");
  if (config.socketport < 0) return Fail(error, "socketport is no port");
  if (config.database.port < 0) return Fail(error, "the port of host is no port");
  return true;
}

// From 2024-03-03 10:00 to 2024-03-10 10:00 the difference is 604800 seconds, which is just due;
// from 2024-03-04 10:00 it is 518400 and not due. A savetime in the future gives a negative
// difference and no copy.
bool DatabaseCopyDue(const TServerConfig& config, TSysClock::time_point now) {
  // Counted in wall-clock days, so a daylight-saving change in between moves nothing.
  auto wall = [](TSysClock::time_point t) {
    const std::time_t seconds = TSysClock::to_time_t(t);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    // timegm takes the local date and time as if they were UTC. A week that loses an hour to the
    // clock change lasts 167 real hours but still counts as 604800 seconds.
    return static_cast<long long>(timegm(&tm));
  };
  return wall(now) - wall(config.savetime) >= 7LL * 24 * 3600;
}

}  // namespace arv
