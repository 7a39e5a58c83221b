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

#include "arv/server/db/db_pool.h"
#include "arv/server/session/db_session_database.h"
#include "arv/server/session/socket_main.h"
#include "arv/server/session/work_thread.h"
#include "arv/statements/statement_catalogue.h"

namespace arv::test {

class TTestListener {
 public:
  // Folders made: MailTempDir, NetDiskDir and the one of ClientExePath / UpdaterPath. The sessions
  // run the statements of the catalogue, which must outlive the listener: the client programs'
  // unless a test of the protocol brings its own.
  TTestListener(const std::string& database, std::string versionNo,
                const TStatementCatalogue& catalogue = ClientStatementCatalogue());  // throws std::runtime_error
  ~TTestListener();
  TTestListener(const TTestListener&) = delete;
  TTestListener& operator=(const TTestListener&) = delete;

  // Binds a free port on loopback and starts accepting, with a short unhandled-request pause.
  ::testing::AssertionResult Start();
  void Stop() { listener_->Stop(); }  // idempotent

  std::uint16_t Port() const { return listener_->BoundPort(); }
  const TSessionPaths& Paths() const { return paths_; }
  TSocketMain& Listener() { return *listener_; }
  const std::atomic<bool>& Running() const { return running_; }

 private:
  std::filesystem::path root_;
  TSessionPaths paths_;
  std::atomic<bool> running_{true};
  std::unique_ptr<TDbPool> pool_;
  std::unique_ptr<TDbSessionDatabase> database_;
  std::unique_ptr<TSocketMain> listener_;
};

// One ASTUFF row; name is GBK. Unset columns keep their defaults.
struct TTestStaff {
  std::string code;
  std::string name;
  std::string password;  // stored scrambled with the code, as the login checks it
  std::string departCode;
  std::optional<std::string> limCode;
  std::optional<std::string> basFun;
  std::optional<std::string> groupList;
  std::optional<std::string> isLeave;
};

void AddStaff(const std::string& database, const TTestStaff& staff);
void AddStaff(const std::string& database, const std::string& code, const std::string& name,
              const std::string& password, const std::string& departCode = "");

}  // namespace arv::test
