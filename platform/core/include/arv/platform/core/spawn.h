// Starting programs: the one way every program of ours starts another. The child gets standard
// streams on /dev/null (or output into a log file), no other inherited descriptor, an empty signal
// mask and default signal handling. A program that cannot be run (missing, not executable, the
// working folder or the log file cannot be opened) fails the call itself, with the reason.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace arv {

enum class TSpawnMode {
  // A new session, and not our child: it runs on after we end and leaves no zombie with us. The
  // pid is for information only (do not wait on it).
  Detached,
  // Our child, killed (SIGKILL) when the thread that started it ends, so a crashed caller takes it
  // along. The caller waits for it: WaitChild, EndChild.
  Tied,
  // Tied, and the call returns once the program ended (or was killed at the time limit).
  Waited,
};

// The user a program runs as; only root can start one for another user.
struct TSpawnUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

struct TSpawnOptions {
  TSpawnMode mode = TSpawnMode::Detached;
  std::filesystem::path workingDir;        // empty: the caller's current folder
  std::vector<std::string> environment;    // "NAME=value", each replacing an inherited NAME
  bool inheritEnvironment = true;          // false: the program sees only `environment`
  std::filesystem::path logFile;           // stdout and stderr appended (made 0600); empty: /dev/null
  std::chrono::milliseconds timeLimit{0};  // Waited: killed after this long; zero: no limit
  // The program runs as this user, with the user's groups; the log file is opened with our rights
  // first, the working folder entered with theirs.
  std::optional<TSpawnUser> runAs;
};

struct TSpawnResult {
  pid_t pid = -1;                 // -1: not started, *error says why
  std::optional<int> waitStatus;  // Waited: how it ended; nullopt when killed at the time limit
  bool Started() const { return pid > 0; }
  // Waited: the program ended by itself with exit code 0.
  bool Succeeded() const;
};

// Runs program with args (the arguments only; argv[0] is the program path, filled in here).
TSpawnResult Spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const TSpawnOptions& options, std::string* error = nullptr);

// Spawn, detached. An empty workingDir keeps the caller's current folder. The pid, or -1 with
// *error set.
pid_t SpawnDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& workingDir = {}, std::string* error = nullptr);

// The wait status of a child of ours once it ended, waiting up to timeout (zero: only a look);
// nullopt while it still runs. A pid that is no child of ours (any more) reads as ended with 0.
std::optional<int> WaitChild(pid_t pid, std::chrono::milliseconds timeout);
// Waits as long as it takes.
int WaitChild(pid_t pid);

// SIGTERM, up to grace for the child to end, then SIGKILL; the child is reaped either way. True
// when it ended by itself with exit code 0.
bool EndChild(pid_t pid, std::chrono::milliseconds grace);

// The running program's own file (from /proc/self/exe). When the file was replaced while we ran,
// the path of the replacement is returned.
std::filesystem::path OwnExecutable(std::string* error = nullptr);

// Starts this program again with args, detached. The caller releases its single-instance lock
// first and ends right after.
pid_t RestartSelf(const std::vector<std::string>& args, std::string* error = nullptr);

}  // namespace arv
