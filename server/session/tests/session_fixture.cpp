/*
 * Runs a listener on the suite's private MariaDB for the session tests. Staff rows, connection
 * pool and database object are made once per suite and shared by its tests, while folders and
 * listener are made anew for each test. Teardown reverses the order of making: the listener stops
 * first, then the database object goes, then the pool it works on. The listener's log callback and
 * the tests run on different threads and share log_ under logMutex_.
 */
#include "session_fixture.h"

#include <gtest/gtest.h>

#include <random>

#include "arv/common/text_helpers.h"

namespace arv::test {

std::unique_ptr<TDbPool> SessionServerTest::pool_;
std::unique_ptr<TDbSessionDatabase> SessionServerTest::database_;

namespace {

void InsertStaff(const std::string& database, const std::string& code, const std::string& password) {
  const std::string stored = ScrambleText(code, password);
  SharedMariaDb().Execute(database,
                          "INSERT INTO ASTUFF (STUFFID, NAME, PASSWORD) VALUES ('" + QuoteSqlText(code) + "', 'n', '" +
                              QuoteSqlText(stored) + "')");
}

}  // namespace

void SessionServerTest::SetUpTestSuite() {
  OaDatabaseTest::SetUpTestSuite();
  InsertStaff(SuiteDatabase(), StaffCode, StaffPassword);
  InsertStaff(SuiteDatabase(), "LI", "Secret");
  InsertStaff(SuiteDatabase(), DuplicateCode, "dup");
  // The second row with this code is intended: a login with an ambiguous code has to be refused.
  // It brings the staff rows to four, a number the statement tests count on.
  InsertStaff(SuiteDatabase(), DuplicateCode, "dup");
  pool_ = std::make_unique<TDbPool>(SuiteDbConfig());
  database_ = std::make_unique<TDbSessionDatabase>(*pool_);
}

void SessionServerTest::TearDownTestSuite() {
  // Goes before the pool, which it was built on.
  database_.reset();
  pool_.reset();
  OaDatabaseTest::TearDownTestSuite();
}

TDbConfig SessionServerTest::SuiteDbConfig() {
  TDbConfig config;
  config.host = Server().Host();
  config.port = Server().Port();
  config.user = Server().User();
  config.password = Server().Password();
  config.database = SuiteDatabase();
  config.poolSize = 2;
  return config;
}

TListenerOptions SessionServerTest::TestOptions() {
  TListenerOptions options;
  options.timings.unhandledPause = std::chrono::milliseconds(20);
  // After failed logins the waits are 5, 10 and 20 ms and then stay at 20.
  options.loginThrottle.firstDelay = std::chrono::milliseconds(5);
  options.loginThrottle.maxDelay = std::chrono::milliseconds(20);
  options.lowestPriority = false;  // a busy build machine must not starve the tests
  return options;
}

void SessionServerTest::SetUp() {
  paths_.MailTempDir = root_ / "oa" / "datafile" / "mail" / "tempfile";
  paths_.NetDiskDir = root_ / "oa" / "datafile" / "file";
  paths_.ClientExePath = root_ / "oa" / "clientupdate" / "Tallyhive.exe";
  paths_.UpdaterPath = root_ / "oa" / "clientupdate" / "UpDate.exe";
  paths_.VersionNo = VersionNoText;
  std::filesystem::create_directories(paths_.MailTempDir);
  std::filesystem::create_directories(paths_.NetDiskDir / "docs");
  // Makes the folder but not the client program, so its size is reported as -1 until a test writes
  // the file.
  std::filesystem::create_directories(paths_.ClientExePath.parent_path());
  StartListener(TestOptions());
}

void SessionServerTest::TearDown() { StopListener(); }

void SessionServerTest::StartListener(TListenerOptions options, TSessionDatabase* database) {
  // Lets a test replace the listener that SetUp started; log entries of the former one stay in
  // log_.
  StopListener();
  // Port 0 lets the system choose a free port, which BoundPort then tells.
  listener_ = std::make_unique<TSocketMain>(0, running_);
  const TListenResult bound = listener_->BindAndListen();
  ASSERT_TRUE(bound.ok) << bound.message;
  // The callback uses this fixture from the listener's threads, so the listener must be stopped
  // before the fixture is destroyed.
  ASSERT_TRUE(listener_->Configure(database ? *database : *database_, paths_, options, [this](const std::string& entry) {
    std::scoped_lock guard(logMutex_);
    log_.push_back(entry);
  }));
}

void SessionServerTest::StopListener() {
  if (listener_) listener_->Stop();
  listener_.reset();
}

TTestClient SessionServerTest::LoggedIn(char kind) {
  TTestClient client = Connect();
  // An ASSERT cannot be used in a function that returns a value, so a failed login is reported and
  // the client is returned all the same.
  EXPECT_EQ(client.Login(StaffCode, StaffPassword, kind), "*Login*TRUE*");
  return client;
}

std::string SessionServerTest::Upload(TTestClient& client, const std::string& request, const std::string& bytes) {
  if (!client.SendRequest(request)) return "(request not sent)";
  const std::string first = client.ReadReply();
  // The size is tested first because size() - 5 would wrap around for a shorter reply.
  if (first.size() < 5 || first.compare(first.size() - 5, 5, "Ready") != 0) return first;
  client.SendRaw(bytes);
  return client.ReadReply();
}

std::string SessionServerTest::Pattern(std::size_t size, unsigned seed) {
  // The generator's sequence is fixed by the standard, so a seed gives the same bytes on every
  // run.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::size_t SessionServerTest::EntriesIn(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

std::vector<std::string> SessionServerTest::LogEntries() {
  std::scoped_lock guard(logMutex_);
  // Returns a copy made under the lock, so a test can walk it while sessions go on logging.
  return log_;
}

}  // namespace arv::test
