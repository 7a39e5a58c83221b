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

namespace {

std::optional<std::time_t> LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  const std::tm asked = tm;
  const std::time_t t = std::mktime(&tm);
  // mktime normalises impossible dates (Feb 30); those are refused. The hour may move across a
  // daylight-saving gap, which is a real time all the same.
  if (tm.tm_year != asked.tm_year || tm.tm_mon != asked.tm_mon || tm.tm_mday != asked.tm_mday) return std::nullopt;
  return t;
}

}  // namespace

bool ReadInstallPaths(const TKeyStore& store, TInstallPaths& paths) {
  const std::string copyPath = ReadProductValue(store, ProductValue::CopyPath);
  const std::string docRoot = ReadProductValue(store, ProductValue::DocRoot);
  const TInstalledTree tree(FormRootPath(copyPath, docRoot));
  paths.RootPath = tree.Root();
  paths.OaDir = tree.OaDir() / "";
  paths.BinDir = tree.BinDir() / "";
  if (copyPath.empty()) return false;
  std::error_code ec;
  return fs::is_directory(paths.OaDir, ec);
}

std::string FormatSaveTime(TSysClock::time_point time) {
  const std::time_t t = TSysClock::to_time_t(time);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::optional<TSysClock::time_point> ParseSaveTime(std::string_view text) {
  // Exactly "dddd-dd-dd dd:dd:dd".
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto number = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const auto t = LocalTime(number(0, 4), number(5, 2), number(8, 2), hour, minute, second);
  static const std::optional<std::time_t> kFirstDay = LocalTime(1900, 1, 2, 0, 0, 0);
  if (!t || !kFirstDay || *t < *kFirstDay) return std::nullopt;
  return TSysClock::from_time_t(*t);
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

TListenerOptions TServerConfig::Listener(TListenerOptions options) const {
  options.maxConnections = maxConnections;
  options.timings.loginDeadline = loginDeadline;
  return options;
}

bool LoadServerConfig(const TKeyStore& store, const TInstallPaths& paths, const TClock& now, TServerConfig& config,
                      std::string* error) {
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
  config.dolog = ini.ReadInteger(SystemIniEntry(TSystemIniKey::DoLog).section, SystemIniEntry(TSystemIniKey::DoLog).key, 0);

  const auto saved = ParseSaveTime(ReadSystemIni(ini, TSystemIniKey::SaveTime));
  if (saved) {
    config.savetime = *saved;
  } else {
    // So the first start copies nothing.
    config.savetime = now();
    WriteSystemIni(ini, TSystemIniKey::SaveTime, FormatSaveTime(config.savetime));
  }

  const long long pool = ReadSystemIniPositive(ini, TSystemIniKey::DbPoolSize);
  config.dbPoolSize = pool > 0 ? static_cast<std::size_t>(pool)
                               : std::max<std::size_t>(1, std::thread::hardware_concurrency());
  config.sqlTimeLimitSeconds = static_cast<unsigned>(std::min<long long>(ReadSystemIniPositive(ini, TSystemIniKey::SqlTimeLimit), 86400));
  config.sqlResultCap = static_cast<std::size_t>(ReadSystemIniPositive(ini, TSystemIniKey::SqlResultCap));
  constexpr long long Day = 86400;
  config.dbTimeoutSeconds = static_cast<unsigned>(std::min(ReadSystemIniPositive(ini, TSystemIniKey::DbTimeout), Day));
  config.maxConnections = static_cast<std::size_t>(ReadSystemIniPositive(ini, TSystemIniKey::MaxConnections));
  config.loginDeadline = std::chrono::seconds(std::min(ReadSystemIniPositive(ini, TSystemIniKey::LoginDeadline), Day));

  if (config.MyODBCName.empty()) return Fail(error, "MyODBCName is empty");
  if (config.user.empty()) return Fail(error, "user is empty");
  if (config.db.empty()) return Fail(error, "db is empty");
  if (config.VersionNo.empty()) return Fail(error, "versionno is empty");
  if (config.socketport < 0) return Fail(error, "socketport is no port");
  if (config.database.port < 0) return Fail(error, "the port of host is no port");
  return true;
}

bool DatabaseCopyDue(const TServerConfig& config, TSysClock::time_point now) {
  // Counted in wall-clock days, so a daylight-saving change in between moves nothing.
  auto wall = [](TSysClock::time_point t) {
    const std::time_t seconds = TSysClock::to_time_t(t);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return static_cast<long long>(timegm(&tm));
  };
  return wall(now) - wall(config.savetime) >= 7LL * 24 * 3600;
}

}  // namespace arv
