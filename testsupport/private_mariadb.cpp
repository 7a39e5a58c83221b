/*
 * Runs a throwaway MariaDB server for tests and makes databases on it. The constructor fills a
 * temporary directory with a fresh data folder, starts the server on a free port, trying again on
 * a clash, then creates the account, the default database and its grants, and loads the given SQL
 * files. Administration goes over the unix socket as root, with a new connection per call. A pid_
 * above zero stands for a server that Stop still has to end. SharedMariaDb keeps one such server
 * for the whole process.
 */
#include "arv/testsupport/private_mariadb.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>

#include "arv/common/mariadb_server.h"
#include "arv/common/mysql_handle.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"
#include "arv/platform/core/spawn.h"
#include "arv/testsupport/free_port.h"

#ifndef ARVONA_OA_SCHEMA
#error ARVONA_OA_SCHEMA must name the schema file
#endif

namespace arv::test {
namespace {

namespace fs = std::filesystem;
std::runtime_error Failure(const std::string& what) { return std::runtime_error("private mariadbd: " + what); }

fs::path FindProgram(std::initializer_list<const char*> candidates) {
  for (const char* candidate : candidates) {
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;
  }
  return {};
}

std::string RandomAlnum(std::size_t length) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;  // /dev/urandom on Linux
  // Both bounds are inclusive, hence the minus one: the 62 characters have indexes 0 to 61.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += alphabet[pick(device)];
  return out;
}

unsigned FreeLoopbackPort() {
  const unsigned port = FreeTcpPort();
  if (port == 0) throw Failure("no free port found");
  return port;
}

// Root over the unix socket; nullptr when the server does not answer (yet).
TMysqlPtr ConnectRoot(const fs::path& socket, std::string* error) {
  TMysqlLogin login;
  login.socket = socket;
  return ConnectMysql(login, error);
}

}  // namespace

// The arv:: is needed: without it the name would find this function again and recurse without end.
std::vector<std::string> SplitSqlStatements(std::string_view text) { return arv::SplitSqlStatements(text); }

fs::path OaSchemaPath() { return ARVONA_OA_SCHEMA; }

TPrivateMariaDb::TPrivateMariaDb(TPrivateMariaDbOptions options) : options_(std::move(options)) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path root = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
  // A root of 60 characters, plus 19 for "/arv-mariadb-XXXXXX" and 12 for "/mysqld.sock", makes
  // 91, which fits the 108 bytes Linux has for a socket path.
  if (root.string().size() > 60) root = "/tmp";  // keeps the socket path under sun_path's limit
  std::string pattern = (root / "arv-mariadb-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw Failure("mkdtemp: " + ErrnoText(errno));
  baseDir_ = pattern;
  dataDir_ = baseDir_ / "data";
  socket_ = baseDir_ / "mysqld.sock";
  errorLog_ = baseDir_ / "error.log";
  password_ = RandomAlnum(24);
  // A constructor that throws gets no destructor call, so the handler below does the same work
  // itself: it stops the server first, then removes the directory the server was using.
  try {
    InitialiseDataDir();
    std::string failure;
    bool started = false;
    // The port is only known to be free at the moment of the search, and another process can take
    // it before the server binds. That one failure is tried again with a new port; other failures
    // end the start at once.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
      port_ = FreeLoopbackPort();
      started = StartServer(failure);
      if (!started && failure != "port taken") throw Failure(failure);
    }
    if (!started) throw Failure("no free port after 5 attempts\n" + LogTail());
    // The order matters from here: the grants name the accounts and the database, and the schema
    // has to be in place before a fixture can fill its tables.
    CreateAccount();
    Execute("", "CREATE DATABASE " + QuoteSqlIdentifier(options_.database));
    Execute("", "GRANT ALL PRIVILEGES ON " + QuoteSqlIdentifier(options_.database) + ".* TO " +
                    QuoteSqlLiteral(user_) + "@'127.0.0.1', " + QuoteSqlLiteral(user_) + "@'localhost'");
    if (!options_.schemaFile.empty()) LoadSqlFile(options_.database, options_.schemaFile);
    if (!options_.fixtureFile.empty()) LoadSqlFile(options_.database, options_.fixtureFile);
  } catch (...) {
    Stop();
    std::error_code ec;
    fs::remove_all(baseDir_, ec);
    throw;
  }
}

TPrivateMariaDb::~TPrivateMariaDb() {
  Stop();
  std::error_code ec;
  fs::remove_all(baseDir_, ec);
}

void TPrivateMariaDb::InitialiseDataDir() {
  fs::path installer = FindProgram({"/usr/bin/mariadb-install-db", "/usr/bin/mysql_install_db",
                                    "/usr/local/bin/mariadb-install-db"});
  if (installer.empty()) throw Failure("neither mariadb-install-db nor mysql_install_db found");
  std::string error;
  if (!InstallMariaDbDataDir(installer, dataDir_, TMariaDbFiles{baseDir_}, "normal", {}, {}, &error))
    throw Failure("initialising the data folder failed: " + error);
}

bool TPrivateMariaDb::StartServer(std::string& failure) {
  fs::path server = FindProgram({"/usr/sbin/mariadbd", "/usr/sbin/mysqld", "/usr/local/sbin/mariadbd"});
  if (server.empty()) {
    failure = "mariadbd not found";
    return false;
  }
  std::error_code ec;
  // A log left by an earlier attempt could still hold the bind error, and this attempt would then
  // be misread as another port clash.
  fs::remove(errorLog_, ec);
  pid_ = StartPrivateMariaDb(server, dataDir_, TMariaDbFiles{baseDir_},
                             {"--port=" + std::to_string(port_), "--bind-address=127.0.0.1", "--skip-networking=0",
                              "--skip-name-resolve", "--innodb-buffer-pool-size=8M", "--key-buffer-size=8M",
                              "--max-connections=200"},
                             &failure);
  if (pid_ <= 0) return false;

  std::string lastError;
  // Ready means that root can log in over the socket. Each failed try renews lastError, so the
  // time-out message below carries the latest reason.
  switch (WaitForMariaDb(pid_, [&] { return ConnectRoot(socket_, &lastError) != nullptr; }, options_.startTimeout)) {
    case TMariaDbStart::Ready:
      return true;
    case TMariaDbStart::Ended: {
      // The process has ended, so its id is forgotten; otherwise Stop would later act on a number
      // that may belong to another process.
      pid_ = -1;
      std::string log = arv::LogTail(errorLog_, 4000);
      // The exact text "port taken" is what the constructor compares against to decide on another
      // attempt, so the two places must change together.
      if (log.find("Bind on TCP/IP port") != std::string::npos ||
          log.find("Address already in use") != std::string::npos) {
        failure = "port taken";
      } else {
        failure = "mariadbd exited during start:\n" + log;
      }
      return false;
    }
    case TMariaDbStart::TimedOut:
      break;
  }
  // Stopping comes before the message is built, so the log tail can include what the server wrote
  // while shutting down.
  Stop();
  failure = "mariadbd did not accept connections within " +
            std::to_string(options_.startTimeout.count()) + " s (" + lastError + "):\n" + LogTail();
  return false;
}

void TPrivateMariaDb::CreateAccount() {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    Execute("", "CREATE USER " + QuoteSqlLiteral(user_) + "@'" + host + "' IDENTIFIED BY " +
                    QuoteSqlLiteral(password_));
  }
}

std::string TPrivateMariaDb::LogTail() const { return arv::LogTail(errorLog_); }

// With an empty database no default one is selected, as CREATE DATABASE, CREATE USER and GRANT
// need none. Session settings made by one call are gone in the next, since the connection closes
// on return.
void TPrivateMariaDb::Execute(const std::string& database, std::string_view statement) {
  std::string error;
  TMysqlPtr m = ConnectRoot(socket_, &error);
  if (!m) throw Failure("admin connection: " + error);
  if (!database.empty() && mysql_select_db(m.get(), database.c_str()) != 0)
    throw Failure("USE " + database + ": " + mysql_error(m.get()));
  if (!RunMysqlStatement(m.get(), statement, &error)) throw Failure(error);
}

std::vector<std::vector<std::optional<std::string>>> TPrivateMariaDb::Query(const std::string& database,
                                                                          std::string_view query) {
  std::string error;
  TMysqlPtr m = ConnectRoot(socket_, &error);
  if (!m) throw Failure("admin connection: " + error);
  if (!database.empty() && mysql_select_db(m.get(), database.c_str()) != 0)
    throw Failure("USE " + database + ": " + mysql_error(m.get()));
  // The length is passed because a string_view need not end in a null byte.
  if (mysql_real_query(m.get(), query.data(), query.size()) != 0)
    throw Failure(std::string(mysql_error(m.get())) + " in: " + std::string(query.substr(0, 300)));
  std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> result(mysql_store_result(m.get()), &mysql_free_result);
  // A SELECT that matches nothing still has a result and returns an empty list. A statement
  // without a result set, such as an UPDATE, throws here although it has already run.
  if (!result) throw Failure("no rows from: " + std::string(query.substr(0, 300)));
  std::vector<std::vector<std::optional<std::string>>> rows;
  const unsigned columns = mysql_num_fields(result.get());
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    // The lengths belong to the row just fetched, so they are read anew per row. They keep values
    // with embedded null bytes whole.
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    auto& out = rows.emplace_back();
    for (unsigned c = 0; c < columns; ++c) {
      if (row[c])
        out.emplace_back(std::string(row[c], lengths[c]));
      else
        out.emplace_back(std::nullopt);
    }
  }
  return rows;
}

void TPrivateMariaDb::LoadSqlFile(const std::string& database, const fs::path& file) {
  std::string error;
  TMysqlPtr m = ConnectRoot(socket_, &error);
  if (!m) throw Failure("admin connection: " + error);
  if (mysql_select_db(m.get(), database.c_str()) != 0)
    throw Failure("USE " + database + ": " + mysql_error(m.get()));
  std::string text;
  if (ReadWholeFile(file, text) != TReadStatus::Ok) throw Failure("cannot read " + file.string());
  // All statements share one connection, so a SET at the top of the file holds for those after it.
  // The first failure throws and leaves the earlier statements applied.
  for (const std::string& statement : SplitSqlStatements(text))
    if (!RunMysqlStatement(m.get(), statement, &error)) throw Failure(file.string() + ": " + error);
}

std::string TPrivateMariaDb::CreateDatabase(std::string_view prefix, const fs::path& schemaFile) {
  // Prefix "oaLogin" in process 4711 gives "oaLogin_4711_2" on the second call. The counter never
  // goes back, so dropping a database does not free its name for reuse.
  std::string name = std::string(prefix) + "_" + std::to_string(::getpid()) + "_" +
                     std::to_string(++databaseCounter_);
  Execute("", "CREATE DATABASE " + QuoteSqlIdentifier(name));
  Execute("", "GRANT ALL PRIVILEGES ON " + QuoteSqlIdentifier(name) + ".* TO " + QuoteSqlLiteral(user_) +
                  "@'127.0.0.1', " + QuoteSqlLiteral(user_) + "@'localhost'");
  if (!schemaFile.empty()) LoadSqlFile(name, schemaFile);
  return name;
}

void TPrivateMariaDb::DropDatabase(const std::string& name) {
  Execute("", "DROP DATABASE IF EXISTS " + QuoteSqlIdentifier(name));
}

void TPrivateMariaDb::Stop() {
  if (pid_ <= 0) return;
  EndChild(pid_, std::chrono::seconds(20));
  pid_ = -1;
}

TPrivateMariaDb& SharedMariaDb() {
  static std::mutex mutex;
  static std::unique_ptr<TPrivateMariaDb> shared;
  std::scoped_lock lock(mutex);
  // The lock is held during the whole start, so a second thread waits for the finished server. If
  // the start throws, shared stays null and the next call tries again.
  if (!shared) {
    TPrivateMariaDbOptions options;
    options.schemaFile = OaSchemaPath();
    shared = std::make_unique<TPrivateMariaDb>(std::move(options));
  }
  return *shared;
}

}  // namespace arv::test
