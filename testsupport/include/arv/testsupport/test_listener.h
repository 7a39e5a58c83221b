// The real listener and session threads on one database of the binary's private MariaDB, with
// the server's folders in a temporary folder of their own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "arv/server/session/work_thread.h"
#include "arv/server/db/db_pool.h"
#include "arv/server/session/db_session_database.h"
#include "arv/server/session/socket_main.h"

namespace arv::test {

class TestListener {
 public:
  // Folders made: MailTempDir, NetDiskDir and the one of ClientExePath / UpdaterPath.
  TestListener(const std::string& database, std::string versionNo);  // throws std::runtime_error
  ~TestListener();
  TestListener(const TestListener&) = delete;
  TestListener& operator=(const TestListener&) = delete;

  // Binds a free port on loopback and starts accepting, with a short unhandled-request pause.
  ::testing::AssertionResult Start();
  void Stop() { listener_->Stop(); }  // idempotent

  std::uint16_t Port() const { return listener_->BoundPort(); }
  const SessionPaths& Paths() const { return paths_; }
  TSocketMain& Listener() { return *listener_; }
  const std::atomic<bool>& Running() const { return running_; }

 private:
  std::filesystem::path root_;
  SessionPaths paths_;
  std::atomic<bool> running_{true};
  std::unique_ptr<DbPool> pool_;
  std::unique_ptr<DbSessionDatabase> database_;
  std::unique_ptr<TSocketMain> listener_;
};

// One ASTUFF row; name is GBK. Unset columns keep their defaults.
struct TestStaff {
  std::string code;
  std::string name;
  std::string password;  // stored scrambled with the code, as the login checks it
  std::string departCode;
  std::optional<std::string> limCode;
  std::optional<std::string> basFun;
  std::optional<std::string> groupList;
  std::optional<std::string> isLeave;
};

void AddStaff(const std::string& database, const TestStaff& staff);
void AddStaff(const std::string& database, const std::string& code, const std::string& name,
              const std::string& password, const std::string& departCode = "");

}  // namespace arv::test
