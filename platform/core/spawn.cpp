/*
 * Starts programs by fork and execve, and waits for or ends them. Spawn prepares a plan, forks,
 * and reads reports from a pipe until its last write end closes, which happens at a successful
 * exec or when the children exit; only then does it know whether the start worked. Detached mode
 * forks twice, so that the program is not our child; the other modes leave a child that has to be
 * reaped. The waiting functions do that reaping, with or without a time limit, and RestartSelf
 * combines the executable lookup with a detached start.
 */
#include "arv/platform/core/spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <thread>

#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"

extern char** environ;

namespace arv {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What the children send back over the report pipe: the grandchild's pid (Detached), or the errno
// that kept the program from starting. Eight bytes, so each write arrives whole.
struct TChildReport {
  enum Kind : int { Pid = 1, Errno = 2 };
  int kind = 0;
  int value = 0;
};

// Everything the child needs, made before the fork: after it only async-signal-safe calls are
// allowed.
struct TChildPlan {
  // The stores own the text that argv and envp point into. Moving a plan keeps those pointers
  // good, since a moved vector keeps its elements in place; a copied plan would still point into
  // the original.
  std::vector<std::string> argStore;
  std::vector<std::string> envStore;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string workingDir;
  std::string logFile;
  bool newSession = false;
  bool tied = false;
  pid_t parent = 0;
  std::optional<TSpawnUser> runAs;
  std::vector<gid_t> groups;  // runAs: the user's groups
};

// The groups of the user (primary group included); only the primary one when the user is unknown.
std::vector<gid_t> GroupsOf(const TSpawnUser& user) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(user.uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !entry.pw_name)
    return {user.gid};
  int count = 32;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // When the array is too small, the call fails and puts the needed number in count: a user in 40
  // groups fails at 32, and the second round succeeds with 40. A failure that asks for no more
  // room ends the loop instead of repeating forever.
  while (::getgrouplist(entry.pw_name, user.gid, groups.data(), &count) < 0) {
    if (count <= static_cast<int>(groups.size())) return {user.gid};
    groups.resize(static_cast<std::size_t>(count));
  }
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

// An entry without "=" is a name as a whole, since substr then takes everything.
std::string_view VariableName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

TChildPlan MakePlan(const fs::path& program, const std::vector<std::string>& args, const TSpawnOptions& o) {
  TChildPlan plan;
  // The program path serves as argv[0] and as the file to execute. execve does not search PATH,
  // and a relative path is resolved after the change to the working folder.
  plan.argStore.push_back(program.string());
  plan.argStore.insert(plan.argStore.end(), args.begin(), args.end());
  if (o.inheritEnvironment) {
    for (char** e = environ; e && *e; ++e) {
      const std::string_view entry = *e;
      // An inherited variable gives way to an added one of the same name: with "LANG=C" added, our
      // own LANG entry is left out, so the program does not get two.
      const bool replaced = std::any_of(o.environment.begin(), o.environment.end(), [&](const std::string& added) {
        return VariableName(added) == VariableName(entry);
      });
      if (!replaced) plan.envStore.emplace_back(entry);
    }
  }
  plan.envStore.insert(plan.envStore.end(), o.environment.begin(), o.environment.end());
  // Pointers are taken only once both stores are complete, as a growing vector would move its
  // strings and leave the pointers dangling. The closing null ends each list for execve.
  for (auto& a : plan.argStore) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  for (auto& e : plan.envStore) plan.envp.push_back(e.data());
  plan.envp.push_back(nullptr);
  plan.workingDir = o.workingDir.string();
  plan.logFile = o.logFile.string();
  plan.newSession = o.mode == TSpawnMode::Detached;
  plan.tied = o.mode != TSpawnMode::Detached;
  plan.parent = ::getpid();
  plan.runAs = o.runAs;
  // Looked up here because the user database calls allocate and lock, which the forked child must
  // not do.
  if (o.runAs) plan.groups = GroupsOf(*o.runAs);
  return plan;
}

void Report(int fd, int kind, int value) {
  const TChildReport report{kind, value};
  WriteAll(fd, &report, sizeof report);
}

// Moves a descriptor of ours to 3 or above, so that setting up the standard streams cannot
// overwrite it; a copy left below 3 is overwritten by them.
int AboveStandardStreams(int fd) { return fd >= 0 && fd <= 2 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : fd; }

// Sends the errno first, since the parent learns the reason from the pipe and not from the exit
// code. _exit skips the exit handlers and stdio buffers copied from the parent.
[[noreturn]] void ChildFailed(int reportFd, int err) {
  Report(reportFd, TChildReport::Errno, err);
  ::_exit(127);
}

[[noreturn]] void RunChild(const TChildPlan& plan, int reportFd) {
  // The death signal covers only a parent that dies after prctl. Comparing the parent's pid
  // afterwards catches one that died between the fork and that call.
  if (plan.tied) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != plan.parent) ::_exit(127);  // the parent is gone already
  }
  // setsid fails for a process group leader; a freshly forked grandchild is none.
  if (plan.newSession) ::setsid();
  reportFd = AboveStandardStreams(reportFd);
  const int in = AboveStandardStreams(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  // The log is opened before the user changes, so our rights decide here, whereas the working
  // folder below is entered with the rights of the new user.
  const int out = AboveStandardStreams(
      plan.logFile.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                           : ::open(plan.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  // Without the pipe there is no way left to report a reason.
  if (reportFd < 0) ::_exit(127);
  if (in < 0 || out < 0) ChildFailed(reportFd, errno);
  if (plan.runAs) {
    // Groups first: once the user id has changed, the groups cannot be.
    if (::setgroups(plan.groups.size(), plan.groups.data()) != 0 || ::setgid(plan.runAs->gid) != 0 ||
        ::setuid(plan.runAs->uid) != 0)
      ChildFailed(reportFd, errno);
  }
  if (!plan.workingDir.empty() && ::chdir(plan.workingDir.c_str()) != 0) ChildFailed(reportFd, errno);
  // in and out lie above 2 by now, so no dup2 overwrites a source still needed. The copies lack
  // the close-on-exec flag and so stay open in the program.
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ChildFailed(reportFd, errno);
  // Nothing else of ours goes along; the report pipe closes itself at the exec.
  if (reportFd > 3) ::close_range(3, static_cast<unsigned>(reportFd - 1), 0);
  ::close_range(static_cast<unsigned>(reportFd + 1), ~0U, 0);
  // A blocked-signal mask and ignored signals survive execve, so without this the program would
  // start with ours.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // The calls for SIGKILL and SIGSTOP fail, which does no harm, as those two always have their
  // default action.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  // Reached only when execve failed, since it does not return on success.
  ChildFailed(reportFd, errno);
}

int PidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

// False as well for a program that was killed by a signal, ran out of time or was not waited for.
bool TSpawnResult::Succeeded() const {
  return waitStatus && WIFEXITED(*waitStatus) && WEXITSTATUS(*waitStatus) == 0;
}

TSpawnResult Spawn(const fs::path& program, const std::vector<std::string>& args, const TSpawnOptions& options,
                   std::string* error) {
  TSpawnResult result;
  if (program.empty()) {
    Fail(error, "no program given");
    return result;
  }
  const TChildPlan plan = MakePlan(program, args, options);
  const bool detached = options.mode == TSpawnMode::Detached;

  int pipeFds[2];
  // The flag is set as the pipe is made. Set later, another thread could fork and exec in between,
  // and its program would hold the write end open and keep our read waiting.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    Fail(error, "pipe: " + ErrnoText(errno));
    return result;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    Fail(error, "fork: " + ErrnoText(errno));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return result;
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    if (!detached) RunChild(plan, pipeFds[1]);
    // The intermediate child ends at once, so the program is never our child.
    const pid_t grandchild = ::fork();
    if (grandchild == 0) RunChild(plan, pipeFds[1]);
    // This pid tells only that the fork worked. The grandchild may still send an Errno report,
    // before or after this one.
    Report(pipeFds[1], grandchild < 0 ? TChildReport::Errno : TChildReport::Pid, grandchild < 0 ? errno : grandchild);
    ::_exit(0);
  }

  ::close(pipeFds[1]);
  pid_t started = detached ? -1 : child;
  int startErr = 0;
  // Reads on after the first report, because a detached start can bring a pid and an errno in
  // either order. The loop ends only because our own write end was closed above.
  for (TChildReport report; ReadExactly(pipeFds[0], &report, sizeof report);) {
    if (report.kind == TChildReport::Pid) started = report.value;
    if (report.kind == TChildReport::Errno) startErr = report.value;
  }
  ::close(pipeFds[0]);
  // Reaps the intermediate child or the child that failed to start, so neither stays a zombie. A
  // child that did start is left for the waits below or for the caller.
  if (detached || startErr != 0) WaitChild(child);
  if (startErr != 0 || started <= 0) {
    Fail(error, "cannot start " + program.string() + ": " + ErrnoText(startErr != 0 ? startErr : EIO));
    return result;
  }
  result.pid = started;
  if (options.mode == TSpawnMode::Waited) {
    if (options.timeLimit.count() > 0) {
      result.waitStatus = WaitChild(started, options.timeLimit);
      // Out of time: the program is killed and reaped, but waitStatus stays empty, so the result
      // does not count as a success.
      if (!result.waitStatus) {
        ::kill(started, SIGKILL);
        WaitChild(started);
      }
    } else {
      result.waitStatus = WaitChild(started);
    }
  }
  return result;
}

pid_t SpawnDetached(const fs::path& program, const std::vector<std::string>& args, const fs::path& workingDir,
                    std::string* error) {
  TSpawnOptions options;
  options.workingDir = workingDir;
  return Spawn(program, args, options, error).pid;
}

// Checks once before looking at the clock, so a zero timeout still picks up a child that has
// ended. On nullopt the child is still running and not reaped.
std::optional<int> WaitChild(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // A pidfd becomes readable when the child ends; without one (an old kernel) the wait polls.
  int pidFd = -1;
  bool pidFdTried = false;
  std::optional<int> ended;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ended = status;
      break;
    }
    if (done < 0 && errno != EINTR) {
      ended = 0;
      break;
    }
    // Rounded up, so that a remaining 0.3 ms counts as 1 ms and does not end the wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    if (!pidFdTried) {
      pidFd = PidFd(pid);
      pidFdTried = true;
    }
    if (pidFd >= 0) {
      // The cap keeps the value within an int, and the loop works out the rest anew: 150 seconds
      // become waits of 60, 60 and 30. The next waitpid does the reaping.
      pollfd p{pidFd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60000)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
  if (pidFd >= 0) ::close(pidFd);
  return ended;
}

int WaitChild(pid_t pid) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, 0);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return 0;
  }
}

// True only for an exit with code 0 within the grace time; a child that SIGTERM itself kills gives
// false.
bool EndChild(pid_t pid, std::chrono::milliseconds grace) {
  ::kill(pid, SIGTERM);
  const std::optional<int> status = WaitChild(pid, grace);
  if (!status) {
    ::kill(pid, SIGKILL);
    WaitChild(pid);
    return false;
  }
  return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::filesystem::path OwnExecutable(std::string* error) {
  std::string buffer(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path without an error, so a result that fills the whole buffer counts as
  // too long.
  if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) {
    Fail(error, "cannot read /proc/self/exe: " + ErrnoText(n < 0 ? errno : ENAMETOOLONG));
    return {};
  }
  buffer.resize(static_cast<std::size_t>(n));
  // An update renames the new file over ours; the old inode then reads as "<path> (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (buffer.size() > kDeleted.size() && buffer.ends_with(kDeleted)) {
    std::string replaced = buffer.substr(0, buffer.size() - kDeleted.size());
    // The suffix goes only when an executable file stands at the shorter path; otherwise the text
    // stays as read.
    if (::access(replaced.c_str(), X_OK) == 0) buffer = std::move(replaced);
  }
  return buffer;
}

// Only starts the new process; this one runs on until its caller ends it.
pid_t RestartSelf(const std::vector<std::string>& args, std::string* error) {
  std::filesystem::path self = OwnExecutable(error);
  if (self.empty()) return -1;
  return SpawnDetached(self, args, {}, error);
}

}  // namespace arv
