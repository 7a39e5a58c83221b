// The demo installation from the media the build made, on a temporary folder and system root:
// laid out, started through the service manager, used by a client over TCP, started again, and
// stopped with nothing of it left running.
#include "arv/installer/demo/demo_install.h"
#include "arv/product/server_service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "arv/client/core/client_settings.h"
#include "arv/client/worksocket/work_socket.h"
#include "arv/common/mysql_handle.h"
#include "arv/common/update_signature.h"
#include "arv/platform/core/file_io.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/ini_file.h"
#include "arv/platform/service/service_control.h"
#include "arv/product/installed_tree.h"
#include "arv/product/system_ini.h"
#include "arv/protocol/protocol.h"
#include "arv/statements/login_statements.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"
#include "arv/updater/key/built_in_key.h"
#include "arv/webctl/web_stack.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gone, or a zombie that only waits for its parent.
bool ProcessGone(pid_t pid) {
  // Stricter than ProcessEnded in the installer: a stat text without a ')' does not count as gone
  // here.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'Z';
}

// Gives each test a temporary folder and starts it without ARVONA_SYSTEM_ROOT, so that the system
// root lands inside the demo folder. That matters between tests, because UseDemoSystemRoot sets
// the variable for the whole process.
class DemoInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(base_.c_str(), 0755);  // as root the web server's workers run as another account
    options_.folder = base_ / "demo";
    options_.media = ARVONA_MEDIA;
    options_.waits = TServiceWaits{100ms, 1200, {}};
  }
  void TearDown() override {
    // Also runs after a failed ASSERT, when servers may still be up, and before the temporary
    // folder is destroyed. The result is ignored, because the folder may hold no installation at
    // all.
    std::string error;
    if (fs::exists(options_.folder / "lumOA")) StopDemo(options_, &error);
  }

  std::shared_ptr<TWorkSocket> Connected(const TDemoState& s) {
    auto socket = TWorkSocket::Create("127.0.0.1", static_cast<std::uint16_t>(s.serverPort), 'S');
    socket->SetRequestPause(0ms);
    socket->SetReceiveTimeout(10s);
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function with a result does
    // not allow. After a failed connection the socket is still returned.
    EXPECT_TRUE(socket->Reconnect()) << "connect to port " << s.serverPort;
    return socket;
  }
  // Opens a new connection for each attempt, so one login cannot influence the next. The tests
  // expect 1 for success, -2 for a wrong password and -1 for an unknown code.
  int Login(const TDemoState& s, std::string_view code, std::string_view password) {
    const auto fields = MakeLoginFields(code, password);
    return Connected(s)->Login(fields.userField, fields.passwordField);
  }

  TTempFolder folder_;  // short: the database's socket lives below it
  // Has to stand after folder_: members are initialised in the order of their declaration, and
  // this one calls folder_.Path().
  fs::path base_ = folder_.Path();
  TScopedEnv noRoot_{"ARVONA_SYSTEM_ROOT", std::nullopt};
  TDemoOptions options_;
};

// Takes one installation through its life: first start, start while running, stop, start from
// stopped, stop. The steps build on each other, so ASSERT is used where the rest could not go on.
TEST_F(DemoInstallTest, RunsServesTheSampleStaffSurvivesASecondRunAndStopsEverything) {
  TDemoState s;
  std::string error;
  ASSERT_TRUE(StartDemo(options_, &s, &error)) << error;
  EXPECT_TRUE(s.laidOut);
  EXPECT_FALSE(s.wasRunning);
  EXPECT_EQ(s.tree, options_.folder / "lumOA");
  EXPECT_EQ(s.systemRoot, options_.folder / "sysroot") << "without ARVONA_SYSTEM_ROOT the root is in the folder";
  ASSERT_NE(std::getenv("ARVONA_SYSTEM_ROOT"), nullptr);
  EXPECT_EQ(fs::path(std::getenv("ARVONA_SYSTEM_ROOT")), s.systemRoot) << "what the service is started with";
  EXPECT_NE(s.databasePort, 0u);
  // Three comparisons cover all pairs, so no two servers share a port.
  EXPECT_TRUE(s.databasePort != s.webPort && s.webPort != s.serverPort && s.serverPort != s.databasePort);

  // Reads the service's entry from the services folder itself, so the check does not rest on what
  // StartDemo reported.
  TServiceControl control(TSystemRoot(s.systemRoot).ServicesFolder());
  ASSERT_TRUE(control.Open(&error)) << error;
  const auto config = control.Config(std::string(ServerServiceName), nullptr);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->displayName, ServerServiceDisplayName);
  EXPECT_EQ(config->executable, s.tree / "serv" / "Tallyhive_Server");
  // Taken while the service runs, because its process id is needed after the stop.
  const auto status = control.Query(std::string(ServerServiceName), nullptr);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, TServiceState::Running);
  const TWebStack stack{TInstalledTree(s.tree)};
  // The two ids are kept for the checks after the stop, when the stack has no running process left
  // to name.
  const auto database = stack.RunningDatabase();
  const auto webServer = stack.RunningWebServer();
  ASSERT_TRUE(database) << "the service brought up the tree's database";
  ASSERT_TRUE(webServer) << "and its web server";

  // Every sample member logs in with the code in lower case as password; nobody else does.
  for (const TDemoStaff& staff : DemoStaff()) {
    SCOPED_TRACE(std::string(staff.code));
    EXPECT_EQ(Login(s, staff.code, DemoPassword(staff.code)), 1);
  }
  EXPECT_EQ(Login(s, DemoStaff()[0].code, "wrong"), -2);
  EXPECT_EQ(Login(s, "NOBODY", "nobody"), -1);

  // The organisation as the client reads it, with the client's statements: names in GBK, the
  // parents of the tree, the rights of a new member.
  {
    auto socket = Connected(s);
    const auto fields = MakeLoginFields("wangwu", "wangwu");
    ASSERT_EQ(socket->Login(fields.userField, fields.passwordField), 1) << "the code is upper-cased at login";
    ASSERT_TRUE(socket->OpenSQL(DepartsStatement()));
    std::map<std::string, std::vector<std::string>> departs;
    // row[1] is the code, row[2] the name and row[0] the parent's code. Keyed by code, the checks
    // do not depend on the order of the rows.
    for (int i = 0; i < socket->RowCount(); ++i) {
      TStringList row;
      ASSERT_TRUE(socket->GetRow(i, row));
      ASSERT_EQ(row.size(), 3u);
      departs[row[1]] = {row[2], row[0]};
    }
    // Counted before the lookups below, since operator[] would add an empty entry for a missing
    // code.
    ASSERT_EQ(departs.size(), DemoDepartments().size());
    EXPECT_EQ(departs["01"], (std::vector<std::string>{*Utf8ToGbk("总经理室"), ""}));
    EXPECT_EQ(departs["0202"], (std::vector<std::string>{*Utf8ToGbk("测试组"), "02"}));
    ASSERT_TRUE(socket->OpenSQL(StaffStatement()));
    std::map<std::string, std::string> levels;
    for (int i = 0; i < socket->RowCount(); ++i) {
      TStringList row;
      ASSERT_TRUE(socket->GetRow(i, row));
      levels[row[1]] = row[3];
    }
    // The -1 is what SampleStatements writes to LIMCODE.
    EXPECT_EQ(levels["WANGWU"], "-1");
    ASSERT_TRUE(socket->OpenSQL(OwnFunctionsStatement("WANGWU")));
    TStringList row;
    ASSERT_TRUE(socket->GetRow(0, row));
    // The member has no rights of its own, only the group list. The next query follows that list
    // to the ';' stored as BASFUN of DEFAULT.
    EXPECT_EQ(row, (TStringList{"", ";DEFAULT;"}));
    ASSERT_TRUE(socket->OpenSQL(GroupFunctionsStatement(";DEFAULT;")));
    ASSERT_TRUE(socket->GetRow(0, row));
    EXPECT_EQ(row, (TStringList{";"}));
  }
  // The root codes, which the client does not read, in the database itself.
  {
    const TIniFile ini(TInstalledTree(s.tree).SystemIni());
    TMysqlLogin login;
    login.port = s.databasePort;
    login.user = ReadSystemIni(ini, TSystemIniKey::User);
    login.password = ReadSystemIni(ini, TSystemIniKey::Password);
    login.database = ReadSystemIni(ini, TSystemIniKey::Db);
    std::string why;
    TMysqlPtr m = ConnectMysql(login, &why);
    ASSERT_TRUE(m) << why;
    // GROUP_CONCAT puts both rows into one text, and ORDER BY fixes their order. 01 has no parent
    // and is its own root, giving 01>01; 0202 lies under 02, giving 0202>02.
    const std::string query = "SELECT GROUP_CONCAT(CODE, '>', ROOTCODE ORDER BY CODE) FROM ADEPART WHERE CODE IN ('01', '0202')";
    ASSERT_EQ(mysql_real_query(m.get(), query.data(), query.size()), 0) << mysql_error(m.get());
    // Frees the result also when an ASSERT leaves early. Declared after m, it goes before the
    // connection is closed.
    std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> result(mysql_store_result(m.get()), &mysql_free_result);
    ASSERT_TRUE(result);
    MYSQL_ROW roots = mysql_fetch_row(result.get());
    ASSERT_TRUE(roots && roots[0]);
    EXPECT_STREQ(roots[0], "01>01,0202>02");
  }

  // The update folder as updating clients find it: the media's client and updater, each with the
  // signature the programs check, and system.ini's versionno the client's own version.
  {
    // Created with 'D', where Connected uses 'S', so this connection is set up by hand.
    auto socket = TWorkSocket::Create("127.0.0.1", static_cast<std::uint16_t>(s.serverPort), 'D');
    socket->SetRequestPause(0ms);
    socket->SetReceiveTimeout(10s);
    const auto fields = MakeLoginFields("lisi", "lisi");
    ASSERT_TRUE(socket->Reconnect());
    ASSERT_EQ(socket->Login(fields.userField, fields.passwordField), 1);
    const TInstalledTree tree(s.tree);
    std::int64_t size = 0;
    std::string version;
    // Fills size and version; the size is then passed to the download.
    socket->CheckVersion(ClientVersionText, size, version);
    EXPECT_EQ(version, ClientVersionText);
    ASSERT_TRUE(socket->DownloadKnownSize(base_ / "client.tmp", size));
    std::string served;
    ASSERT_EQ(ReadWholeFile(base_ / "client.tmp", served), TReadStatus::Ok);
    // The served file is checked in the client's role, and the content taken from it must equal
    // the installed client program.
    const TVerifiedUpdate client = VerifySignedUpdate(BuiltInUpdateKey(), TUpdateRole::Client, served);
    ASSERT_TRUE(client.Ok()) << "the client program is signed with the key the programs carry";
    std::string installed;
    ASSERT_EQ(ReadWholeFile(tree.ClientExePath(), installed), TReadStatus::Ok);
    // EXPECT_EQ would print both programs in full on a difference; this form only reports it.
    EXPECT_TRUE(client.content == installed);
    ASSERT_TRUE(socket->DownUpExe(base_ / "updater.tmp", size));
    ASSERT_EQ(ReadWholeFile(base_ / "updater.tmp", served), TReadStatus::Ok);
    EXPECT_TRUE(VerifySignedUpdate(BuiltInUpdateKey(), TUpdateRole::Updater, served).Ok());
  }

  // A second run keeps the installation and finds the service running.
  TDemoState again;
  // ReadDemoState finds the installation this time, so nothing is laid out. The ports come from
  // disk and must be the same as before.
  ASSERT_TRUE(StartDemo(options_, &again, &error)) << error;
  EXPECT_FALSE(again.laidOut);
  EXPECT_TRUE(again.wasRunning);
  EXPECT_EQ(again.serverPort, s.serverPort);
  EXPECT_EQ(again.webPort, s.webPort);
  EXPECT_EQ(Login(s, "ZHANGSAN", "zhangsan"), 1);

  ASSERT_TRUE(StopDemo(options_, &error)) << error;
  EXPECT_EQ(control.Query(std::string(ServerServiceName), nullptr)->state, TServiceState::Stopped);
  // The ids were noted while everything ran. They show that the processes themselves ended, and
  // not merely that the service reports itself stopped.
  EXPECT_TRUE(ProcessGone(status->pid)) << "the service's process";
  EXPECT_TRUE(ProcessGone(*database)) << "mariadbd";
  EXPECT_TRUE(ProcessGone(*webServer)) << "apache";
  EXPECT_FALSE(stack.RunningDatabase());
  EXPECT_FALSE(stack.RunningWebServer());
  // A server left behind on the port would let this connection through.
  EXPECT_FALSE(TWorkSocket::Create("127.0.0.1", static_cast<std::uint16_t>(s.serverPort), 'S')->Reconnect())
      << "nobody listens on the protocol port";

  // Run again on the stopped installation: started again with its data.
  ASSERT_TRUE(StartDemo(options_, &again, &error)) << error;
  EXPECT_FALSE(again.laidOut);
  EXPECT_FALSE(again.wasRunning);
  // A sample member can log in only if the organisation written at the first start is still in the
  // database.
  EXPECT_EQ(Login(s, "SUNQI", "sunqi"), 1);
  ASSERT_TRUE(StopDemo(options_, &error)) << error;
  EXPECT_FALSE(stack.RunningDatabase());
  EXPECT_FALSE(stack.RunningWebServer());
}

// The folder holds a tree that no system root knows. StartDemo refuses it before MakeInstallation,
// whose failure would have the tree removed; StopDemo ends at ReadDemoState, before it touches any
// service.
TEST_F(DemoInstallTest, LeavesAForeignTreeAloneAndStopsNothingThatIsNotThere) {
  // viaStart picks the function to call, and message is a part of the error text it must give.
  struct Case {
    const char* name;
    bool viaStart;
    const char* message;
  } cases[] = {{"start", true, "is no installation"}, {"stop", false, "no demo installation"}};
  fs::create_directories(options_.folder / "lumOA");
  // The file makes the tree non-empty. StartDemo would take an empty one for a free place and
  // install into it.
  std::ofstream(options_.folder / "lumOA" / "mine.txt") << "x";
  // Both cases share one folder and run in this order: the start creates the system root before it
  // refuses, so the stop meets a root with nothing registered.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    TDemoState s;
    EXPECT_FALSE(c.viaStart ? StartDemo(options_, &s, &error) : StopDemo(options_, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(options_.folder / "lumOA" / "mine.txt")) << "nothing of it removed";
  }
}

// Runs without a service, since only the system root and the two ports are read from the state.
TEST_F(DemoInstallTest, ClientSettingsPointAtTheService) {
  TDemoState s;
  s.systemRoot = base_ / "root";
  s.webPort = 8123;
  s.serverPort = 8124;
  std::string error;
  ASSERT_TRUE(WriteDemoClientSettings(s, "/usr/bin/true", &error)) << error;
  // Read through a second TClientSettings object, so the values come from the file and not from
  // the object that saved them.
  const TClientConfig config =
      TClientSettings(ClientSettingsPath(TSystemRoot(s.systemRoot)), "/usr/bin/true").ReadSettings();
  EXPECT_TRUE(config.Usable);
  EXPECT_EQ(config.ServerHost, "127.0.0.1");
  EXPECT_EQ(config.ServerPort, 8124);
  EXPECT_EQ(config.ServerAddress, "127.0.0.1:8123") << "the web login's address";
}

}  // namespace
}  // namespace arv::test
