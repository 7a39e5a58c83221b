#include "arv/webctl/web_stack.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace arv {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPoll = std::chrono::milliseconds(50);

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// fork, new session, exec with the given environment; output appended to logFile. The grandchild
// runs the program so that no zombie of it is ever left with us. Everything the child needs is
// made before the fork. With waitForExit, returns after the program itself ended.
bool SpawnDetached(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const fs::path& folder, const fs::path& logFile, bool waitForExit,
                   std::chrono::milliseconds bound) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string dir = folder.string();
  const std::string log = logFile.string();

  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (in < 0 || out < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::close_range(3, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (waitForExit) {
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 127 : 0);
  }
  const auto deadline = Clock::now() + bound;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (Clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The account the web server's workers run as: a service account when we are root (the server
// refuses to serve as root), else ourselves.
std::pair<std::string, std::string> WebServerAccount() {
  if (::geteuid() == 0) {
    if (::getpwnam("www-data")) return {"www-data", ::getgrnam("www-data") ? "www-data" : "nogroup"};
    return {"nobody", "nogroup"};
  }
  std::string user = std::to_string(::geteuid());
  std::string groupName = std::to_string(::getegid());
  if (const passwd* pw = ::getpwuid(::geteuid())) user = pw->pw_name;
  if (const struct group* gr = ::getgrgid(::getegid())) groupName = gr->gr_name;
  return {user, groupName};
}

bool HasArgument(const std::vector<std::string>& args, const std::string& value) {
  return std::find(args.begin(), args.end(), value) != args.end();
}

bool HasOptionWithValue(const std::vector<std::string>& args, const std::string& option, const std::string& value) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option && args[i + 1] == value) return true;
  return false;
}

}  // namespace

std::optional<TProcessImage> ReadProcessImage(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  std::error_code ec;
  fs::path exe = fs::read_symlink(proc / "exe", ec);
  if (ec) return std::nullopt;  // gone, a zombie, or another user's
  std::string exeText = exe.string();
  constexpr std::string_view deleted = " (deleted)";  // the binary was replaced by an upgrade
  if (exeText.size() > deleted.size() && exeText.ends_with(deleted)) exeText.resize(exeText.size() - deleted.size());
  std::ifstream in(proc / "cmdline", std::ios::binary);
  if (!in) return std::nullopt;
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TProcessImage image{exeText, {}};
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    image.args.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  return image;
}

std::optional<pid_t> ReadPidFile(const fs::path& file) {
  std::ifstream in(file);
  long value = 0;
  if (!(in >> value) || value <= 0 || value > 0x3fffffff) return std::nullopt;
  return static_cast<pid_t>(value);
}

TWebStack::TWebStack(TInstalledTree tree, TWebStackPrograms programs)
    : tree_(std::move(tree)), programs_(std::move(programs)) {}

std::vector<std::string> TWebStack::DatabaseCommand() const {
  // --defaults-file must come first.
  std::vector<std::string> args = {programs_.database.string(), "--defaults-file=" + tree_.MymyCnf().string()};
  if (::geteuid() == 0) args.push_back("--user=root");
  return args;
}

std::vector<std::string> TWebStack::WebServerCommand() const {
  return {programs_.webServer.string(), "-d", tree_.ApacheDir().string(), "-f", tree_.HttpdConf().string(),
          "-k", "start"};
}

bool TWebStack::IsDatabase(pid_t pid) const {
  const auto image = ReadProcessImage(pid);
  std::error_code ec;
  return image && fs::equivalent(image->exe, programs_.database, ec) && image->args.size() > 1 &&
         image->args[1] == DatabaseCommand()[1];
}

bool TWebStack::IsWebServer(pid_t pid) const {
  const auto image = ReadProcessImage(pid);
  std::error_code ec;
  return image && fs::equivalent(image->exe, programs_.webServer, ec) &&
         HasOptionWithValue(image->args, "-f", tree_.HttpdConf().string()) &&
         HasArgument(image->args, "-d");
}

std::optional<pid_t> TWebStack::RunningDatabase() const {
  const auto pid = ReadPidFile(tree_.MysqlPidFile());
  if (pid && IsDatabase(*pid)) return pid;
  return std::nullopt;
}

std::optional<pid_t> TWebStack::RunningWebServer() const {
  const auto pid = ReadPidFile(tree_.ApachePidFile());
  if (pid && IsWebServer(*pid)) return pid;
  return std::nullopt;
}

bool TWebStack::WaitForPidFile(const fs::path& file, bool (TWebStack::*check)(pid_t) const,
                               std::optional<pid_t> previous, std::string* error) const {
  const auto deadline = Clock::now() + programs_.startWait;
  while (true) {
    const auto pid = ReadPidFile(file);
    if (pid && pid != previous && (this->*check)(*pid)) return true;
    if (Clock::now() >= deadline) return Fail(error, file.string() + " names no running server");
    std::this_thread::sleep_for(kPoll);
  }
}

bool TWebStack::StopProcess(pid_t pid, bool (TWebStack::*check)(pid_t) const, std::string* error) const {
  if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) return Fail(error, std::string("kill: ") + std::strerror(errno));
  const auto deadline = Clock::now() + programs_.stopWait;
  while ((this->*check)(pid)) {
    if (Clock::now() >= deadline) return Fail(error, "process " + std::to_string(pid) + " did not end");
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

bool TWebStack::StartDatabase(std::string* error) {
  if (RunningDatabase()) return true;
  std::error_code ec;
  fs::remove(tree_.MysqlPidFile(), ec);  // stale: names nothing of ours
  if (!fs::is_directory(tree_.MysqlDir(), ec)) return Fail(error, "no folder " + tree_.MysqlDir().string());
  const std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C"};
  if (!SpawnDetached(DatabaseCommand(), env, tree_.MysqlDir(), tree_.MysqlDir() / "mysqld.out", false,
                     programs_.startWait))
    return Fail(error, "cannot start " + programs_.database.string());
  return WaitForPidFile(tree_.MysqlPidFile(), &TWebStack::IsDatabase, std::nullopt, error);
}

bool TWebStack::StopDatabase(std::string* error) {
  const auto pid = RunningDatabase();
  if (!pid) return true;
  return StopProcess(*pid, &TWebStack::IsDatabase, error);
}

bool TWebStack::StartWebServer(std::string* error) {
  if (RunningWebServer()) return true;
  std::error_code ec;
  fs::remove(tree_.ApachePidFile(), ec);
  if (!fs::is_directory(tree_.ApacheDir(), ec)) return Fail(error, "no folder " + tree_.ApacheDir().string());
  fs::create_directories(tree_.ApacheLogDir(), ec);
  const auto [user, group] = WebServerAccount();
  const std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C",
                                        "ARV_APACHE_USER=" + user, "ARV_APACHE_GROUP=" + group};
  // "-k start" puts the server into the background and ends.
  if (!SpawnDetached(WebServerCommand(), env, tree_.ApacheDir(), tree_.ApacheLogDir() / "start.out", true,
                     programs_.startWait))
    return Fail(error, "the web server did not start; see " + (tree_.ApacheLogDir() / "start.out").string());
  return WaitForPidFile(tree_.ApachePidFile(), &TWebStack::IsWebServer, std::nullopt, error);
}

bool TWebStack::RestartWebServer(std::string* error) {
  const auto pid = RunningWebServer();
  if (!pid) return StartWebServer(error);
  if (::kill(*pid, SIGHUP) != 0) return Fail(error, std::string("kill: ") + std::strerror(errno));
  return true;
}

bool TWebStack::StopWebServer(std::string* error) {
  const auto pid = RunningWebServer();
  if (!pid) return true;
  return StopProcess(*pid, &TWebStack::IsWebServer, error);
}

}  // namespace arv
