// The controller on a demo installation with its real service, database and web server: the
// watchdog of the real program brings a killed service back, the installer's quit ends the program,
// and a backup taken by hand, then restored, brings back a row deleted in between.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "arv/controller/backup_folders.h"
#include "arv/controller/controller_texts.h"
#include "arv/controller/ctrl_logic.h"
#include "arv/installer/demo/demo_install.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/ini_file.h"
#include "arv/platform/desktop/window_endpoint.h"
#include "arv/platform/service/service_control.h"
#include "arv/product/installed_tree.h"
#include "arv/product/server_service.h"
#include "arv/server/db/db_connection.h"
#include "fakes.h"

extern char** environ;

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;

class ControllerDemoTest : public ::testing::Test {
 protected:
  // Each run gets its own folder under /tmp, which holds the installation, the system root and
  // later the backup. A demo that does not start ends the test here, and TearDown still runs.
  void SetUp() override {
    char pattern[] = "/tmp/arv-ctrl-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    ::chmod(base_.c_str(), 0755);  // as root the web server's workers run as another account
    ::unsetenv("ARVONA_SYSTEM_ROOT");
    options_.folder = base_ / "demo";
    options_.media = ARVONA_MEDIA;
    options_.waits = TServiceWaits{100ms, 1200, {}};
    std::string error;
    ASSERT_TRUE(StartDemo(options_, &state_, &error)) << error;
  }
  // The program goes first: its watchdog would otherwise start the service again while StopDemo is
  // taking the demo down. Waiting for it after the kill leaves no zombie and makes sure that it
  // has ended before the folder is removed.
  void TearDown() override {
    if (program_ > 0) {
      ::kill(program_, SIGKILL);
      ::waitpid(program_, nullptr, 0);
    }
    std::string error;
    StopDemo(options_, &error);
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  TServiceControl Control() {
    TServiceControl control(TSystemRoot(state_.systemRoot).ServicesFolder());
    control.Open();
    return control;
  }
  // Asks through a newly opened control on each call, so polling sees the current state. The
  // result is empty when the query fails.
  std::optional<TServiceRunStatus> Status() {
    return Control().Query(std::string(ServerServiceName), nullptr);
  }

  // The port comes from the running demo's state, the account and database name from the installed
  // system.ini.
  TDbConfig Database() {
    const TIniFile ini(TInstalledTree(state_.tree).SystemIni());
    TDbConfig config;
    config.port = state_.databasePort;
    config.user = ini.ReadString("system", "user", "");
    config.password = ini.ReadString("system", "password", "");
    config.database = ini.ReadString("system", "db", "");
    return config;
  }
  // Opens a connection per call, so it can be polled across a restart of the database. A failed
  // query gives -1, which cannot be mistaken for a count of 0.
  long long StaffCount(const char* code) {
    TDbConnection db(Database());
    const TDbResult result = db.Run(std::string("SELECT COUNT(*) FROM ASTUFF WHERE STUFFID = '") + code + "'");
    return result && !result.rows.empty() ? std::stoll(*result.rows[0][0]) : -1;
  }

  // Gives the program a complete environment of its own instead of the test's, so that it finds
  // the demo's system root and writes its settings under the temporary folder. Returns the process
  // id without waiting for startup, or -1 when the spawn failed.
  pid_t StartWardbell() {
    std::vector<std::string> env = {"ARVONA_SYSTEM_ROOT=" + state_.systemRoot.string(), "QT_QPA_PLATFORM=offscreen",
                                    "HOME=" + base_.string(), "XDG_CONFIG_HOME=" + (base_ / "config").string(),
                                    "XDG_RUNTIME_DIR=" + (base_ / "run").string(), "PATH=/usr/bin:/bin"};
    fs::create_directories(base_ / "run");
    // The runtime folder must belong to its user alone under the XDG rules, hence owner-only
    // rights.
    fs::permissions(base_ / "run", fs::perms::owner_all);
    std::vector<char*> envp;
    // These pointers lead into the strings of env, which must not change or grow before the spawn.
    // The list ends with a null pointer.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = WARDBELL_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    return ::posix_spawn(&pid, WARDBELL_PROGRAM, nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
  }

  fs::path base_;
  TDemoOptions options_;
  TDemoState state_;
  pid_t program_ = -1;
};

// The steps build on each other: the real program is tested and ended first, so that its watchdog
// cannot start the service while the second half, which drives TCtrlLogic in this process, needs
// it stopped.
TEST_F(ControllerDemoTest, WatchdogQuitBackupAndRestore) {
  ASSERT_EQ(Status()->state, TServiceState::Running);
  const std::string caption = GbkText(ctrltexts::AppTitle);
  TSocketWindowMessenger messenger{TSystemRoot(state_.systemRoot), 5s};

  // The real program, and its watchdog against a killed service.
  program_ = StartWardbell();
  ASSERT_GT(program_, 0);
  // Polls every 50 ms and asks once more after the loop, so the condition is called again even
  // after it has been true.
  const auto until = [](auto done, std::chrono::milliseconds limit) {
    const auto deadline = TSteady::now() + limit;
    while (!done() && TSteady::now() < deadline) std::this_thread::sleep_for(50ms);
    return done();
  };
  ASSERT_TRUE(until([&] { return messenger.Exists(caption); }, 20s)) << "Wardbell did not open its endpoint";
  const pid_t killed = Status()->pid;
  ASSERT_GT(killed, 0);
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  const auto killedAt = TSteady::now();
  // The process id has to differ as well, since the state may still read Running for the killed
  // process until its end is noticed.
  ASSERT_TRUE(until([&] {
    const auto s = Status();
    return s && s->state == TServiceState::Running && s->pid != killed;
  }, 10s)) << "the watchdog did not start the service again within 10 s";
  EXPECT_LT(TSteady::now() - killedAt, 10s);

  // The installer's quit ends the program, which leaves the service running.
  ASSERT_TRUE(messenger.PostQuit(caption).Delivered());
  int status = -1;
  bool ended = false;
  // The result is latched in ended because waitpid reports a child only once. Without it, the
  // extra call that until makes at the end would get -1 and turn the success into a failure.
  ASSERT_TRUE(until([&] { return ended = ended || ::waitpid(program_, &status, WNOHANG) == program_; }, 20s));
  // Keeps TearDown from killing a process id that has been reaped and may be in use by another
  // process.
  program_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(messenger.Exists(caption));
  EXPECT_EQ(Status()->state, TServiceState::Running);

  // Backup by hand, a row deleted, restore: the row is back.
  TManagedServiceOps service(TSystemRoot(state_.systemRoot), std::string(ServerServiceName),
                             TServiceWaits{100ms, 600, {}});
  // Work and completion both run inside the call, so the view can be checked on the line after a
  // click.
  TInlineRunner runner;
  TFakeTimer watchdog;
  TFakeTimer schedule;
  TCtrlDeps deps;
  deps.Service = &service;
  deps.ServiceRunner = &runner;
  deps.CopyRunner = &runner;
  deps.Watchdog = &watchdog;
  deps.Schedule = &schedule;
  deps.Now = [] { return std::chrono::system_clock::now(); };
  deps.RootPath = state_.tree;
  deps.DatabaseRunning = [tree = state_.tree] { return TreeDatabaseRunning(tree); };
  TCtrlLogic logic(std::move(deps));
  logic.Activate();
  ASSERT_EQ(logic.View().state, TrayRunning);

  ASSERT_EQ(StaffCount("LISI"), 1);
  const fs::path backup = base_ / "backup";
  std::optional<TCopyJob> job = logic.BeginBackup(backup, true);
  ASSERT_TRUE(job);
  // Runs on the test's thread instead of through TSaveData, so the report is there at once and
  // EndCopyJob can follow it directly.
  TCopyReport report = RunCopyJob(*job, logic.JobCancel());
  ASSERT_EQ(report.Result(), 1) << report.detail;
  logic.EndCopyJob();
  ASSERT_EQ(Status()->state, TServiceState::Running) << "the backup starts the service again";
  ASSERT_TRUE(fs::exists(backup / "database" / "ASTUFF.MYD"));
  // A running service does not mean that its database accepts connections yet, so the count is
  // polled.
  ASSERT_TRUE(until([&] { return StaffCount("LISI") == 1; }, 20s)) << "the database is back after the backup";

  TDbConnection db(Database());
  ASSERT_TRUE(db.Run("DELETE FROM ASTUFF WHERE STUFFID = 'LISI'"));
  // Confirms the deletion through a separate connection before the restore has to undo it.
  ASSERT_EQ(StaffCount("LISI"), 0);

  // Refused while the service runs; the live data stays.
  job = logic.BeginRestore(backup, false);
  ASSERT_TRUE(job);
  // The job is handed out although the service runs; the refusal comes from the job's own check
  // when it is run.
  EXPECT_EQ(RunCopyJob(*job, logic.JobCancel()).fault, TJobFault::ServiceNotStopped);
  logic.EndCopyJob();
  // The backup still holds the row, so a count of 1 here would mean that the refused restore had
  // replaced live data.
  EXPECT_EQ(StaffCount("LISI"), 0);

  // The test's own connection is closed before the service and its database go down.
  db.Close();
  logic.N2Click();
  ASSERT_EQ(logic.View().state, TrayStopped);
  // Files must not be swapped under a running database, so its end is checked separately from the
  // service's state.
  ASSERT_FALSE(TreeDatabaseRunning(state_.tree)) << "the service's stop shut the database down";
  job = logic.BeginRestore(backup, false);
  ASSERT_TRUE(job);
  report = RunCopyJob(*job, logic.JobCancel());
  ASSERT_EQ(report.Result(), 1) << report.detail;
  logic.EndCopyJob();
  logic.N1Click();
  ASSERT_EQ(logic.View().state, TrayRunning);
  // The row was deleted from the live data, so only the restored files can bring it back. Polling
  // allows for the database's start.
  EXPECT_TRUE(until([&] { return StaffCount("LISI") == 1; }, 20s)) << "the deleted row came back";
}

}  // namespace
}  // namespace arv::test
