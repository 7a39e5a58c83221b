/*
 * Checks how the server's settings are read from the product store and the system ini, and how the
 * age of the last database copy is judged. Each fixture test edits a fresh temporary installation,
 * calls `Load`, and compares `config_` and the option objects derived from it with expected
 * values. A table covers the settings that make loading fail, while later tests cover tuning
 * values that fall back to defaults and a savetime that is repaired and written back. The clock is
 * injected through `now_`, so the seven-day rule can be tested to the second.
 */
#include <gtest/gtest.h>

#include <thread>

#include "arv/product/product_key.h"
#include "arv/server/service/server_config.h"
#include "install_fixture.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

// Turns a fixed text into a time. It uses EXPECT because the fatal ASSERT macros need a function
// returning void; a bad text therefore yields the epoch and a recorded failure.
TimePoint At(const char* text) {
  auto t = ParseSaveTime(text);
  EXPECT_TRUE(t.has_value()) << text;
  return t.value_or(TimePoint{});
}

class ServerConfigTest : public ::testing::Test {
 protected:
  // Reads the install paths anew and then the configuration into the same `config_`, so a test can
  // change the ini and load again. The clock is a lambda over `this` and returns whatever `now_`
  // holds when it is called.
  bool Load(std::string* error = nullptr) {
    TInstallPaths paths;
    EXPECT_TRUE(ReadInstallPaths(install_.Store(), paths));
    return LoadServerConfig(install_.Store(), paths, [this] { return now_; }, config_, error);
  }

  TInstallation install_;
  TimePoint now_ = At("2024-03-10 10:00:00");
  TServerConfig config_;
};

// One row of the table: change is applied to a fresh installation before loading. The host and
// port are compared for valid rows alone, so rejected rows leave them at their defaults.
struct TConfigCase {
  const char* name;
  std::function<void(TInstallation&)> change;
  bool valid;
  const char* host = "";
  int port = 0;
};

class ServerConfigTableTest : public ServerConfigTest, public ::testing::WithParamInterface<TConfigCase> {};

TEST_P(ServerConfigTableTest, ReadsAndChecks) {
  const TConfigCase& c = GetParam();
  c.change(install_);
  std::string error;
  // Fatal on a mismatch, because the checks below would otherwise compare settings from a load
  // that ended differently than the row says.
  ASSERT_EQ(Load(&error), c.valid) << error;
  if (c.valid) {
    EXPECT_EQ(config_.database.host, c.host);
    EXPECT_EQ(config_.database.port, c.port);
    EXPECT_EQ(config_.Database().host, c.host);
    EXPECT_EQ(config_.Database().port, static_cast<unsigned>(c.port));
  } else {
    EXPECT_FALSE(error.empty());
  }
}

// The closure holds its own copies of the strings, as it is stored in the table and runs long
// after this call has returned.
auto Set(std::string section, std::string key, std::string value) {
  return [=](TInstallation& i) { i.SetIni(section, key, value); };
}
auto Remove(std::string section, std::string key) {
  return [=](TInstallation& i) { i.RemoveIni(section, key); };
}

const TConfigCase kConfigCases[] = {
    {"Template", [](TInstallation&) {}, true, "127.0.0.1", 3306},
    {"HostWithPort", Set("system", "host", "127.0.0.1:3307"), true, "127.0.0.1", 3307},
    {"HostWithoutPort", Set("system", "host", "localhost"), true, "localhost", 3306},
    {"EmptyHost", Set("system", "host", ""), true, "", 3306},
    {"OnlyPort", Set("system", "host", ":3310"), true, "", 3310},
    {"PortNoNumber", Set("system", "host", "127.0.0.1:abc"), false},
    {"PortEmpty", Set("system", "host", "127.0.0.1:"), false},
    {"PortTrailingText", Set("system", "host", "127.0.0.1:3307x"), false},
    {"PortNegative", Set("system", "host", "127.0.0.1:-3307"), false},
    {"PortZero", Set("system", "host", "127.0.0.1:0"), false},
    {"PortTooLarge", Set("system", "host", "127.0.0.1:65536"), false},
    {"SplitAtFirstColon", Set("system", "host", "a:3307:1"), false},
    {"EmptyPassword", Set("system", "password", ""), true, "127.0.0.1", 3306},
    {"MissingUser", Remove("system", "user"), false},
    {"MissingDb", Remove("system", "db"), false},
    {"EmptyVersionNo", Set("serves", "versionno", ""), false},
    {"MissingSocketPort", Remove("serves", "socketport"), false},
    {"SocketPortNoNumber", Set("serves", "socketport", "port"), false},
    {"SocketPortTooLarge", Set("serves", "socketport", "70000"), false},
    {"SocketPortZero", Set("serves", "socketport", "0"), false},
    {"MissingOdbcName",
     [](TInstallation& i) { ASSERT_TRUE(i.Store().DeleteValue(TKeyRoot::LocalMachine, ProductKeyPath, ProductValue::MyODBCName)); },
     false},
    {"MissingSystemIni", [](TInstallation& i) { fs::remove(i.Tree().SystemIni()); }, false},
};

// The row name becomes part of the test name, so names in the table must be unique and consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ServerConfigTableTest, ::testing::ValuesIn(kConfigCases),
                         [](const ::testing::TestParamInfo<TConfigCase>& row) { return row.param.name; });

TEST_F(ServerConfigTest, DerivesFoldersAndDatabaseSettings) {
  install_.SetIni("serves", "socketport", "8820");
  install_.SetIni("serves", "dolog", "1");
  ASSERT_TRUE(Load());
  const TInstalledTree& tree = install_.Tree();
  EXPECT_EQ(config_.socketport, 8820);
  EXPECT_EQ(config_.dolog, 1);
  EXPECT_EQ(config_.VersionNo, "2.3");
  EXPECT_EQ(config_.WebStackTool(), tree.BinDir() / "Vigil_oa");
  EXPECT_EQ(config_.DatabaseFolder(), tree.DataDir() / "arvona");
  EXPECT_EQ(config_.BackupFolder(), tree.BackupDataDir());
  const TSessionPaths s = config_.Sessions();
  // Appending an empty path adds a trailing separator, and path comparison treats that as a
  // difference. The session folders must therefore end in a separator, unlike the folders compared
  // above.
  EXPECT_EQ(s.MailTempDir, tree.MailTempDir() / "");
  EXPECT_EQ(s.NetDiskDir, tree.NetDiskDir() / "");
  EXPECT_EQ(s.ClientExePath, tree.ClientUpdateDir() / "Tallyhive.exe");
  EXPECT_EQ(s.UpdaterPath, tree.ClientUpdateDir() / "UpDate.exe");
  EXPECT_EQ(s.VersionNo, "2.3");
  const TDbConfig db = config_.Database();
  EXPECT_EQ(db.user, "arvona");
  EXPECT_EQ(db.password, "secret");
  EXPECT_EQ(db.database, "arvona");
}

TEST_F(ServerConfigTest, TuningSettingsAndTheirDefaults) {
  ASSERT_TRUE(Load());
  // `hardware_concurrency` may return 0 when the number is unknown, and a pool needs at least one
  // connection, hence the lower bound of 1.
  EXPECT_EQ(config_.dbPoolSize, std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(config_.sqlTimeLimitSeconds, 30u);
  EXPECT_EQ(config_.sqlResultCap, 64u * 1024 * 1024);
  // With no dbtimeout stored, the I/O timeout comes out ten seconds above the 30 second statement
  // limit, so the database can end a slow statement before the connection gives up on it.
  EXPECT_EQ(config_.Database().ioTimeoutSeconds, 40u) << "above the statement time limit";
  EXPECT_GT(config_.Listener({}).maxConnections, 5000u);
  EXPECT_EQ(config_.Listener({}).timings.loginDeadline, 30s);

  install_.SetIni("serves", "dbpoolsize", "1");
  install_.SetIni("serves", "sqltimelimit", "5");
  install_.SetIni("serves", "sqlresultcap", "1000");
  // A stored timeout is taken as it is: 7 here, not the 5 second statement limit plus a margin.
  install_.SetIni("serves", "dbtimeout", "7");
  install_.SetIni("serves", "maxconnections", "300");
  install_.SetIni("serves", "logindeadline", "12");
  ASSERT_TRUE(Load());
  EXPECT_EQ(config_.Database().poolSize, 1u);
  EXPECT_EQ(config_.Database().statementTimeLimitSeconds, 5u);
  EXPECT_EQ(config_.Database().resultSizeCap, 1000u);
  EXPECT_EQ(config_.Database().ioTimeoutSeconds, 7u);
  // `Listener` starts from the options passed in and overlays the configured limits, so a value
  // set by the caller, here the 5 ms backoff, has to come through.
  TListenerOptions given;
  given.acceptBackoffMin = 5ms;
  const TListenerOptions options = config_.Listener(given);
  EXPECT_EQ(options.maxConnections, 300u);
  EXPECT_EQ(options.timings.loginDeadline, 12s);
  EXPECT_EQ(options.acceptBackoffMin, 5ms) << "the other options are kept";

  // Unusable tuning values fall back to the default and loading still succeeds, unlike an unusable
  // socketport. "3x" shows that a number with text behind it is refused as a whole and not read as
  // 3.
  for (const char* bad : {"0", "-2", "many", "3x"}) {
    SCOPED_TRACE(bad);
    install_.SetIni("serves", "dbpoolsize", bad);
    ASSERT_TRUE(Load());
    EXPECT_EQ(config_.dbPoolSize, std::max(1u, std::thread::hardware_concurrency()));
  }
}

TEST_F(ServerConfigTest, MissingOrUnreadableSaveTimeBecomesNowAndIsWrittenBack) {
  // Besides plain nonsense, the list has a day and an hour that do not exist and a "T" in place of
  // the blank. The 1900 and 1899 dates are well formed but too early to count as a real time.
  for (const char* stored : {"", "yesterday", "2024-02-30 10:00:00", "2024-03-01 25:00:00", "1900-01-01 12:00:00",
                             "1899-12-30 00:00:00", "2024-03-01T10:00:00"}) {
    SCOPED_TRACE(stored);
    // The empty row stands for a missing key, which is removed because the previous round wrote a
    // valid time back.
    if (*stored)
      install_.SetIni("serves", "savetime", stored);
    else
      install_.RemoveIni("serves", "savetime");
    ASSERT_TRUE(Load());
    EXPECT_EQ(config_.savetime, now_);
    EXPECT_EQ(install_.Ini("serves", "savetime"), "2024-03-10 10:00:00");
    // The replacement time equals `now_`, so no days have passed and a fresh installation does not
    // start with a copy.
    EXPECT_FALSE(DatabaseCopyDue(config_, now_));
  }
}

TEST_F(ServerConfigTest, StoredSaveTimeIsKeptAndDecidesTheCopy) {
  struct Row {
    const char* stored;
    bool due;
  } rows[] = {
      {"2024-03-03 10:00:00", true},   // exactly seven days
      {"2024-03-03 10:00:01", false},  // a second less
      {"2024-02-01 00:00:00", true},
      {"1900-01-02 00:00:00", true},   // the first moment that counts as a real time
      {"2024-03-09 10:00:00", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored);
    install_.SetIni("serves", "savetime", row.stored);
    ASSERT_TRUE(Load());
    // A usable time must stay untouched by loading. If it were rewritten to the current time at
    // each start, a server restarted within the week would push the copy off again and again.
    EXPECT_EQ(install_.Ini("serves", "savetime"), row.stored);
    EXPECT_EQ(FormatSaveTime(config_.savetime), row.stored);
    EXPECT_EQ(DatabaseCopyDue(config_, now_), row.due);
  }
}

TEST(SaveTimeText, ReadsBackWhatItWrites) {
  const auto base = std::chrono::system_clock::from_time_t(1700000000);
  // The offsets cover both sides of 1970: sixty years of 365 days are 1,892,160,000 seconds, which
  // takes the base of 1,700,000,000 to -192,160,000, a moment in 1963.
  for (auto offset : {hours(0), hours(24 * 100), hours(24 * 365 * 20 + 7), hours(-24 * 365 * 60)}) {
    const auto t = base + offset;
    const std::string text = FormatSaveTime(t);
    SCOPED_TRACE(text);
    const auto back = ParseSaveTime(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(FormatSaveTime(*back), text);
    // The text has a resolution of one second, so the comparison is made in whole seconds.
    EXPECT_EQ(*back, std::chrono::time_point_cast<std::chrono::seconds>(t));
  }
}

TEST_F(ServerConfigTest, InstallPaths) {
  TInstallPaths paths;
  ASSERT_TRUE(ReadInstallPaths(install_.Store(), paths));
  EXPECT_EQ(paths.RootPath, install_.Tree().Root());
  EXPECT_EQ(paths.OaDir, install_.Tree().OaDir() / "");
  EXPECT_EQ(paths.BinDir, install_.Tree().BinDir() / "");

  fs::remove_all(install_.Tree().OaDir());
  EXPECT_FALSE(ReadInstallPaths(install_.Store(), paths));
  // The paths are filled in even when the check fails, so a caller can report which folder is
  // missing.
  EXPECT_EQ(paths.OaDir, install_.Tree().OaDir() / "") << "names the missing folder";

  WriteProductValue(install_.Store(), ProductValue::CopyPath, "");
  EXPECT_FALSE(ReadInstallPaths(install_.Store(), paths));
}

}  // namespace
}  // namespace arv::test

namespace arv::test {
namespace {

// A week is seven calendar days also across a change to daylight-saving time.
TEST(DatabaseCopyDueTest, CountsCalendarDaysAcrossDaylightSavingChanges) {
  const char* old = std::getenv("TZ");
  // Copied before `setenv` runs, because changing the variable may invalidate the pointer from
  // `getenv`.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  TServerConfig config;
  // From 10:00 on March 3 to 10:00 on March 10 just 167 hours pass, as one hour is skipped that
  // morning. A rule of 168 hours would call the copy not due; the calendar rule calls it due.
  config.savetime = At("2024-03-03 10:00:00");  // DST began on 2024-03-10 at 02:00
  EXPECT_TRUE(DatabaseCopyDue(config, At("2024-03-10 10:00:00")));
  EXPECT_FALSE(DatabaseCopyDue(config, At("2024-03-10 09:59:59")));
  // An unset variable is restored as unset, since an empty TZ means something else to the C
  // library. The checks above are non-fatal, so this point is reached even when they fail and
  // later tests keep their time zone.
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace arv::test
