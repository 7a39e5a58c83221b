/*
 * Starts, stops and restarts the database and the web server of one installed tree, and tells its
 * own servers from other processes. A pid file alone is not trusted: the pid in it counts only if
 * /proc shows the expected program running with this tree's configuration file. A start looks for
 * a running server, clears the old pid file, launches, then polls until a new pid file names a
 * matching process. Stop and restart signal the pid found that way and poll for the effect. Pids
 * are not remembered between calls; each call reads the files and /proc afresh.
 */
#include "arv/webctl/web_stack.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <thread>

#include "arv/common/mariadb_server.h"
#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"

namespace arv {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPoll = std::chrono::milliseconds(50);

// Checks done() every kPoll until it holds (true) or wait has passed (false).
template <class Done>
bool PollUntil(std::chrono::milliseconds wait, Done done) {
  // The deadline is tested only after done() has failed, so even a zero wait checks once. With a
  // wait of 120 ms and a quick done(), the checks fall at about 0, 50, 100 and 150 ms, and the one
  // at 150 still counts.
  const auto deadline = Clock::now() + wait;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

// The account the web server's workers run as: a service account when we are root (the server
// refuses to serve as root), else ourselves.
std::pair<std::string, std::string> WebServerAccount() {
  if (::geteuid() == 0) {
    if (::getpwnam("www-data")) return {"www-data", ::getgrnam("www-data") ? "www-data" : "nogroup"};
    return {"nobody", "nogroup"};
  }
  // The numeric ids stay in place when the user or group database has no entry for them.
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
  // The bound i + 1 keeps the value's index inside the list: an option in last place has no value
  // and cannot match, and an empty list skips the loop.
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
  // "/usr/sbin/mariadbd (deleted)" has 28 characters and is cut to the first 18, so a server that
  // still runs the replaced binary is matched by the path of the new one.
  if (exeText.size() > deleted.size() && exeText.ends_with(deleted)) exeText.resize(exeText.size() - deleted.size());
  std::string raw;
  if (ReadWholeFile(proc / "cmdline", raw) != TReadStatus::Ok) return std::nullopt;
  TProcessImage image{exeText, {}};
  std::size_t start = 0;
  // The arguments in cmdline each end in a NUL: "httpd", "-d", "/x" arrive as "httpd\0-d\0/x\0".
  // The last NUL moves start to raw.size() and ends the loop, so it adds no empty argument, while
  // an empty argument in the middle is kept. A last piece without a NUL is taken up to the end.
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
  // A missing file, an empty one and one that does not begin with a number all fail the
  // extraction. Zero and negative values must not get through, because kill() takes them as
  // process groups instead of one process.
  if (!(in >> value) || value <= 0 || value > 0x3fffffff) return std::nullopt;
  return static_cast<pid_t>(value);
}

TWebStack::TWebStack(TInstalledTree tree, TWebStackPrograms programs)
    : tree_(std::move(tree)), programs_(std::move(programs)) {}

std::vector<std::string> TWebStack::DatabaseCommand() const {
  return MariaDbCommand(programs_.database, {"--defaults-file=" + tree_.MymyCnf().string()});
}

std::vector<std::string> TWebStack::WebServerCommand() const {
  return {programs_.webServer.string(), "-d", tree_.ApacheDir().string(), "-f", tree_.HttpdConf().string(),
          "-k", "start"};
}

// True only for the database of this very tree. fs::equivalent compares the files themselves, so a
// path through a symbolic link matches too, and an error counts as no match. The first argument
// has to be the same --defaults-file, which keeps a server of the same program from another tree
// out.
bool TWebStack::IsDatabase(pid_t pid) const {
  const auto image = ReadProcessImage(pid);
  std::error_code ec;
  return image && fs::equivalent(image->exe, programs_.database, ec) && image->args.size() > 1 &&
         image->args[1] == DatabaseCommand()[1];
}

bool TWebStack::IsWebServer(pid_t pid) const {
  const auto image = ReadProcessImage(pid);
  std::error_code ec;
  // The value after "-f" ties the process to this tree; of "-d" only the presence is checked. Both
  // are searched for at any position, unlike the database's argument, which has to come first.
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
  // The file is read again on each round, since it may be missing or incomplete at first. A pid
  // equal to previous does not count as up; with nullopt there is nothing to exclude.
  const bool up = PollUntil(programs_.startWait, [&] {
    const auto pid = ReadPidFile(file);
    return pid && pid != previous && (this->*check)(*pid);
  });
  return up || Fail(error, file.string() + " names no running server");
}

bool TWebStack::StopProcess(pid_t pid, bool (TWebStack::*check)(pid_t) const, std::string* error) const {
  // ESRCH means the process is already gone, which is what the caller wants, so it goes on to the
  // check below.
  if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) return Fail(error, "kill: " + ErrnoText(errno));
  // The end is judged by the same identity check and not by the bare pid: if the number has passed
  // to another program meanwhile, the server counts as ended.
  const bool ended = PollUntil(programs_.stopWait, [&] { return !(this->*check)(pid); });
  return ended || Fail(error, "process " + std::to_string(pid) + " did not end");
}

bool TWebStack::Launch(const std::vector<std::string>& command, TSpawnMode mode, const fs::path& folder,
                       std::vector<std::string> environment, const fs::path& logFile, std::string* error) const {
  TSpawnOptions options;
  options.mode = mode;
  options.workingDir = folder;
  // The servers see a plain environment of their own, not the caller's.
  options.inheritEnvironment = false;
  options.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C"};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  options.logFile = logFile;
  options.timeLimit = programs_.startWait;
  // The first element of command is the program and the rest are its arguments, so command must
  // not be empty.
  const TSpawnResult run =
      Spawn(command.front(), std::vector<std::string>(command.begin() + 1, command.end()), options, error);
  // A waited command has to finish successfully. A detached one only has to start, so its caller
  // still needs the pid file to know that the server is up.
  return mode == TSpawnMode::Waited ? run.Succeeded() : run.Started();
}

bool TWebStack::StartDatabase(std::string* error) {
  // This check has to come before the removal below, which would otherwise take away the pid file
  // of a live server and leave it impossible to find.
  if (RunningDatabase()) return true;
  std::error_code ec;
  fs::remove(tree_.MysqlPidFile(), ec);  // stale: names nothing of ours
  if (!fs::is_directory(tree_.MysqlDir(), ec)) return Fail(error, "no folder " + tree_.MysqlDir().string());
  std::string why;
  if (!Launch(DatabaseCommand(), TSpawnMode::Detached, tree_.MysqlDir(), {}, tree_.MysqlDir() / "mysqld.out", &why))
    return Fail(error, why);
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
  // The folder has to be there before the launch, because the output of the start command goes
  // into it.
  fs::create_directories(tree_.ApacheLogDir(), ec);
  const auto [user, group] = WebServerAccount();
  // "-k start" puts the server into the background and ends.
  if (!Launch(WebServerCommand(), TSpawnMode::Waited, tree_.ApacheDir(),
              {"ARV_APACHE_USER=" + user, "ARV_APACHE_GROUP=" + group}, tree_.ApacheLogDir() / "start.out", nullptr))
    return Fail(error, "the web server did not start; see " + (tree_.ApacheLogDir() / "start.out").string());
  return WaitForPidFile(tree_.ApachePidFile(), &TWebStack::IsWebServer, std::nullopt, error);
}

bool TWebStack::RestartWebServer(std::string* error) {
  const auto pid = RunningWebServer();
  if (!pid) return StartWebServer(error);
  std::error_code ec;
  // Read before the signal: taken afterwards, it could already be the new time, and the restart
  // would never be noticed.
  const auto written = fs::last_write_time(tree_.ApachePidFile(), ec);
  if (::kill(*pid, SIGHUP) != 0) return Fail(error, "kill: " + ErrnoText(errno));
  // The server has ended its old workers and read its configuration again when it writes its pid
  // file anew; from then on its socket queues requests for the new workers. Returning earlier
  // lets a request reach a worker that is about to be killed.
  bool ended = false;
  const bool restarted = PollUntil(programs_.startWait, [&] {
    // The poll stops early when the process is gone, so a server that dies on a bad configuration
    // is reported without waiting out startWait. PollUntil returns true in that case too, which is
    // why ended is looked at before restarted.
    ended = !IsWebServer(*pid);
    const auto now = fs::last_write_time(tree_.ApachePidFile(), ec);
    return ended || (!ec && now != written && RunningWebServer() == pid);
  });
  if (ended) return Fail(error, "the web server ended on its restart");
  return restarted || Fail(error, "the web server did not restart");
}

bool TWebStack::StopWebServer(std::string* error) {
  // No running server counts as success, so stopping twice is harmless.
  const auto pid = RunningWebServer();
  if (!pid) return true;
  return StopProcess(*pid, &TWebStack::IsWebServer, error);
}

}  // namespace arv
