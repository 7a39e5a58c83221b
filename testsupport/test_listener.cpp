/*
 * Builds a listener with what its sessions need: a temporary folder tree and a connection pool to
 * one database of the shared MariaDB server. The constructor prepares the parts, and Start binds
 * the socket before it hands them to the listener, so tests call it before they connect. AddStaff
 * writes rows straight into the shared server and needs no listener, only the same database name.
 */
#include "arv/testsupport/test_listener.h"

#include <stdlib.h>

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "arv/common/text_helpers.h"
#include "arv/server/db/db_connection.h"
#include "arv/testsupport/private_mariadb.h"

namespace arv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TTestListener::TTestListener(const std::string& database, std::string versionNo, const TStatementCatalogue& catalogue) {
  std::string pattern = (fs::temp_directory_path() / "testlistener-XXXXXX").string();
  // mkdtemp replaces the X's inside pattern itself, which afterwards holds the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  root_ = pattern;
  paths_.MailTempDir = root_ / "mail";
  paths_.NetDiskDir = root_ / "file";
  paths_.ClientExePath = root_ / "update" / "Tallyhive.exe";
  paths_.UpdaterPath = root_ / "update" / "UpDate.exe";
  paths_.VersionNo = std::move(versionNo);
  for (const fs::path& folder : {paths_.MailTempDir, paths_.NetDiskDir, paths_.ClientExePath.parent_path()})
    fs::create_directories(folder);

  TPrivateMariaDb& server = SharedMariaDb();
  TDbConfig config;
  config.host = server.Host();
  config.port = server.Port();
  config.user = server.User();
  config.password = server.Password();
  config.database = database;
  config.poolSize = 2;
  pool_ = std::make_unique<TDbPool>(config);
  // Built on the pool by reference, so the pool has to outlive it; the destructor resets the two
  // in that order.
  database_ = std::make_unique<TDbSessionDatabase>(*pool_, catalogue);
  listener_ = std::make_unique<TSocketMain>(0, running_);
}

TTestListener::~TTestListener() {
  // The sessions use the database and the folders: they end first.
  listener_->Stop();
  listener_.reset();
  database_.reset();
  pool_.reset();
  std::error_code ec;
  // With an error_code a failed delete is ignored; the throwing form would end the test program
  // from within a destructor.
  fs::remove_all(root_, ec);
}

::testing::AssertionResult TTestListener::Start() {
  const TListenResult bound = listener_->BindAndListen();
  if (!bound.ok) return ::testing::AssertionFailure() << "bind and listen: " << bound.message;
  TListenerOptions options;
  options.timings.unhandledPause = 20ms;
  // Failed logins of one test still slow its next ones, but not by whole seconds.
  options.loginThrottle.firstDelay = 5ms;
  options.loginThrottle.maxDelay = 20ms;
  options.lowestPriority = false;
  if (!listener_->Configure(*database_, paths_, options))
    return ::testing::AssertionFailure() << "the listener refused its configuration";
  return ::testing::AssertionSuccess();
}

void AddStaff(const std::string& database, const TTestStaff& staff) {
  const auto text = [](const std::string& value) { return "'" + QuoteSqlText(value) + "'"; };
  std::string columns = "STUFFID, NAME, DEPARTCODE, PASSWORD";
  std::string values = text(staff.code) + ", " + text(staff.name) + ", " + text(staff.departCode) + ", " +
                       text(ScrambleText(staff.code, staff.password));
  const std::pair<const char*, const std::optional<std::string>*> optional[] = {
      {"LIMCODE", &staff.limCode},
      {"BASFUN", &staff.basFun},
      {"GROUPLIST", &staff.groupList},
      {"ISLEAVE", &staff.isLeave},
  };
  for (const auto& [column, value] : optional) {
    // An unset field is left out of the INSERT, so the table's own default applies, while an empty
    // string is written as ''. Name and value are appended together to stay aligned: a limCode of
    // 5 adds ", LIMCODE" to one list and ", '5'" to the other.
    if (!value->has_value()) continue;
    columns += std::string(", ") + column;
    values += ", " + text(**value);
  }
  SharedMariaDb().Execute(database, "INSERT INTO ASTUFF (" + columns + ") VALUES (" + values + ")");
}

void AddStaff(const std::string& database, const std::string& code, const std::string& name,
              const std::string& password, const std::string& departCode) {
  // The values are matched by position and the first four are all strings, so a swapped pair would
  // still compile. The four empty braces leave the optional columns unset.
  AddStaff(database, TTestStaff{code, name, password, departCode, {}, {}, {}, {}});
}

}  // namespace arv::test
