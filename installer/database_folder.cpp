/*
 * Creates a new MariaDB data folder with one database in it, and sets an account in an existing
 * one. Both jobs run a short-lived private server on the folder and send it SQL over its socket.
 * Failures inside travel as exceptions, which the two public functions turn into false and a
 * message. Both jobs stop the server explicitly and check the result, because the destructor's own
 * stop reports nothing.
 */
#include "arv/installer/database_folder.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "arv/common/mariadb_server.h"
#include "arv/common/mysql_handle.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"
#include "arv/platform/core/spawn.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

struct TFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A folder of our own under /tmp (short: the socket path has a small limit).
fs::path MakeWorkFolder(const char* prefix) {
  // mkdtemp replaces the X's in place, so the pattern has to be a writable string, and it holds
  // the final name afterwards.
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw TFailure("mkdtemp: " + ErrnoText(errno));
  return pattern;
}

// A database server on one data folder for the length of one job: no network, grant checks off.
class TBootstrapServer {
 public:
  // Returns only once the server answers a login. A constructor that throws gets no destructor
  // call, so each failing path after the work folder is made cleans up by itself, and ends the
  // process first where one still runs.
  TBootstrapServer(const fs::path& dataDir, const TDatabaseTools& tools) : tools_(tools) {
    files_.work = MakeWorkFolder("arv-dbboot");
    std::string why;
    pid_ = StartPrivateMariaDb(tools.server, dataDir, files_,
                               {"--skip-grant-tables", "--skip-networking", "--innodb-log-file-size=8M",
                                "--innodb-buffer-pool-size=16M"},
                               &why);
    if (pid_ <= 0) {
      Cleanup();
      throw TFailure(why);
    }
    TMysqlLogin login;
    // No user is set: with the grant checks off the server asks for none, and without networking
    // the socket is the only way in.
    login.socket = files_.Socket();
    std::string lastError;
    // The connection of the attempt that succeeds stays in conn_ and is the one Execute uses.
    const auto answers = [&] { return (conn_ = ConnectMysql(login, &lastError)) != nullptr; };
    switch (WaitForMariaDb(pid_, answers, tools.timeout)) {
      case TMariaDbStart::Ready:
        return;
      case TMariaDbStart::Ended: {
        pid_ = -1;
        // The log is read before Cleanup removes the work folder, so that the message can still
        // quote it.
        const std::string tail = LogTail(files_.ErrorLog());
        Cleanup();
        throw TFailure("the database server ended at its start:\n" + tail);
      }
      case TMariaDbStart::TimedOut:
        break;
    }
    const std::string tail = LogTail(files_.ErrorLog());
    Stop();
    Cleanup();
    throw TFailure("the database server did not answer (" + lastError + "):\n" + tail);
  }

  // Matters when an exception skips the explicit Stop. After one, pid_ is -1 and only the work
  // folder is left to remove.
  ~TBootstrapServer() {
    Stop();
    Cleanup();
  }
  // A copy would end the same process and remove the same folder a second time.
  TBootstrapServer(const TBootstrapServer&) = delete;
  TBootstrapServer& operator=(const TBootstrapServer&) = delete;

  void Execute(std::string_view statement) {
    std::string why;
    if (!RunMysqlStatement(conn_.get(), statement, &why)) throw TFailure(why);
  }

  // Orderly end, so that every table is written out; true when the server ended by itself.
  bool Stop() {
    conn_.reset();
    if (pid_ <= 0) return true;
    const bool clean = EndChild(pid_, tools_.timeout);
    // Cleared whatever EndChild reports, so a later Stop does not signal this id again.
    pid_ = -1;
    return clean;
  }

 private:
  // Can run twice, since the emptied path makes the next call do nothing. Removal errors go to ec
  // and are dropped, as the destructor calls this too.
  void Cleanup() {
    std::error_code ec;
    if (!files_.work.empty()) fs::remove_all(files_.work, ec);
    files_.work.clear();
  }

  TDatabaseTools tools_;
  TMariaDbFiles files_;
  pid_t pid_ = -1;
  TMysqlPtr conn_;
};

}  // namespace

// An existing path is refused before anything is written. The handler below can therefore remove
// dataDir whole: it only holds what this call made.
bool InitialiseDatabaseFolder(const fs::path& dataDir, std::string_view db, const fs::path& schemaFile,
                              std::string* error, const TDatabaseTools& tools) {
  std::error_code ec;
  if (fs::exists(dataDir, ec)) return Fail(error, dataDir.string() + " exists already");
  if (db.empty()) return Fail(error, "no database name");
  std::string schema;
  if (ReadWholeFile(schemaFile, schema) != TReadStatus::Ok) return Fail(error, "cannot read " + schemaFile.string());

  TMariaDbFiles files;
  try {
    files.work = MakeWorkFolder("arv-dbinit");
    std::string why;
    if (!InstallMariaDbDataDir(tools.installDb, dataDir, files, "socket", {"--innodb-log-file-size=8M"},
                               tools.timeout * 2, &why))
      throw TFailure(why);

    // Declared inside the try, so on an exception the server is ended before the handler removes
    // the folder it works on.
    TBootstrapServer server(dataDir, tools);
    // No accounts but the operating system's root over the socket.
    server.Execute("DELETE FROM mysql.global_priv WHERE User = ''");
    server.Execute("CREATE DATABASE " + QuoteSqlIdentifier(db));
    // Sets the session's default database, which table names without a database in the schema then
    // use.
    server.Execute("USE " + QuoteSqlIdentifier(db));
    for (const std::string& statement : SplitSqlStatements(schema)) server.Execute(statement);
    if (!server.Stop()) throw TFailure("the database server did not end cleanly");
  } catch (const std::exception& e) {
    if (!files.work.empty()) fs::remove_all(files.work, ec);
    fs::remove_all(dataDir, ec);
    return Fail(error, e.what());
  }
  fs::remove_all(files.work, ec);
  return true;
}

// Drops and recreates the account, so it also serves to change a password. After a failure the
// folder stays, along with the statements that already took effect.
bool SetDatabaseAccount(const fs::path& dataDir, std::string_view db, std::string_view user,
                        std::string_view password, std::string* error, const TDatabaseTools& tools) {
  if (db.empty() || user.empty()) return Fail(error, "no database or account name");
  std::error_code ec;
  if (!fs::is_directory(dataDir / "mysql", ec)) return Fail(error, dataDir.string() + " holds no database folder");
  try {
    TBootstrapServer server(dataDir, tools);
    server.Execute("FLUSH PRIVILEGES");  // loads the grant tables, so accounts can be managed
    // MariaDB treats one user name at two hosts as two accounts, so each host gets its own with
    // the same password.
    for (const char* host : {"127.0.0.1", "localhost"}) {
      const std::string account = QuoteSqlLiteral(user) + "@'" + host + "'";
      server.Execute("DROP USER IF EXISTS " + account);
      server.Execute("CREATE USER " + account + " IDENTIFIED BY " + QuoteSqlLiteral(password));
      server.Execute("GRANT ALL PRIVILEGES ON " + QuoteSqlIdentifier(db) + ".* TO " + account);
    }
    if (!server.Stop()) throw TFailure("the database server did not end cleanly");
  } catch (const std::exception& e) {
    return Fail(error, e.what());
  }
  return true;
}

// Draws up to 64 bytes a round until enough characters are found. A length of 0 returns an empty
// string without a draw.
std::string RandomPassword(std::size_t length) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < length) {
    unsigned char buffer[64];
    const ssize_t got = ::getrandom(buffer, sizeof buffer, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom: " + ErrnoText(errno));
    }
    // Byte 61 gives '9', 62 gives 'A' again and 247 gives '9' (247 - 3 * 62 = 61). Keeping 248 to
    // 255 would favour the first eight letters.
    for (ssize_t i = 0; i < got && out.size() < length; ++i) {
      // 248 = 4 * 62: values above it are dropped so every character is equally likely
      if (buffer[i] < 248) out += alphabet[buffer[i] % alphabet.size()];
    }
  }
  return out;
}

}  // namespace arv
