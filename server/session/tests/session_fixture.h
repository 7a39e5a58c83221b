// The listener on the private MariaDB with temporary folders, and the staff rows the tests log in as.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "arv/server/db/db_pool.h"
#include "arv/server/session/db_session_database.h"
#include "arv/server/session/socket_main.h"
#include "arv/testsupport/eventually.h"
#include "arv/testsupport/oa_database_fixture.h"
#include "arv/testsupport/temp_folder.h"
#include "arv/testsupport/test_client.h"

namespace arv::test {

// Staff rows of the suite database: the password is stored as the editor stores it.
inline constexpr const char* StaffCode = "ZHANG";
inline constexpr const char* StaffPassword = "zhang";
inline constexpr const char* DuplicateCode = "DUP";
inline constexpr const char* VersionNoText = "2.5.1";

class SessionServerTest : public OaDatabaseTest {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  void SetUp() override;
  void TearDown() override;

  // Fast pauses so that tests do not wait for the real ones.
  static TListenerOptions TestOptions();
  // The suite database's connection settings, for tests that make a pool of their own.
  static TDbConfig SuiteDbConfig();
  // The sessions run on database, the client programs' statements on the suite's pool when null.
  void StartListener(TListenerOptions options, TSessionDatabase* database = nullptr);
  void StopListener();

  TTestClient Connect() { return TTestClient(listener_->BoundPort()); }
  // A connection logged in as the staff member with the kind letter (asserts the login).
  TTestClient LoggedIn(char kind);

  // Request + Ready + bytes; the reply after the bytes, or the first reply when no Ready came.
  static std::string Upload(TTestClient& client, const std::string& request, const std::string& bytes);

  static std::string Pattern(std::size_t size, unsigned seed = 1);
  // The entries of a folder (an upload under way has one of its own before its name appears).
  static std::size_t EntriesIn(const std::filesystem::path& folder);

  std::vector<std::string> LogEntries();

  TTempFolder temp_;
  std::filesystem::path root_ = temp_.Path();
  TSessionPaths paths_;
  std::atomic<bool> running_{true};
  std::unique_ptr<TSocketMain> listener_;
  static std::unique_ptr<TDbPool> pool_;
  static std::unique_ptr<TDbSessionDatabase> database_;

 private:
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

}  // namespace arv::test
