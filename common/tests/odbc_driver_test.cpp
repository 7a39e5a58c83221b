/*
 * Registers the MariaDB ODBC driver in a private odbcinst.ini and checks the result three ways:
 * the file's text, what the odbcinst tool reads back, and a real connection attempt through the
 * driver manager. The fixture points ODBCSYSINI at a temporary folder before a test body runs, so
 * the system's own list stays out of it. The long test is one sequence: register twice, query,
 * connect, then unregister twice, with each step relying on the file the one before left.
 */
#include "arv/common/odbc_driver.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include "arv/platform/core/spawn.h"
#include "arv/testsupport/free_port.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// A private odbcinst.ini: unixODBC takes its folder from ODBCSYSINI.
class OdbcDriverTest : public ::testing::Test {
 protected:
  std::string Ini() const { return ReadFileBytes(dir_.Path() / "odbcinst.ini"); }
  // What unixODBC's own tool reads back.
  std::string Query(const std::vector<std::string>& args) {
    // The tool's output is collected through the log file, so the run has to be waited for before
    // the file is read.
    TSpawnOptions options;
    options.mode = TSpawnMode::Waited;
    options.logFile = dir_.Path() / "query.log";
    std::error_code ec;
    // An earlier query's output goes first, so the text read back can only come from this run.
    fs::remove(options.logFile, ec);
    Spawn("/usr/bin/odbcinst", args, options);
    return ReadFileBytes(options.logFile);
  }

  TTempFolder dir_;
  // Members are built in the order they are declared, and this one needs the folder's path, so it
  // must stay below dir_.
  TScopedEnv sysIni_{"ODBCSYSINI", dir_.Path().string()};
};

TEST_F(OdbcDriverTest, TheDriverIsRegisteredOnceWithItsValuesAndLoads) {
  const fs::path driver = MariaDbOdbcDriver();
  ASSERT_TRUE(fs::exists(driver)) << driver;
  // A foreign driver is there from the start, to show that registering and removing leave it
  // alone.
  WriteFileBytes(dir_.Path() / "odbcinst.ini", "[Other]\nDriver=/usr/lib/other.so\n");
  std::string error;
  ASSERT_TRUE(RegisterOdbcDriver(driver, "ArvMyODBC", &error)) << error;
  const std::string once = Ini();
  ASSERT_TRUE(RegisterOdbcDriver(driver, "ArvMyODBC", &error)) << error;
  EXPECT_EQ(Ini(), once) << "a second run leaves one set of values";

  const std::string values = Query({"-q", "-d", "-n", "ArvMyODBC"});
  // UsageCount is 2 although the file did not change with the second run, so it is a fixed value
  // and not a count of registrations. The added newline keeps a longer value from matching.
  for (const std::string& line : {"Driver=" + driver.string(), "Setup=" + driver.string(), std::string("SQLLevel=1"),
                                 std::string("FileUsage=0"), std::string("DriverODBCVer=02.50"),
                                 std::string("ConnectFunctions=YYY"), std::string("APILevel=1"),
                                 std::string("CpTimeout=120"), std::string("UsageCount=2")})
    EXPECT_NE(values.find(line + "\n"), std::string::npos) << line << " in\n" << values;
  const std::string drivers = Query({"-q", "-d"});
  EXPECT_NE(drivers.find("[ArvMyODBC]"), std::string::npos) << drivers;
  EXPECT_NE(drivers.find("[Other]"), std::string::npos) << "the file's other drivers stay: " << drivers;
  EXPECT_NE(once.find("[ODBC Drivers]\nArvMyODBC=installed\n"), std::string::npos) << once;

  // The driver manager finds and loads the driver by its name: with nobody on the port, the driver
  // itself answers that it cannot connect.
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
  // The braces hold the registered name, not a path, so the manager has to look the driver up in
  // the private file.
  std::string connect = "DRIVER={ArvMyODBC};SERVER=127.0.0.1;PORT=" + std::to_string(FreeTcpPort()) + ";UID=x;PWD=y";
  const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT);
  // An SQLSTATE has five characters and a closing zero.
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR message[512] = {};
  SQLSMALLINT length = 0;
  // The diagnostics belong to the connection handle, so they are read before it is freed.
  SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length);
  EXPECT_FALSE(SQL_SUCCEEDED(rc));
  EXPECT_STRNE(reinterpret_cast<char*>(state), "IM002") << "the manager found no such driver: " << message;
  EXPECT_STRNE(reinterpret_cast<char*>(state), "IM003") << "the driver did not load: " << message;
  // A search from the end limited to position 0 tests for a prefix; the manager's own messages do
  // not begin this way.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(message)).rfind("[ma-", 0), 0u) << "the driver speaks: " << message;
  // The connection goes before its environment, which can't be freed while it still has one.
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);

  // The removal takes the driver and its line and leaves the others; a second one finds nothing to
  // do. (unixODBC keeps the first ODBCSYSINI of a process: this runs in the same test.)
  ASSERT_TRUE(UnregisterOdbcDriver("ArvMyODBC", &error)) << error;
  const std::string removed = Ini();
  // The name must be gone from the whole file: its section as well as its line under [ODBC
  // Drivers].
  EXPECT_EQ(removed.find("ArvMyODBC"), std::string::npos) << removed;
  EXPECT_NE(removed.find("[Other]"), std::string::npos) << removed;
  EXPECT_TRUE(UnregisterOdbcDriver("ArvMyODBC", &error)) << error;
  EXPECT_EQ(Ini(), removed);
}

TEST_F(OdbcDriverTest, AMissingDriverFileRegistersNothing) {
  std::string error;
  EXPECT_FALSE(RegisterOdbcDriver(dir_.Path() / "no-driver.so", "ArvMyODBC", &error));
  EXPECT_FALSE(error.empty());
  // The check for the driver file comes before any writing, so a failure leaves no half-made
  // entry.
  EXPECT_EQ(Ini(), "");
}

}  // namespace
}  // namespace arv::test
