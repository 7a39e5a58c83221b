#include "arv/testsupport/private_mariadb.h"
#include "arv/testsupport/free_port.h"
#include "arv/common/text_helpers.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <mysql.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef ARVONA_OA_SCHEMA
#error ARVONA_OA_SCHEMA must name the schema file
#endif

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

// fork + exec with the child tied to this thread's life: a crashed test binary takes the child
// with it. Output goes to logFile. Everything the child touches is prepared before fork.
pid_t SpawnTied(const std::vector<std::string>& args, const fs::path& logFile) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string log = logFile.string();
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) throw Failure(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // parent already gone
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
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

std::string ReadTail(const fs::path& file, std::size_t maxBytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "(no log)";
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > maxBytes) text.erase(0, text.size() - maxBytes);
  return text;
}

struct TMysqlCloser {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using TMysqlPtr = std::unique_ptr<MYSQL, TMysqlCloser>;

// Root over the unix socket; nullptr when the server does not answer (yet).
TMysqlPtr ConnectRoot(const fs::path& socket, std::string* error) {
  TMysqlPtr m(mysql_init(nullptr));
  if (!m) throw Failure("mysql_init failed");
  unsigned timeout = 2;
  mysql_options(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(m.get(), MYSQL_SET_CHARSET_NAME, "latin1");
  if (!mysql_real_connect(m.get(), nullptr, "root", nullptr, nullptr, 0, socket.c_str(), 0)) {
    if (error) *error = mysql_error(m.get());
    return nullptr;
  }
  return m;
}

std::string QuoteLiteral(std::string_view text) { return "'" + arv::QuoteSqlText(text) + "'"; }

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "`";
  for (char c : name) {
    if (c == '`') out += c;
    out += c;
  }
  return out + "`";
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure("cannot read " + file.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool OnlyCommentsAndBlanks(std::string_view piece) {
  std::istringstream lines{std::string(piece)};
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    if (line.compare(first, 2, "--") != 0) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> SplitSqlStatements(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(";\n", start);
    std::string_view piece =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!OnlyCommentsAndBlanks(piece)) out.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return out;
}

fs::path OaSchemaPath() { return ARVONA_OA_SCHEMA; }

TPrivateMariaDb::TPrivateMariaDb(TPrivateMariaDbOptions options) : options_(std::move(options)) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path root = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
  if (root.string().size() > 60) root = "/tmp";  // keeps the socket path under sun_path's limit
  std::string pattern = (root / "arv-mariadb-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw Failure("mkdtemp: " + std::string(std::strerror(errno)));
  baseDir_ = pattern;
  dataDir_ = baseDir_ / "data";
  socket_ = baseDir_ / "mysqld.sock";
  errorLog_ = baseDir_ / "error.log";
  password_ = RandomAlnum(24);
  try {
    InitialiseDataDir();
    std::string failure;
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
      port_ = FreeLoopbackPort();
      started = StartServer(failure);
      if (!started && failure != "port taken") throw Failure(failure);
    }
    if (!started) throw Failure("no free port after 5 attempts\n" + LogTail());
    CreateAccount();
    Execute("", "CREATE DATABASE " + QuoteIdentifier(options_.database));
    Execute("", "GRANT ALL PRIVILEGES ON " + QuoteIdentifier(options_.database) + ".* TO " +
                    QuoteLiteral(user_) + "@'127.0.0.1', " + QuoteLiteral(user_) + "@'localhost'");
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
  std::vector<std::string> args = {installer.string(), "--no-defaults",
                                   "--datadir=" + dataDir_.string(),
                                   "--auth-root-authentication-method=normal", "--skip-test-db",
                                   "--skip-name-resolve",
                                   // bootstrap temp tables in a shared /tmp collide across runs
                                   "--tmpdir=" + baseDir_.string()};
  if (::geteuid() == 0) args.push_back("--user=root");
  fs::path log = baseDir_ / "install.log";
  pid_t pid = SpawnTied(args, log);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw Failure("initialising the data folder failed:\n" + ReadTail(log, 3000));
}

bool TPrivateMariaDb::StartServer(std::string& failure) {
  fs::path server = FindProgram({"/usr/sbin/mariadbd", "/usr/sbin/mysqld", "/usr/local/sbin/mariadbd"});
  if (server.empty()) {
    failure = "mariadbd not found";
    return false;
  }
  std::error_code ec;
  fs::remove(errorLog_, ec);
  std::vector<std::string> args = {
      server.string(), "--no-defaults", "--datadir=" + dataDir_.string(),
      "--socket=" + socket_.string(), "--pid-file=" + (baseDir_ / "mysqld.pid").string(),
      "--log-error=" + errorLog_.string(), "--port=" + std::to_string(port_),
      "--bind-address=127.0.0.1", "--skip-networking=0", "--skip-name-resolve",
      "--innodb-buffer-pool-size=8M", "--key-buffer-size=8M", "--performance-schema=OFF",
      "--skip-log-bin", "--innodb-use-native-aio=0", "--max-connections=200",
      "--tmpdir=" + baseDir_.string()};
  if (::geteuid() == 0) args.push_back("--user=root");
  pid_ = SpawnTied(args, baseDir_ / "mysqld.out");

  const auto deadline = Clock::now() + options_.startTimeout;
  std::string lastError;
  while (Clock::now() < deadline) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      std::string log = ReadTail(errorLog_, 4000);
      if (log.find("Bind on TCP/IP port") != std::string::npos ||
          log.find("Address already in use") != std::string::npos) {
        failure = "port taken";
      } else {
        failure = "mariadbd exited during start:\n" + log;
      }
      return false;
    }
    if (ConnectRoot(socket_, &lastError)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Stop();
  failure = "mariadbd did not accept connections within " +
            std::to_string(options_.startTimeout.count()) + " s (" + lastError + "):\n" + LogTail();
  return false;
}

void TPrivateMariaDb::CreateAccount() {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    Execute("", "CREATE USER " + QuoteLiteral(user_) + "@'" + host + "' IDENTIFIED BY " +
                    QuoteLiteral(password_));
  }
}

std::string TPrivateMariaDb::LogTail() const { return ReadTail(errorLog_, 3000); }

void TPrivateMariaDb::Execute(const std::string& database, std::string_view statement) {
  std::string error;
  TMysqlPtr m = ConnectRoot(socket_, &error);
  if (!m) throw Failure("admin connection: " + error);
  if (!database.empty() && mysql_select_db(m.get(), database.c_str()) != 0)
    throw Failure("USE " + database + ": " + mysql_error(m.get()));
  if (mysql_real_query(m.get(), statement.data(), statement.size()) != 0)
    throw Failure(std::string(mysql_error(m.get())) + " in: " + std::string(statement.substr(0, 300)));
  if (MYSQL_RES* res = mysql_store_result(m.get())) mysql_free_result(res);
}

void TPrivateMariaDb::LoadSqlFile(const std::string& database, const fs::path& file) {
  std::string error;
  TMysqlPtr m = ConnectRoot(socket_, &error);
  if (!m) throw Failure("admin connection: " + error);
  if (mysql_select_db(m.get(), database.c_str()) != 0)
    throw Failure("USE " + database + ": " + mysql_error(m.get()));
  for (const std::string& statement : SplitSqlStatements(ReadFile(file))) {
    if (mysql_real_query(m.get(), statement.data(), statement.size()) != 0)
      throw Failure(file.string() + ": " + mysql_error(m.get()) + " in: " + statement.substr(0, 300));
    if (MYSQL_RES* res = mysql_store_result(m.get())) mysql_free_result(res);
  }
}

std::string TPrivateMariaDb::CreateDatabase(std::string_view prefix, const fs::path& schemaFile) {
  std::string name = std::string(prefix) + "_" + std::to_string(::getpid()) + "_" +
                     std::to_string(++databaseCounter_);
  Execute("", "CREATE DATABASE " + QuoteIdentifier(name));
  Execute("", "GRANT ALL PRIVILEGES ON " + QuoteIdentifier(name) + ".* TO " + QuoteLiteral(user_) +
                  "@'127.0.0.1', " + QuoteLiteral(user_) + "@'localhost'");
  if (!schemaFile.empty()) LoadSqlFile(name, schemaFile);
  return name;
}

void TPrivateMariaDb::DropDatabase(const std::string& name) {
  Execute("", "DROP DATABASE IF EXISTS " + QuoteIdentifier(name));
}

void TPrivateMariaDb::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (true) {
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) break;
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

TPrivateMariaDb& SharedMariaDb() {
  static std::mutex mutex;
  static std::unique_ptr<TPrivateMariaDb> shared;
  std::scoped_lock lock(mutex);
  if (!shared) {
    TPrivateMariaDbOptions options;
    options.schemaFile = OaSchemaPath();
    shared = std::make_unique<TPrivateMariaDb>(std::move(options));
  }
  return *shared;
}

}  // namespace arv::test
