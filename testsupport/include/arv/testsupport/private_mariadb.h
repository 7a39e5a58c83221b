#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv::test {

// Splits an SQL file into statements at ";" + line break; blank pieces and pieces holding only
// "--" comment lines are dropped.
std::vector<std::string> SplitSqlStatements(std::string_view text);

// The stand-in OA schema shipped with the server.
std::filesystem::path OaSchemaPath();

struct TPrivateMariaDbOptions {
  std::string database = "arvona";     // created at start and granted to the account
  std::filesystem::path schemaFile;    // loaded into `database` when not empty
  std::filesystem::path fixtureFile;   // loaded after the schema when not empty
  std::chrono::seconds startTimeout{30};
};

// A mariadbd of its own: fresh data folder in a temporary directory, loopback only on a free
// port, a unix socket in that directory, an account with a random password that has rights on
// the databases made here only. The server dies with the thread that started it (so start it
// from the main thread); the destructor stops it and removes the directory.
class TPrivateMariaDb {
 public:
  explicit TPrivateMariaDb(TPrivateMariaDbOptions options = {});  // throws std::runtime_error
  ~TPrivateMariaDb();
  TPrivateMariaDb(const TPrivateMariaDb&) = delete;
  TPrivateMariaDb& operator=(const TPrivateMariaDb&) = delete;

  const std::string& Host() const { return host_; }
  unsigned Port() const { return port_; }
  const std::filesystem::path& SocketPath() const { return socket_; }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  const std::string& Database() const { return options_.database; }
  const std::filesystem::path& BaseDir() const { return baseDir_; }
  pid_t Pid() const { return pid_; }

  // A new database named prefix + a unique suffix, granted to the account, with the schema file
  // loaded when one is given. Returns its name.
  std::string CreateDatabase(std::string_view prefix, const std::filesystem::path& schemaFile = {});
  void DropDatabase(const std::string& name);

  // Administrative access (as root over the socket); all three throw std::runtime_error on failure.
  void Execute(const std::string& database, std::string_view statement);
  // The rows of a query as text, NULL as nullopt: what a test looks at behind the server's back.
  std::vector<std::vector<std::optional<std::string>>> Query(const std::string& database, std::string_view query);
  void LoadSqlFile(const std::string& database, const std::filesystem::path& file);

  // SIGTERM and wait (SIGKILL after a grace time); idempotent. Leaves the directory in place.
  void Stop();

 private:
  void InitialiseDataDir();
  bool StartServer(std::string& failure);  // false: failure says why; port clash retried by caller
  void WaitUntilReady();
  void CreateAccount();
  std::string LogTail() const;

  TPrivateMariaDbOptions options_;
  std::filesystem::path baseDir_;
  std::filesystem::path dataDir_;
  std::filesystem::path socket_;
  std::filesystem::path errorLog_;
  std::string host_ = "127.0.0.1";
  unsigned port_ = 0;
  std::string user_ = "arvona_test";
  std::string password_;
  pid_t pid_ = -1;
  unsigned databaseCounter_ = 0;
};

// One server per test binary: started on first use with the default options (database "arvona"
// holding the OA schema), stopped when the binary exits normally; a crash takes it down through
// the parent-death signal.
TPrivateMariaDb& SharedMariaDb();

}  // namespace arv::test
