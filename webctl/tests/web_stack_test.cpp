// Vigil_oa against a real installation in a temporary folder: its own database and web server on
// free ports.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mysql.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "arv/installer/layout.h"
#include "arv/platform/core/ini_file.h"
#include "arv/product/product_key.h"
#include "arv/product/system_ini.h"
#include "arv/testsupport/free_port.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/temp_folder.h"
#include "arv/testsupport/test_tree.h"
#include "arv/testsupport/web_probes.h"
#include "arv/webctl/vigil.h"
#include "arv/webctl/web_stack.h"

// Passed to posix_spawn so that the bystander inherits the test's own environment.
extern char** environ;

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// A process of ours that must survive whatever Vigil_oa does.
class TBystander {
 public:
  // Sleeps for 300 seconds, so during a shorter test it ends early only if something signals it.
  // The destructor kills and reaps it.
  TBystander() {
    const char* argv[] = {"/bin/sleep", "300", nullptr};
    ::posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ);
  }
  ~TBystander() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }
  // With WNOHANG, waitpid returns 0 while the child still runs. Once it has ended the call returns
  // its pid and reaps it, and later calls return -1, so both count as not alive.
  bool Alive() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

// One installation is laid out for the whole suite, because that is the slow part, and shared
// through the static members. The servers belong to a single test: TearDown shuts them down and
// checks that they are gone, so the next test begins with neither running. Tests act through Run
// and look at the result through Stack, StatusText and DatabaseFailure.
class WebCtlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_.emplace();
    ::chmod(Base().c_str(), 0755);  // the web server's workers may run as another account
    const fs::path media = Base() / "media" / "lumOA";
    CopyTemplates(media);
    WriteFileBytes(media / "oa/index.html", "vigil test page\n");
    fs::create_directories(Base() / "sysroot/registry");
    store_ = new TFileKeyStore(Base() / "sysroot/registry");

    TLayoutOptions o;
    o.media = media;
    o.copyPath = (Base() / "inst").string();
    o.webHost = "localhost";
    // The ports are chosen at run time and kept in the statics, since the tests need them later to
    // connect to the servers.
    o.mysqlPort = dbPort_ = FreeTcpPort();
    o.webPort = webPort_ = FreeTcpPort();
    o.schemaFile = ARVONA_OA_SCHEMA;
    std::string error;
    ASSERT_TRUE(LayOutInstallation(o, *store_, &error)) << error;
    // Puts the built program into the installed tree, where the test of overlapping runs starts it
    // and expects its status file.
    fs::copy_file(VIGIL_OA_PROGRAM, Tree().BinDir() / "Vigil_oa");
  }
  static void TearDownTestSuite() {
    // The servers run from files below Base(), so they are stopped before folder_ is given up.
    // store_ is still null when the setup stopped before creating it.
    if (store_) RunVigil(TVigilCommand::Shutdown, *store_, Base() / "status.ini");
    delete store_;
    store_ = nullptr;
    folder_.reset();
  }
  void SetUp() override {
    ASSERT_NE(store_, nullptr) << "no installation";
    // Removes what an earlier test noted, so that a key found later was written by this test's own
    // runs.
    fs::remove(Status());
  }
  void TearDown() override {
    // Uses a status file of its own, which keeps this cleanup out of the one that the tests read.
    RunVigil(TVigilCommand::Shutdown, *store_, Base() / "teardown.ini");
    EXPECT_FALSE(Stack().RunningDatabase());
    EXPECT_FALSE(Stack().RunningWebServer());
  }

  // The tree lies in a folder below copyPath that bears the media folder's name: inst plus lumOA.
  static TInstalledTree Tree() { return TInstalledTree(Base() / "inst" / "lumOA"); }
  // Makes a new object for each call, so a check looks at the pid files and processes afresh and
  // does not depend on an object used earlier.
  static TWebStack Stack() { return TWebStack(Tree()); }
  static fs::path Status() { return Base() / "oainfo.ini"; }
  static void Run(TVigilCommand c) { RunVigil(c, *store_, Status()); }
  // The default "(none)" makes a missing key show up in a failed comparison as something other
  // than an empty value.
  static std::string StatusText(const char* key) { return TIniFile(Status()).ReadString("system", key, "(none)"); }

  // Returns an empty string when the login from system.ini works and ADEPART exists with no rows;
  // otherwise the text says which step failed. Comparing it with "" therefore prints the reason in
  // the test's output.
  static std::string DatabaseFailure() {
    const TIniFile ini(Tree().SystemIni());
    std::string error;
    TMysqlPtr m = ConnectMysql(dbPort_, ReadSystemIni(ini, TSystemIniKey::User),
                                ReadSystemIni(ini, TSystemIniKey::Password), &error);
    if (!m) return "no connection: " + error;
    const auto count = Column(m.get(), "SELECT COUNT(*) FROM arvona.ADEPART");
    if (count != std::vector<std::string>{"0"}) return "ADEPART: " + (count.empty() ? "" : count[0]);
    return {};
  }

  static const fs::path& Base() { return folder_->Path(); }

  static std::optional<TTempFolder> folder_;
  static TFileKeyStore* store_;
  static unsigned dbPort_;
  static unsigned webPort_;
};

std::optional<TTempFolder> WebCtlTest::folder_;
TFileKeyStore* WebCtlTest::store_ = nullptr;
unsigned WebCtlTest::dbPort_ = 0;
unsigned WebCtlTest::webPort_ = 0;

TEST_F(WebCtlTest, StartBringsUpTheTreesServersAndShutdownStopsThem) {
  Run(TVigilCommand::Start);
  ASSERT_TRUE(Stack().RunningDatabase());
  ASSERT_TRUE(Stack().RunningWebServer()) << ReadFileBytes(Tree().ApacheLogDir() / "error_log");
  EXPECT_EQ(DatabaseFailure(), "");
  EXPECT_EQ(StatusText("mysql"), Gbk("执行启动"));
  EXPECT_EQ(StatusText("apache"), Gbk("执行启动"));

  // The account of system.ini sees the OA database only; the administrator has no network login.
  const TIniFile ini(Tree().SystemIni());
  // Names the account literally instead of reading it from system.ini, so the check below is about
  // this very account.
  TMysqlPtr m = ConnectMysql(dbPort_, "arvona", ReadSystemIni(ini, TSystemIniKey::Password), nullptr);
  ASSERT_TRUE(m);
  // Compares the whole list, so one more visible database would fail the test. MySQL and MariaDB
  // show information_schema to any account.
  EXPECT_EQ(Column(m.get(), "SHOW DATABASES"), (std::vector<std::string>{"arvona", "information_schema"}));
  EXPECT_FALSE(ConnectMysql(dbPort_, "root", "", nullptr)) << "root must not log in over the network";

  const std::string page = HttpGet(webPort_, "/index.html");
  EXPECT_NE(page.find("200 OK"), std::string::npos) << page;
  EXPECT_NE(page.find("vigil test page"), std::string::npos) << page;
  const std::string settings = HttpGet(webPort_, "/config/system.ini");
  EXPECT_NE(settings.find("403"), std::string::npos) << "the password file must not be served\n" << settings;

  // A second start finds both running and writes nothing.
  fs::remove(Status());
  Run(TVigilCommand::Start);
  EXPECT_FALSE(fs::exists(Status()));

  // Only the web server running: the database is started and only its key written.
  ASSERT_TRUE(Stack().StopDatabase());
  Run(TVigilCommand::Start);
  // The web server was left running, so its branch in RunVigil is skipped and no apache key may
  // appear.
  EXPECT_EQ(TIniFile(Status()).ReadSection("system"), std::vector<std::string>{"mysql"});
  EXPECT_EQ(DatabaseFailure(), "");

  // Keeps the pid from before the shutdown. RunningDatabase depends on the pid file and would also
  // be empty if just that file had gone; ReadProcessImage asks about the process itself.
  const pid_t db = *Stack().RunningDatabase();
  Run(TVigilCommand::Shutdown);
  EXPECT_FALSE(Stack().RunningDatabase());
  EXPECT_FALSE(Stack().RunningWebServer());
  EXPECT_FALSE(ReadProcessImage(db)) << "the database process has ended";
  EXPECT_FALSE(PortOpen(dbPort_));
  EXPECT_FALSE(PortOpen(webPort_));
  EXPECT_EQ(StatusText("mysql"), Gbk("执行kill"));
  EXPECT_EQ(StatusText("apache"), Gbk("执行启动"));
}

TEST_F(WebCtlTest, RestartRunsANewDatabaseAndKeepsTheWebServerServing) {
  Run(TVigilCommand::Start);
  const auto before = Stack().RunningDatabase();
  ASSERT_TRUE(before);
  Run(TVigilCommand::Restart);
  const auto after = Stack().RunningDatabase();
  ASSERT_TRUE(after);
  // A different pid shows that the database was really stopped and started, not merely left
  // running.
  EXPECT_NE(*after, *before);
  EXPECT_EQ(DatabaseFailure(), "");
  EXPECT_EQ(StatusText("mysql"), Gbk("执行重启"));
  EXPECT_EQ(StatusText("apache"), Gbk("执行重启"));
  EXPECT_NE(HttpGet(webPort_, "/index.html").find("vigil test page"), std::string::npos);

  // A request right after the restart is answered by the new workers, not cut by the old ones'
  // end; one try rarely meets that moment, so a few.
  for (int i = 0; i < 8; ++i) {
    std::string error;
    ASSERT_TRUE(Stack().RestartWebServer(&error)) << error;
    const std::string page = HttpGet(webPort_, "/index.html");
    ASSERT_NE(page.find("vigil test page"), std::string::npos) << "restart " << i << ": " << page;
  }
}

TEST_F(WebCtlTest, RestartWithNothingRunningStartsBoth) {
  Run(TVigilCommand::Restart);
  EXPECT_TRUE(Stack().RunningDatabase());
  EXPECT_TRUE(Stack().RunningWebServer());
}

TEST_F(WebCtlTest, PidFilesThatNameNoServerOfOursAreNeverActedOn) {
  // Makes a pid that belonged to a real process which has ended. The waitpid matters: until the
  // child is reaped it remains as a zombie and still occupies its pid.
  const pid_t dead = [] {
    const pid_t child = ::fork();
    // _exit leaves the forked copy at once, without running the test program's exit handlers or
    // flushing its copied output buffers.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }();
  TBystander sleeper;
  struct Case {
    const char* name;
    pid_t pid;
  } cases[] = {{"stale pid file", dead}, {"pid taken by another program", sleeper.Pid()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both pid files name the same process, so the database check and the web server check are
    // each put to the test.
    WriteFileBytes(Tree().MysqlPidFile(), std::to_string(c.pid) + "\n");
    WriteFileBytes(Tree().ApachePidFile(), std::to_string(c.pid) + "\n");
    EXPECT_FALSE(Stack().RunningDatabase());
    EXPECT_FALSE(Stack().RunningWebServer());

    Run(TVigilCommand::Shutdown);
    EXPECT_TRUE(sleeper.Alive()) << "shutdown signalled a process that is not ours";
    // A restart must treat the misleading pid files like no server at all: signal nothing and
    // start both servers, which then replace the pids written above.
    Run(TVigilCommand::Restart);
    EXPECT_TRUE(sleeper.Alive()) << "restart signalled a process that is not ours";
    ASSERT_TRUE(Stack().RunningDatabase());
    EXPECT_NE(*Stack().RunningDatabase(), c.pid);
    EXPECT_EQ(DatabaseFailure(), "");
    EXPECT_NE(HttpGet(webPort_, "/index.html").find("vigil test page"), std::string::npos);
    // Ends this case's servers, so that the next case can plant its pid in the files with nothing
    // running.
    Run(TVigilCommand::Shutdown);
    EXPECT_TRUE(sleeper.Alive());
  }
}

TEST_F(WebCtlTest, WithoutCopyPathOnlyTheMissingKeyIsNoted) {
  for (TVigilCommand c : {TVigilCommand::Start, TVigilCommand::Restart, TVigilCommand::Shutdown}) {
    SCOPED_TRACE(static_cast<int>(c));
    fs::remove(Status());
    TMemoryKeyStore empty;
    // Sets DocRoot but not CopyPath. RunVigil returns on the empty CopyPath before it locks or
    // starts anything, whichever command was given, so readreg is the single key written.
    ASSERT_TRUE(WriteProductValue(empty, ProductValue::DocRoot, "lumOA"));
    RunVigil(c, empty, Status());
    EXPECT_EQ(TIniFile(Status()).ReadSection("system"), std::vector<std::string>{"readreg"});
    EXPECT_EQ(StatusText("readreg"), Gbk("注册表信息丢失！"));
    EXPECT_FALSE(Stack().RunningDatabase());
  }
}

// Needs no installation, hence no fixture. CopyPath is set but names a folder that does not exist,
// so the run gets past the readreg check, fails to start the database and still notes the attempt.
TEST(VigilMissingTree, EveryStepFailsSilentlyAndTheStatusIsWrittenAllTheSame) {
  TTempFolder folder;
  const fs::path dir = folder.Path();
  TMemoryKeyStore store;
  ASSERT_TRUE(WriteProductValue(store, ProductValue::CopyPath, (dir / "nowhere").string()));
  ASSERT_TRUE(WriteProductValue(store, ProductValue::DocRoot, "lumOA"));
  RunVigil(TVigilCommand::Start, store, dir / "oainfo.ini");
  EXPECT_EQ(TIniFile(dir / "oainfo.ini").ReadString("system", "mysql", ""), Gbk("执行启动"));
  EXPECT_FALSE(fs::exists(dir / "nowhere")) << "nothing is created for a missing tree";
}

// Case matters and the position too: in the last row the empty first argument decides, and the
// "shutdown" behind it is not looked at.
TEST(VigilCommandLine, OnlyTheExactWordsRestartAndShutdownAreCommands) {
  struct Case {
    std::vector<const char*> args;
    TVigilCommand expected;
  } cases[] = {
      {{"Vigil_oa"}, TVigilCommand::Start},
      {{"Vigil_oa", "restart"}, TVigilCommand::Restart},
      {{"Vigil_oa", "shutdown"}, TVigilCommand::Shutdown},
      {{"Vigil_oa", "Shutdown"}, TVigilCommand::Start},
      {{"Vigil_oa", "RESTART"}, TVigilCommand::Start},
      {{"Vigil_oa", "start"}, TVigilCommand::Start},
      {{"Vigil_oa", "", "shutdown"}, TVigilCommand::Start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
    std::vector<const char*> argv = c.args;
    // Ends the array with a null pointer as main's argv does, while argc is taken from c.args and
    // leaves it out. For the first row argc is 1 and argv[1] is null.
    argv.push_back(nullptr);
    EXPECT_EQ(ParseVigilCommand(static_cast<int>(c.args.size()), argv.data()), c.expected);
  }
}

// The installed program, started several times at once as the server and a user might.
TEST_F(WebCtlTest, OverlappingRunsOfTheProgramStartOneServerEachAndPrintNothing) {
  const fs::path program = Tree().BinDir() / "Vigil_oa";
  // The complete environment of the runs. ARVONA_SYSTEM_ROOT leads the program to this test's
  // registry folder; envp points into these strings, so env must stay unchanged until the last
  // spawn.
  std::vector<std::string> env = {"ARVONA_SYSTEM_ROOT=" + (Base() / "sysroot").string(), "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<pid_t> runs;
  // Starts all three before waiting for any, which is what lets them overlap and compete for the
  // lock on the tree.
  for (int i = 0; i < 3; ++i) {
    const fs::path out = Base() / ("run" + std::to_string(i) + ".out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order added: descriptor 1 is opened on the file first, then 2 becomes
    // a copy of it. The other way round, error output would still go to the test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const char* argv[] = {program.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    runs.push_back(pid);
  }
  // Each run must end with 0, also the ones that find the servers already started, and must leave
  // its output file empty.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    int status = 0;
    ASSERT_EQ(::waitpid(runs[i], &status, 0), runs[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << i;
    EXPECT_EQ(ReadFileBytes(Base() / ("run" + std::to_string(i) + ".out")), "") << "run " << i << " printed";
  }

  // Counts database processes in /proc by this tree's configuration argument. The pid file names a
  // single process, so a second server could not be seen through it; other installations have a
  // different path here and are not counted.
  const std::string defaults = "--defaults-file=" + Tree().MymyCnf().string();
  int databases = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Process folders in /proc have purely numeric names; skipping the others also keeps stoi from
    // throwing.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto image = ReadProcessImage(static_cast<pid_t>(std::stoi(name)));
    // A process may end between the listing and the read, which leaves image empty. The size check
    // covers processes without arguments.
    if (image && image->args.size() > 1 && image->args[1] == defaults) ++databases;
  }
  EXPECT_EQ(databases, 1) << "overlapping runs started more than one database";
  EXPECT_TRUE(Stack().RunningWebServer());
  EXPECT_EQ(TIniFile(Tree().BinDir() / "oainfo.ini").ReadString("system", "mysql", ""), Gbk("执行启动"))
      << "the status file lies beside the program";
}

}  // namespace
}  // namespace arv::test
