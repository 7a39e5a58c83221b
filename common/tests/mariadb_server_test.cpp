// The start of MariaDB's programs, with stand-in programs (shell scripts) in their place: what they
// are given, and how their ends are told apart. The real programs run in the installer's and the
// private server's tests.
#include "arv/common/mariadb_server.h"

#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "arv/platform/core/spawn.h"
#include "arv/testsupport/temp_folder.h"

namespace arv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Scripts, data and work folders sit in temp_, and gtest builds a new fixture for each test, so
// one test's logs can't turn up in another.
class MariaDbServerTest : public ::testing::Test {
 protected:
  // A stand-in program: a shell script with this body.
  fs::path Script(const std::string& name, const std::string& body) {
    const fs::path file = temp_.Path() / name;
    test::WriteFileBytes(file, "#!/bin/sh\n" + body + "\n");
    ::chmod(file.c_str(), 0755);
    return file;
  }
  // The work folder has to exist before a program starts, as its output goes there. An existing
  // folder is accepted, so a loop may call this again.
  TMariaDbFiles Files() {
    fs::create_directories(temp_.Path() / "work");
    return TMariaDbFiles{temp_.Path() / "work"};
  }
  // Under root the start functions append --user=root as the last argument. The expected command
  // lines ask here, so the tests hold for both kinds of user.
  static bool RunAsRoot() { return ::geteuid() == 0; }

  test::TTempFolder temp_;
};

TEST_F(MariaDbServerTest, InstallPassesTheSharedOptionsAndReportsTheLogOfAFailure) {
  const TMariaDbFiles files = Files();
  const fs::path data = temp_.Path() / "data";
  std::string error;
  // The script prints its arguments and fails. The reported error quotes the program's log, so the
  // error text alone shows both the failure and the exact command line.
  EXPECT_FALSE(InstallMariaDbDataDir(Script("install-db", "echo \"args: $*\"; exit 1"), data, files, "socket",
                                     {"--extra=1"}, 10s, &error));
  const std::string expected = "args: --no-defaults --datadir=" + data.string() +
                               " --auth-root-authentication-method=socket --skip-test-db --skip-name-resolve"
                               " --tmpdir=" + files.work.string() + " --extra=1" +
                               (RunAsRoot() ? " --user=root" : "");
  EXPECT_NE(error.find("install-db failed"), std::string::npos) << error;
  EXPECT_NE(error.find(expected), std::string::npos) << error;

  error.clear();
  EXPECT_TRUE(InstallMariaDbDataDir(Script("ok-db", "exit 0"), data, files, "normal", {}, 10s, &error)) << error;
}

TEST_F(MariaDbServerTest, AnInstallThatDoesNotEndInTimeIsStopped) {
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  // With exec the sleep takes over the shell's process, so stopping that process leaves no sleep
  // behind. The 10s bound lies far from both the 100ms limit and the 30s sleep.
  EXPECT_FALSE(InstallMariaDbDataDir(Script("slow-db", "exec sleep 30"), temp_.Path() / "data", Files(), "socket",
                                     {}, 100ms, &error));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_NE(error.find("did not finish in time"), std::string::npos) << error;
}

TEST_F(MariaDbServerTest, APrivateServerGetsItsFilesInTheWorkFolder) {
  const TMariaDbFiles files = Files();
  const fs::path data = temp_.Path() / "data";
  std::string error;
  const pid_t pid = StartPrivateMariaDb(Script("mariadbd", "echo \"$*\""), data, files, {"--port=1"}, &error);
  ASSERT_GT(pid, 0) << error;
  // The start returns without waiting for the script, so the output is complete only once the
  // child has ended.
  const int status = WaitChild(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const fs::path& w = files.work;
  EXPECT_EQ(test::ReadFileBytes(files.Output()),
            "--no-defaults --datadir=" + data.string() + " --socket=" + (w / "mysqld.sock").string() +
                " --pid-file=" + (w / "mysqld.pid").string() + " --log-error=" + (w / "error.log").string() +
                " --tmpdir=" + w.string() + " --performance-schema=OFF --skip-log-bin --innodb-use-native-aio=0" +
                " --port=1" + (RunAsRoot() ? " --user=root" : "") + "\n");
}

// Each row: a stand-in server, on which call of the readiness check it answers (0: never), and the
// time allowed.
TEST_F(MariaDbServerTest, TheWaitTellsReadyEndedAndTimedOutApart) {
  struct Case {
    const char* name;
    const char* body;
    int answersOnCall;
    std::chrono::milliseconds timeout;
    TMariaDbStart expected;
  } cases[] = {
      {"answers on the third try", "exec sleep 30", 3, 10s, TMariaDbStart::Ready},
      {"ends before it answers", "exit 1", 0, 10s, TMariaDbStart::Ended},
      {"never answers", "exec sleep 30", 0, 200ms, TMariaDbStart::TimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const pid_t pid = StartPrivateMariaDb(Script("server", c.body), temp_.Path() / "data", Files(), {}, &error);
    ASSERT_GT(pid, 0) << error;
    int calls = 0;
    const auto start = std::chrono::steady_clock::now();
    // The counter is raised before the comparison, so the first call compares 1: a row with 3
    // answers false, false, true, and a row with 0 never matches.
    EXPECT_EQ(WaitForMariaDb(pid, [&] { return ++calls == c.answersOnCall; }, c.timeout), c.expected);
    // Two rows allow 10s, so staying under 9s shows that the answer or the exit ended the wait,
    // not the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 9s) << "no row waits out a long time limit";
    if (c.expected == TMariaDbStart::Ended) {
      // Signal 0 only asks whether the process exists. A child that has ended but was not waited
      // for still counts as existing, so -1 needs the wait to have collected it.
      EXPECT_EQ(::kill(pid, 0), -1) << "an ended server is reaped";
    } else {
      // After Ready and TimedOut the server is still running, and ending it is the caller's task.
      EndChild(pid, 5s);
    }
  }
}

TEST_F(MariaDbServerTest, LogTailKeepsTheEndOfALog) {
  EXPECT_EQ(LogTail(temp_.Path() / "missing"), "(no log)");
  test::WriteFileBytes(temp_.Path() / "log", "first line\nlast line\n");
  // "last line" and its newline are exactly 10 bytes, so the limit cuts right after the first
  // line.
  EXPECT_EQ(LogTail(temp_.Path() / "log", 10), "last line\n");
  EXPECT_EQ(LogTail(temp_.Path() / "log"), "first line\nlast line\n");
}

}  // namespace
}  // namespace arv
