// The service on the private database: in this process, and as the real program run by the
// service manager. Clients log in over TCP with the desktop client's connection object.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "arv/client/worksocket/work_socket.h"
#include "arv/common/service_manager.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/spawn.h"
#include "arv/protocol/protocol.h"
#include "arv/server/service/oa_server.h"
#include "arv/statements/notice_statements.h"
#include "arv/testsupport/oa_database_fixture.h"
#include "install_fixture.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kStaff = "ZHANG";
constexpr const char* kPassword = "zhang";
constexpr const char* kUploadName = "202403101000001234ZHANG";

class ServiceDbTest : public OaDatabaseTest {
 public:
  static void SetUpTestSuite() {
    OaDatabaseTest::SetUpTestSuite();
    Server().Execute(SuiteDatabase(), "INSERT INTO ASTUFF (STUFFID, NAME, PASSWORD) VALUES ('" + QuoteSqlText(kStaff) +
                                          "', 'n', '" + QuoteSqlText(ScrambleText(kStaff, kPassword)) + "')");
  }

 protected:
  void SetUp() override {
    install_.SetIni("system", "host", Server().Host() + ":" + std::to_string(Server().Port()));
    install_.SetIni("system", "user", Server().User());
    install_.SetIni("system", "password", Server().Password());
    install_.SetIni("system", "db", SuiteDatabase());
    install_.SetIni("serves", "dbpoolsize", "2");
    port_ = static_cast<std::uint16_t>(std::stoi(install_.Ini("serves", "socketport")));
    upload_ = install_.Tree().MailTempDir() / kUploadName;
    install_.InstallRecordingTool(upload_);
  }

  std::shared_ptr<TWorkSocket> LoggedIn(char kind) {
    auto socket = TWorkSocket::Create("127.0.0.1", port_, kind);
    socket->SetRequestPause(0ms);
    socket->SetReceiveTimeout(5s);
    EXPECT_TRUE(socket->Reconnect()) << "connect to port " << port_;
    const auto fields = MakeLoginFields(kStaff, kPassword);
    EXPECT_EQ(socket->Login(fields.userField, fields.passwordField), 1);
    return socket;
  }

  // A statement, and an upload left uncommitted on a connection that stays open.
  void UseTheService(std::shared_ptr<TWorkSocket>& uploads) {
    auto statements = LoggedIn('S');
    EXPECT_TRUE(statements->ExecSQL(PresenceInsertStatement(kStaff, "")));
    ASSERT_TRUE(statements->OpenSQL(PresenceSelectStatement(kStaff)));
    EXPECT_EQ(statements->RowCount(), 1);
    const fs::path local = install_.Base() / "local.txt";
    WriteFileBytes(local, "uploaded bytes");
    uploads = LoggedIn('U');
    ASSERT_TRUE(uploads->UpFile(local, kUploadName));
    EXPECT_EQ(ReadFileBytes(upload_), "uploaded bytes");
  }

  // The tool was run at the start without argument, and at the stop with "shutdown" only after
  // every session had ended and its uncommitted upload was gone.
  void ExpectToolStartAndShutdown() {
    EXPECT_TRUE(Eventually([&] { return install_.ToolCalls().size() >= 2; })) << install_.ToolCalls().size();
    EXPECT_EQ(install_.ToolCalls(), (std::vector<std::string>{"[] absent", "[shutdown] absent"}));
    EXPECT_FALSE(fs::exists(upload_));
  }

  TInstallation install_;
  std::uint16_t port_ = 0;
  fs::path upload_;
};

TEST_F(ServiceDbTest, InProcessStartServesClientsAndStopEndsThemBeforeTheWebStack) {
  TOAServerSeams seams;
  seams.listener.lowestPriority = false;
  // What the tool will find is looked at when it is asked to run, before the real spawn.
  std::vector<std::string> seen;
  seams.runHidden = [&](const fs::path& program, const std::vector<std::string>& args) {
    seen.push_back((args.empty() ? "" : args[0]) + (fs::exists(upload_) ? " upload" : ""));
    SpawnDetached(program, args, program.parent_path());
  };
  TOAServer server(install_.Store(), install_.Root().Root() / "server_log", seams);
  ASSERT_TRUE(server.ServiceStart()) << install_.Log("ERROR", "INFO");
  EXPECT_EQ(server.ListenPort(), port_);
  std::shared_ptr<TWorkSocket> uploads;
  UseTheService(uploads);
  // The start call ran before the upload existed.
  EXPECT_TRUE(Eventually([&] { return install_.ToolCalls().size() == 1; }));
  server.ServiceStop();
  EXPECT_EQ(seen, (std::vector<std::string>{"", "shutdown"}));
  ExpectToolStartAndShutdown();
  EXPECT_FALSE(uploads->ExecSQL("x")) << "the session's connection is closed";
}

TEST_F(ServiceDbTest, WrongDatabasePasswordFailsAfterElevenTries) {
  install_.SetIni("system", "password", "wrong");
  int pauses = 0;
  TOAServerSeams seams;
  seams.sleep = [&](std::chrono::milliseconds) { ++pauses; };
  TOAServer server(install_.Store(), install_.Root().Root() / "server_log", seams);
  EXPECT_FALSE(server.ServiceStart());
  EXPECT_EQ(pauses, 10);
  EXPECT_EQ(install_.Log("ERROR", "INFO"), ServerLogEntry::DatabaseConnectError);
}

class ServiceProgramTest : public ServiceDbTest {
 protected:
  void SetUp() override {
    ServiceDbTest::SetUp();
    manager_ = std::make_unique<TServiceManager>(install_.Root(), TServiceWaits{100ms, 300, {}});
    manager_->SetServiceName("OAServer");
    manager_->SetDisplayName("DE Zazevu");
    manager_->SetExecutablePath(ARV_TALLYHIVE_SERVER);
    ASSERT_TRUE(manager_->InstallService()) << manager_->LastError();
  }
  void TearDown() override {
    if (manager_) manager_->StopServiceByName("OAServer");
  }

  std::unique_ptr<TServiceManager> manager_;
};

TEST_F(ServiceProgramTest, StartsAndStopsThroughTheServiceManager) {
  ASSERT_TRUE(manager_->StartServiceByName("OAServer")) << manager_->LastError() << " / log: " << install_.Log("ERROR", "INFO");
  EXPECT_TRUE(manager_->IsServiceRunning("OAServer"));
  std::shared_ptr<TWorkSocket> uploads;
  UseTheService(uploads);
  ASSERT_TRUE(manager_->StopServiceByName("OAServer")) << manager_->LastError();
  EXPECT_FALSE(manager_->IsServiceRunning("OAServer"));
  ExpectToolStartAndShutdown();
  EXPECT_EQ(install_.Log("ERROR", "INFO"), "");
}

TEST_F(ServiceProgramTest, StartFailsWhenThePortIsTaken) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port_);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);

  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(manager_->StartServiceByName("OAServer"));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s) << "a refused start is known at once";
  ::close(fd);
  EXPECT_FALSE(manager_->IsServiceRunning("OAServer"));
  EXPECT_EQ(install_.Log("ERROR", "INFO"), ServerLogEntry::SocketOpenError);
  TServiceStatus status;
  TServiceHandle handle = manager_->OpenServiceByName("OAServer");
  ASSERT_TRUE(manager_->QueryStatus(handle, status));
  EXPECT_EQ(status.CurrentState, SERVICE_STOPPED);
  EXPECT_EQ(status.ExitCode, kServiceStartRefused);
  manager_->CloseService(handle);
}

}  // namespace
}  // namespace arv::test
