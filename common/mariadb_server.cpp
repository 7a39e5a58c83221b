/*
 * Runs a private MariaDB server as a child process: one call fills a data directory, another
 * starts the server on it, a third waits until it answers. Both launches build their command line
 * through MariaDbCommand and hand Spawn what follows the program. The start does not wait for
 * readiness, so its pid has to go through WaitForMariaDb before a client connects.
 */
#include "arv/common/mariadb_server.h"

#include <unistd.h>

#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"
#include "arv/platform/core/spawn.h"

namespace arv {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<std::string> MariaDbCommand(const fs::path& program, std::vector<std::string> options) {
  std::vector<std::string> command{program.string()};
  command.insert(command.end(), options.begin(), options.end());
  // MariaDB refuses to run as root unless that user is named outright, so the option is added just
  // for an effective root user.
  if (::geteuid() == 0) command.push_back("--user=root");
  return command;
}

namespace {

// Spawn takes the arguments without the program.
std::vector<std::string> Arguments(const std::vector<std::string>& command) {
  // Relies on the program being element 0, where MariaDbCommand puts it.
  return {command.begin() + 1, command.end()};
}

}  // namespace

bool InstallMariaDbDataDir(const fs::path& installDb, const fs::path& dataDir, const TMariaDbFiles& files,
                           std::string_view rootAuthentication, const std::vector<std::string>& extraOptions,
                           std::chrono::milliseconds timeLimit, std::string* error) {
  // "--no-defaults" counts only as the first argument, so it must stay at the front.
  std::vector<std::string> options = {"--no-defaults", "--datadir=" + dataDir.string(),
                                      "--auth-root-authentication-method=" + std::string(rootAuthentication),
                                      "--skip-test-db", "--skip-name-resolve",
                                      // bootstrap temp tables in a shared /tmp collide across runs
                                      "--tmpdir=" + files.work.string()};
  options.insert(options.end(), extraOptions.begin(), extraOptions.end());
  TSpawnOptions spawn;
  spawn.mode = TSpawnMode::Waited;
  spawn.logFile = files.InstallLog();
  spawn.timeLimit = timeLimit;
  std::string why;
  const TSpawnResult run = Spawn(installDb, Arguments(MariaDbCommand(installDb, options)), spawn, &why);
  if (!run.Started()) return Fail(error, why);
  // A child that started but has no wait status outlived timeLimit; testing this before Succeeded
  // keeps a timeout from being reported as a failed run.
  if (!run.waitStatus) return Fail(error, installDb.filename().string() + " did not finish in time");
  if (!run.Succeeded())
    return Fail(error, installDb.filename().string() + " failed:\n" + LogTail(files.InstallLog()));
  return true;
}

pid_t StartPrivateMariaDb(const fs::path& server, const fs::path& dataDir, const TMariaDbFiles& files,
                          const std::vector<std::string>& extraOptions, std::string* error) {
  std::vector<std::string> options = {"--no-defaults",
                                      "--datadir=" + dataDir.string(),
                                      "--socket=" + files.Socket().string(),
                                      "--pid-file=" + files.PidFile().string(),
                                      "--log-error=" + files.ErrorLog().string(),
                                      "--tmpdir=" + files.work.string(),
                                      "--performance-schema=OFF",
                                      "--skip-log-bin",
                                      "--innodb-use-native-aio=0"};
  options.insert(options.end(), extraOptions.begin(), extraOptions.end());
  TSpawnOptions spawn;
  spawn.mode = TSpawnMode::Tied;
  spawn.logFile = files.Output();
  return Spawn(server, Arguments(MariaDbCommand(server, options)), spawn, error).pid;
}

// The check comes before the deadline test, so a timeout of zero still gives one try. With 100 ms
// and instant checks the tries fall at about 0, 50 and 100 ms, then TimedOut is returned. The
// server is not stopped here in that case.
TMariaDbStart WaitForMariaDb(pid_t pid, const std::function<bool()>& answers, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (answers()) return TMariaDbStart::Ready;
    if (Clock::now() >= deadline) return TMariaDbStart::TimedOut;
    // The pause between two tries, which a server that ends meanwhile cuts short.
    if (WaitChild(pid, std::chrono::milliseconds(50))) return TMariaDbStart::Ended;
  }
}

std::string LogTail(const fs::path& file, std::size_t maxBytes) {
  std::string text;
  if (ReadWholeFile(file, text) != TReadStatus::Ok) return "(no log)";
  // Keeps the end of the log: 5000 bytes with maxBytes 2000 lose the first 3000, so the text may
  // begin in mid-line.
  if (text.size() > maxBytes) text.erase(0, text.size() - maxBytes);
  return text;
}

}  // namespace arv
