/*
 * Starts real programs and checks what they are given, how failures come back and how they end in
 * the detached, tied and waited modes. A detached program cannot be waited for, so it reports
 * through a FIFO that the fixture opens before the start and reads to its end. In the tests of
 * restarting and of a replaced program file this test binary is itself the child: a static
 * initializer finds an environment variable, writes the report and exits before main. Waited and
 * tied children are judged by wait status, log file or pid.
 */
#include "arv/platform/core/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Holds the path of the FIFO. It is set only around a spawn call, because any start of this binary
// that inherits it becomes a probe instead of running tests.
constexpr char kProbeEnv[] = "ARV_IPC_TEST_PROBE";
// Looked at only in a probe, and only for being set; its value does not matter.
constexpr char kReplaceEnv[] = "ARV_IPC_TEST_REPLACE_SELF";

// Gives up silently, since no test is running in the probe to take an error. The parent notices by
// an empty or wrong report.
void WriteText(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

// When this binary is started as a probe it reports on itself into the named FIFO and ends before
// any test runs: its arguments, or (after replacing its own file) what OwnExecutable says.
[[maybe_unused]] const bool kProbeRan = [] {
  const char* fifo = std::getenv(kProbeEnv);
  if (!fifo) return false;
  std::string report;
  if (std::getenv(kReplaceEnv)) {
    fs::path self = OwnExecutable();
    fs::path fresh = self.string() + ".new";
    std::error_code ec;
    fs::copy_file(self, fresh, ec);
    // The rename gives the name to the new copy in one step, while the running process keeps the
    // old file, which no longer has a name. Linux then adds " (deleted)" to the target of
    // /proc/self/exe, and that must not end up in the report.
    fs::rename(fresh, self, ec);
    report = OwnExecutable().string();
  } else {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    // Each argument in cmdline ends with a zero byte, so cutting behind the first one drops the
    // program name and keeps the rest.
    report = cmdline.substr(cmdline.find('\0') + 1);
  }
  WriteText(fifo, report);
  ::_exit(0);
}();

class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo_ = temp_.Path() / "report";
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    // Opened before the child writes so that its open does not block and our read sees its end.
    readFd_ = ::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readFd_, 0);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when the descriptor may still be -1.
    if (readFd_ >= 0) ::close(readFd_);
  }

  // Everything the child wrote, up to its closing of the FIFO.
  std::string Report() {
    std::string out;
    bool opened = false;  // before the writer opens, poll reports hang-up at once
    // Limits the wait for a child that never opens or never closes the FIFO. What has arrived by
    // then is returned, and the caller's comparison fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{readFd_, POLLIN, 0};
      ::poll(&p, 1, 100);
      char buffer[512];
      // The descriptor does not block: the result is 0 while no writer has the FIFO open and -1
      // while one has it open but has sent nothing. Only a 0 after some data means that the child
      // is done.
      ssize_t n = ::read(readFd_, buffer, sizeof buffer);
      if (n > 0) {
        opened = true;
        out.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 && opened) {
        break;
      }
    }
    return out;
  }

  TTempFolder temp_;
  fs::path fifo_;
  int readFd_ = -1;
};

TEST_F(SpawnTest, ChildRunsInNewSessionWithArgumentsFolderAndNoInheritedDescriptors) {
  int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec: spawning must not pass it on
  ASSERT_GE(leaked, 3);
  fs::path work = temp_.Path() / "work dir";
  fs::create_directory(work);
  // After -c and the script, sh takes the next argument as $0, here the FIFO, and the rest as $1
  // and $2. Since read is built into the shell, /proc/self is the shell itself. The set command
  // then splits its stat line into fields: field 1 is the pid and field 6 the session, and the two
  // are equal only in a session leader.
  const std::string script =
      "{ pwd; echo \"$1|$2\"; [ -e /proc/self/fd/" + std::to_string(leaked) +
      " ] && echo inherited || echo closed; read -r s < /proc/self/stat; set -- $s;"
      " [ \"$1\" = \"$6\" ] && echo leader || echo member; } > \"$0\"";
  std::string error;
  pid_t pid = SpawnDetached("/bin/sh", {"-c", script, fifo_.string(), "a b", "c"}, work, &error);
  ::close(leaked);
  ASSERT_GT(pid, 0) << error;
  // The folder and the first argument both contain a space, so splitting either of them would show
  // here.
  EXPECT_EQ(Report(), work.string() + "\na b|c\nclosed\nleader\n");
}

TEST_F(SpawnTest, FailuresAreReported) {
  // The FIFO exists but has no execute bit, which makes it a different failure from a missing
  // program. In the folder case the program is fine, so only the change of folder can fail.
  struct Case {
    const char* name;
    fs::path program;
    fs::path folder;
  } cases[] = {
      {"missing program", temp_.Path() / "nothing-here", {}},
      {"not executable", fifo_, {}},
      {"missing folder", "/bin/true", temp_.Path() / "no-such-folder"},
      {"no program", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(SpawnDetached(c.program, {}, c.folder, &error), -1);
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(SpawnTest, RestartStartsThisProgramWithTheGivenArguments) {
  ::setenv(kProbeEnv, fifo_.c_str(), 1);
  std::string error;
  // The child inherits the probe variable, so it reports its arguments instead of running all the
  // tests again.
  pid_t pid = RestartSelf({"--first", "second arg"}, &error);
  ::unsetenv(kProbeEnv);
  ASSERT_GT(pid, 0) << error;
  // The length must be given because the text contains zero bytes: 7 + 1 for the first argument
  // and 10 + 1 for the second make 19.
  EXPECT_EQ(Report(), std::string("--first\0second arg\0", 19));
}

TEST_F(SpawnTest, OwnExecutableNamesTheReplacementAfterAnUpdate) {
  // The probe replaces the file it was started from, so it gets a copy and the real test binary
  // stays untouched.
  fs::path copy = temp_.Path() / "copy-of-tests";
  fs::copy_file(OwnExecutable(), copy);
  ::setenv(kProbeEnv, fifo_.c_str(), 1);
  ::setenv(kReplaceEnv, "1", 1);
  std::string error;
  pid_t pid = SpawnDetached(copy, {}, {}, &error);
  ::unsetenv(kProbeEnv);
  ::unsetenv(kReplaceEnv);
  ASSERT_GT(pid, 0) << error;
  EXPECT_EQ(Report(), copy.string()) << "a replaced program file must not be reported as deleted";
}

TEST_F(SpawnTest, ADetachedProgramIsNoChildOfOurs) {
  std::string error;
  // Field 4 of /proc/self/stat is the parent's pid.
  pid_t pid = SpawnDetached("/bin/sh", {"-c", "read -r s < /proc/self/stat; set -- $s; echo $4 > \"$0\"", fifo_.string()},
                            {}, &error);
  ASSERT_GT(pid, 0) << error;
  const std::string parent = Report();
  // Must come before the conversion below, as std::stol throws on an empty string.
  ASSERT_FALSE(parent.empty());
  // Which process adopts the program depends on the system, so the test can only say that it is
  // not this one.
  EXPECT_NE(std::stol(parent), static_cast<long>(::getpid()));
}

// The child's output and environment, by the options of one waited run.
TEST_F(SpawnTest, AWaitedRunWritesItsLogWithTheEnvironmentAsAsked) {
  ::setenv("ARV_SPAWN_KEPT", "kept", 1);
  ::setenv("ARV_SPAWN_REPLACED", "ours", 1);
  struct Case {
    const char* name;
    bool inherit;
    // Output and error output share the log, in the order written. Without inheritance the first
    // variable is empty, which leaves "|theirs|added"; with it, the given entry still wins over
    // the inherited "ours".
    const char* expected;
  } cases[] = {
      {"inherited, one replaced", true, "kept|theirs|added\nerr\n"},
      {"only the given ones", false, "|theirs|added\nerr\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSpawnOptions options;
    options.mode = TSpawnMode::Waited;
    options.environment = {"ARV_SPAWN_REPLACED=theirs", "ARV_SPAWN_ADDED=added"};
    options.inheritEnvironment = c.inherit;
    options.logFile = temp_.Path() / (std::string(c.name) + ".log");
    std::string error;
    const TSpawnResult run = Spawn(
        "/bin/sh", {"-c", "echo \"$ARV_SPAWN_KEPT|$ARV_SPAWN_REPLACED|$ARV_SPAWN_ADDED\"; echo err >&2; exit 3"},
        options, &error);
    ASSERT_TRUE(run.Started()) << error;
    ASSERT_TRUE(run.waitStatus.has_value());
    EXPECT_TRUE(WIFEXITED(*run.waitStatus));
    EXPECT_EQ(WEXITSTATUS(*run.waitStatus), 3);
    // Exit code 3 means that the program did start and end by itself, yet did not succeed.
    EXPECT_FALSE(run.Succeeded());
    EXPECT_EQ(test::ReadFileBytes(options.logFile), c.expected);
    EXPECT_EQ(test::ModeOf(options.logFile), 0600u);
  }
  ::unsetenv("ARV_SPAWN_KEPT");
  ::unsetenv("ARV_SPAWN_REPLACED");
}

TEST_F(SpawnTest, AWaitedRunIsKilledAtItsTimeLimit) {
  TSpawnOptions options;
  options.mode = TSpawnMode::Waited;
  options.timeLimit = std::chrono::milliseconds(100);
  const auto start = std::chrono::steady_clock::now();
  const TSpawnResult run = Spawn("/bin/sleep", {"30"}, options);
  ASSERT_TRUE(run.Started());
  // A run stopped by its limit has no wait status, which sets it apart from one that ended by
  // itself.
  EXPECT_FALSE(run.waitStatus.has_value());
  // The sleep alone would take 30 seconds, so returning in under 10 shows that the limit of 100 ms
  // ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Signal 0 sends nothing and only looks up the pid. A killed child that nobody waited for would
  // still be found as a zombie, so -1 shows that it was reaped too.
  EXPECT_EQ(::kill(run.pid, 0), -1) << "killed and reaped";
}

TEST_F(SpawnTest, ATiedProgramDiesWithTheThreadThatStartedIt) {
  TSpawnResult run;
  // The thread ends as soon as the program has started. Joining it also makes the result it wrote
  // available to this thread without a race.
  std::thread([&] {
    TSpawnOptions options;
    options.mode = TSpawnMode::Tied;
    run = Spawn("/bin/sleep", {"30"}, options);
  }).join();
  ASSERT_TRUE(run.Started());
  // The process lives on after its thread, so it can still collect the child. Nothing in this test
  // sends a signal itself.
  const std::optional<int> status = WaitChild(run.pid, std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value()) << "still running after its thread ended";
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGKILL);
}

// A child that ends on SIGTERM counts as ended in order; one that ignores it is killed after the
// grace time. The script says "ready" once its trap is set.
TEST_F(SpawnTest, EndChildAsksFirstAndKillsAfterTheGraceTime) {
  struct Case {
    const char* name;
    // An empty trap command makes the shell ignore the signal, while 'exit 0' ends it in order.
    const char* trap;
    bool clean;
  } cases[] = {
      {"ends on SIGTERM", "trap 'exit 0' TERM", true},
      {"ignores SIGTERM", "trap '' TERM", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSpawnOptions options;
    options.mode = TSpawnMode::Tied;
    // A shell runs its trap only after the current command has ended. With sleeps of 0.05 s it
    // reacts well within the 300 ms of grace.
    const std::string script = std::string(c.trap) + "; echo ready > \"$0\"; while :; do sleep 0.05; done";
    const TSpawnResult run = Spawn("/bin/sh", {"-c", script, fifo_.string()}, options);
    ASSERT_TRUE(run.Started());
    // The report ends when echo closes the FIFO, although the shell goes on looping. Asking the
    // child to end before this point could hit it without its trap.
    ASSERT_EQ(Report(), "ready\n");
    EXPECT_EQ(EndChild(run.pid, std::chrono::milliseconds(300)), c.clean);
    EXPECT_EQ(::kill(run.pid, 0), -1) << "reaped";
  }
}

TEST_F(SpawnTest, EveryModeReportsAProgramThatCannotStart) {
  // Each row breaks one thing only, so a failure can be put down to the program, the folder or the
  // log.
  struct Case {
    const char* name;
    fs::path program;
    fs::path folder;
    fs::path log;
  } cases[] = {
      {"missing program", temp_.Path() / "nothing-here", {}, {}},
      {"missing folder", "/bin/true", temp_.Path() / "no-such-folder", {}},
      {"log in a missing folder", "/bin/true", {}, temp_.Path() / "no-such-folder" / "log"},
  };
  // The caller must learn of a failed start in every mode, including those that return without
  // waiting for the program to end.
  for (TSpawnMode mode : {TSpawnMode::Detached, TSpawnMode::Tied, TSpawnMode::Waited}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(static_cast<int>(mode)));
      TSpawnOptions options;
      options.mode = mode;
      options.workingDir = c.folder;
      options.logFile = c.log;
      std::string error;
      const TSpawnResult run = Spawn(c.program, {}, options, &error);
      EXPECT_FALSE(run.Started());
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace arv::test
