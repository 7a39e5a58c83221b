#include "arv/installer/database_folder.h"
#include "arv/common/text_helpers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mysql.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace arv {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct TFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string ReadTail(const fs::path& file, std::size_t maxBytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "(no log)";
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > maxBytes) text.erase(0, text.size() - maxBytes);
  return text;
}

// fork + exec with output into logFile; the argument vector is built before the fork.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& logFile) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string log = logFile.string();
  const pid_t pid = ::fork();
  if (pid < 0) throw TFailure(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::close_range(3, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits up to timeout; true when the child ended (status set).
bool WaitChild(pid_t pid, std::chrono::milliseconds timeout, int& status) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

struct TMysqlCloser {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using TMysqlPtr = std::unique_ptr<MYSQL, TMysqlCloser>;

std::string QuoteLiteral(std::string_view text) { return "'" + arv::QuoteSqlText(text) + "'"; }

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += c;
    out += c;
  }
  return out + "`";
}

// A database server on one data folder for the length of one job.
class TBootstrapServer {
 public:
  TBootstrapServer(const fs::path& dataDir, const TDatabaseTools& tools) : tools_(tools) {
    std::string pattern = "/tmp/arv-dbboot-XXXXXX";  // short: the socket path has a small limit
    if (!::mkdtemp(pattern.data())) throw TFailure(std::string("mkdtemp: ") + std::strerror(errno));
    work_ = pattern;
    socket_ = work_ / "s.sock";
    log_ = work_ / "error.log";
    std::vector<std::string> args = {tools.server.string(), "--no-defaults", "--datadir=" + dataDir.string(),
                                     "--skip-grant-tables", "--skip-networking",
                                     "--socket=" + socket_.string(), "--pid-file=" + (work_ / "s.pid").string(),
                                     "--log-error=" + log_.string(), "--tmpdir=" + work_.string(),
                                     "--innodb-log-file-size=8M", "--innodb-buffer-pool-size=16M",
                                     "--innodb-use-native-aio=0", "--performance-schema=OFF", "--skip-log-bin"};
    if (::geteuid() == 0) args.push_back("--user=root");
    pid_ = Spawn(args, work_ / "server.out");
    const auto deadline = Clock::now() + tools.timeout;
    std::string lastError;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        const std::string tail = ReadTail(log_, 3000);
        Cleanup();
        throw TFailure("the database server ended at its start:\n" + tail);
      }
      TMysqlPtr m(mysql_init(nullptr));
      if (!m) break;
      unsigned connectTimeout = 2;
      mysql_options(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
      mysql_options(m.get(), MYSQL_SET_CHARSET_NAME, "latin1");
      if (mysql_real_connect(m.get(), nullptr, "root", nullptr, nullptr, 0, socket_.c_str(), 0)) {
        conn_ = std::move(m);
        return;
      }
      lastError = mysql_error(m.get());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string tail = ReadTail(log_, 3000);
    Stop();
    Cleanup();
    throw TFailure("the database server did not answer (" + lastError + "):\n" + tail);
  }

  ~TBootstrapServer() {
    Stop();
    Cleanup();
  }
  TBootstrapServer(const TBootstrapServer&) = delete;
  TBootstrapServer& operator=(const TBootstrapServer&) = delete;

  void Execute(std::string_view statement) {
    if (mysql_real_query(conn_.get(), statement.data(), statement.size()) != 0)
      throw TFailure(std::string(mysql_error(conn_.get())) + " in: " + std::string(statement.substr(0, 200)));
    if (MYSQL_RES* res = mysql_store_result(conn_.get())) mysql_free_result(res);
  }

  // Orderly end, so that every table is written out; true when the server ended by itself.
  bool Stop() {
    conn_.reset();
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool clean = WaitChild(pid_, tools_.timeout, status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!clean && ::kill(pid_, 0) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return clean;
  }

 private:
  void Cleanup() {
    std::error_code ec;
    if (!work_.empty()) fs::remove_all(work_, ec);
    work_.clear();
  }

  TDatabaseTools tools_;
  fs::path work_;
  fs::path socket_;
  fs::path log_;
  pid_t pid_ = -1;
  TMysqlPtr conn_;
};

std::vector<std::string> SplitStatements(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(";\n", start);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    bool onlyComments = true;
    std::size_t lineStart = 0;
    while (lineStart < piece.size() && onlyComments) {
      std::size_t lineEnd = piece.find('\n', lineStart);
      if (lineEnd == std::string_view::npos) lineEnd = piece.size();
      std::string_view line = piece.substr(lineStart, lineEnd - lineStart);
      const std::size_t first = line.find_first_not_of(" \t\r");
      if (first != std::string_view::npos && line.substr(first, 2) != "--") onlyComments = false;
      lineStart = lineEnd + 1;
    }
    if (!onlyComments) out.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return out;
}

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool InitialiseDatabaseFolder(const fs::path& dataDir, std::string_view db, const fs::path& schemaFile,
                              std::string* error, const TDatabaseTools& tools) {
  std::error_code ec;
  if (fs::exists(dataDir, ec)) return Fail(error, dataDir.string() + " exists already");
  if (db.empty()) return Fail(error, "no database name");
  std::ifstream in(schemaFile, std::ios::binary);
  if (!in) return Fail(error, "cannot read " + schemaFile.string());
  const std::string schema((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::string pattern = "/tmp/arv-dbinit-XXXXXX";
  if (!::mkdtemp(pattern.data())) return Fail(error, std::string("mkdtemp: ") + std::strerror(errno));
  const fs::path work = pattern;
  std::vector<std::string> args = {tools.installDb.string(), "--no-defaults", "--datadir=" + dataDir.string(),
                                   "--auth-root-authentication-method=socket", "--skip-test-db",
                                   "--skip-name-resolve", "--tmpdir=" + work.string(),
                                   "--innodb-log-file-size=8M"};
  if (::geteuid() == 0) args.push_back("--user=root");
  try {
    const pid_t pid = Spawn(args, work / "install.log");
    int status = 0;
    if (!WaitChild(pid, tools.timeout * 2, status)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      throw TFailure("mariadb-install-db did not finish in time");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw TFailure("mariadb-install-db failed:\n" + ReadTail(work / "install.log", 3000));

    TBootstrapServer server(dataDir, tools);
    // No accounts but the operating system's root over the socket.
    server.Execute("DELETE FROM mysql.global_priv WHERE User = ''");
    server.Execute("CREATE DATABASE " + QuoteIdentifier(db));
    server.Execute("USE " + QuoteIdentifier(db));
    for (const std::string& statement : SplitStatements(schema)) server.Execute(statement);
    if (!server.Stop()) throw TFailure("the database server did not end cleanly");
  } catch (const std::exception& e) {
    fs::remove_all(work, ec);
    fs::remove_all(dataDir, ec);
    return Fail(error, e.what());
  }
  fs::remove_all(work, ec);
  return true;
}

bool SetDatabaseAccount(const fs::path& dataDir, std::string_view db, std::string_view user,
                        std::string_view password, std::string* error, const TDatabaseTools& tools) {
  if (db.empty() || user.empty()) return Fail(error, "no database or account name");
  std::error_code ec;
  if (!fs::is_directory(dataDir / "mysql", ec)) return Fail(error, dataDir.string() + " holds no database folder");
  try {
    TBootstrapServer server(dataDir, tools);
    server.Execute("FLUSH PRIVILEGES");  // loads the grant tables, so accounts can be managed
    for (const char* host : {"127.0.0.1", "localhost"}) {
      const std::string account = QuoteLiteral(user) + "@'" + host + "'";
      server.Execute("DROP USER IF EXISTS " + account);
      server.Execute("CREATE USER " + account + " IDENTIFIED BY " + QuoteLiteral(password));
      server.Execute("GRANT ALL PRIVILEGES ON " + QuoteIdentifier(db) + ".* TO " + account);
    }
    if (!server.Stop()) throw TFailure("the database server did not end cleanly");
  } catch (const std::exception& e) {
    return Fail(error, e.what());
  }
  return true;
}

std::string RandomPassword(std::size_t length) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < length) {
    unsigned char buffer[64];
    const ssize_t got = ::getrandom(buffer, sizeof buffer, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("getrandom: ") + std::strerror(errno));
    }
    for (ssize_t i = 0; i < got && out.size() < length; ++i) {
      // 248 = 4 * 62: values above it are dropped so every character is equally likely
      if (buffer[i] < 248) out += alphabet[buffer[i] % alphabet.size()];
    }
  }
  return out;
}

}  // namespace arv
