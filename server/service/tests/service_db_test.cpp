// The service on the private database: in this process, and as the real program run by the
// service manager. Clients log in over TCP with the desktop client's connection object.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include "arv/client/worksocket/work_socket.h"
#include "arv/common/service_manager.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/spawn.h"
#include "arv/protocol/protocol.h"
#include "arv/server/db/db_connection.h"
#include "arv/server/service/oa_server.h"
#include "arv/statements/notice_statements.h"
#include "arv/testsupport/frozen_process.h"
#include "arv/testsupport/oa_database_fixture.h"
#include "arv/testsupport/test_client.h"
#include "install_fixture.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kStaff = "ZHANG";
constexpr const char* kPassword = "zhang";
// Serves both as the name sent in the upload request and as the file name in the mail folder,
// where the tests look for it.
constexpr const char* kUploadName = "202403101000001234ZHANG";

// Base for tests that need a database with a known account. The suite creates the account once;
// each test gets its own installation whose ini points at the private database. The helpers start
// a server, log clients in and leave an upload uncommitted, which is how the tests see whether
// stopping ends the sessions and cleans up after them.
class ServiceDbTest : public OaDatabaseTest {
 public:
  static void SetUpTestSuite() {
    // The base class has to run first, as it sets up the suite database into which the account is
    // inserted.
    OaDatabaseTest::SetUpTestSuite();
    // The password is stored scrambled together with the staff id, and the result is quoted
    // because it goes straight into the SQL text.
    Server().Execute(SuiteDatabase(), "INSERT INTO ASTUFF (STUFFID, NAME, PASSWORD) VALUES ('" + QuoteSqlText(kStaff) +
                                          "', 'n', '" + QuoteSqlText(ScrambleText(kStaff, kPassword)) + "')");
  }

 protected:
  void SetUp() override {
    // Host and port share one ini value, which the server splits at the colon when it loads its
    // configuration.
    install_.SetIni("system", "host", Server().Host() + ":" + std::to_string(Server().Port()));
    install_.SetIni("system", "user", Server().User());
    install_.SetIni("system", "password", Server().Password());
    install_.SetIni("system", "db", SuiteDatabase());
    install_.SetIni("serves", "dbpoolsize", "2");
    // Read from the installation's ini, the same place the server takes it from, so clients and
    // server agree on the port.
    port_ = static_cast<std::uint16_t>(std::stoi(install_.Ini("serves", "socketport")));
    upload_ = install_.Tree().MailTempDir() / kUploadName;
    // The tool notes, for each run, its argument and whether this file exists at that moment. That
    // makes the order of the tool run and the session cleanup visible.
    install_.InstallRecordingTool(upload_);
  }

  // Logs in with the desktop client's connection object. The pause between requests is switched
  // off for speed, and the receive timeout keeps a silent server from hanging the test. The kind
  // is 'S' for statements and 'U' for uploads in this file.
  std::shared_ptr<TWorkSocket> LoggedIn(char kind) {
    auto socket = TWorkSocket::Create("127.0.0.1", port_, kind);
    socket->SetRequestPause(0ms);
    socket->SetReceiveTimeout(5s);
    EXPECT_TRUE(socket->Reconnect()) << "connect to port " << port_;
    const auto fields = MakeLoginFields(kStaff, kPassword);
    EXPECT_EQ(socket->Login(fields.userField, fields.passwordField), 1);
    return socket;
  }

  // The service in this process, started.
  std::unique_ptr<TOAServer> StartedServer(TOAServerSeams seams = {}) {
    seams.listener.lowestPriority = false;
    auto server = std::make_unique<TOAServer>(install_.Store(), install_.Root().Root() / "server_log", std::move(seams));
    EXPECT_TRUE(server->ServiceStart()) << install_.Log("ERROR", "INFO");
    return server;
  }

  // A raw connection logged in with the kind letter.
  TTestClient RawLoggedIn(char kind) {
    // This client works with the bare protocol, so tests can send half an upload or look at the
    // exact reply text.
    TTestClient client(port_);
    EXPECT_EQ(client.Login(kStaff, kPassword, kind), "*Login*TRUE*");
    return client;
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
    // The bytes are already under the final name although nothing has been saved yet, so `upload_`
    // exists for as long as the session is open.
    EXPECT_EQ(ReadFileBytes(upload_), "uploaded bytes");
  }

  // The tool was run at the start without argument, and at the stop with "shutdown" only after
  // every session had ended and its uncommitted upload was gone.
  void ExpectToolStartAndShutdown() {
    // The tool runs as a detached process and writes its record in its own time, so the second
    // record may come after the stop has returned.
    EXPECT_TRUE(Eventually([&] { return install_.ToolCalls().size() >= 2; })) << install_.ToolCalls().size();
    // "absent" at the start is expected, as no client had connected. At the shutdown it proves
    // that the upload was removed before the tool looked.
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
  // Records each call and whether the upload exists before passing it on to a real spawn. This
  // looks at the moment of the request itself, while the tool's own record is made somewhat later
  // in another process.
  seams.runHidden = [&](const fs::path& program, const std::vector<std::string>& args) {
    seen.push_back((args.empty() ? "" : args[0]) + (fs::exists(upload_) ? " upload" : ""));
    SpawnDetached(program, args, program.parent_path());
  };
  TOAServer server(install_.Store(), install_.Root().Root() / "server_log", seams);
  ASSERT_TRUE(server.ServiceStart()) << install_.Log("ERROR", "INFO");
  EXPECT_EQ(server.ListenPort(), port_);
  std::shared_ptr<TWorkSocket> uploads;
  // Leaves one connection open with an uncommitted file, so the stop below has a live session to
  // end.
  UseTheService(uploads);
  // The start call ran before the upload existed.
  EXPECT_TRUE(Eventually([&] { return install_.ToolCalls().size() == 1; }));
  server.ServiceStop();
  // Had the sessions outlived the shutdown call, the second entry would read "shutdown upload".
  EXPECT_EQ(seen, (std::vector<std::string>{"", "shutdown"}));
  ExpectToolStartAndShutdown();
  EXPECT_FALSE(uploads->ExecSQL("x")) << "the session's connection is closed";
}

TEST_F(ServiceDbTest, WrongDatabasePasswordFailsAfterElevenTries) {
  install_.SetIni("system", "password", "wrong");
  int pauses = 0;
  TOAServerSeams seams;
  // Replaces the waiting between attempts with a counter, so the test does not spend that time.
  // Ten pauses lie between eleven attempts, as there is none after the last.
  seams.sleep = [&](std::chrono::milliseconds) { ++pauses; };
  TOAServer server(install_.Store(), install_.Root().Root() / "server_log", seams);
  EXPECT_FALSE(server.ServiceStart());
  EXPECT_EQ(pauses, 10);
  EXPECT_EQ(install_.Log("ERROR", "INFO"), ServerLogEntry::DatabaseConnectError);
}

TEST_F(ServiceDbTest, FrozenDatabaseFailsRequestsWithinTheTimeout) {
  // Short limits bound the test: with the database frozen, the statement limit cannot be enforced
  // by the database itself, so the two second I/O timeout has to end the wait.
  install_.SetIni("serves", "dbtimeout", "2");
  install_.SetIni("serves", "sqltimelimit", "1");
  const auto server = StartedServer();
  ASSERT_TRUE(server->Running());
  TTestClient client = RawLoggedIn('S');
  // One statement goes through before the freeze, which shows that the session and its database
  // access work and that the later failures come from the freeze.
  ASSERT_TRUE(client.SendRequest(BuildExecSqlRequest(PresenceUpdateStatement(kStaff, ""))));
  ASSERT_EQ(client.ReadReply(), "*ExecSQL*TRUE");

  // A frozen process keeps its connections open but answers nothing. That differs from a dead
  // database, where the closed connection would be noticed at once.
  TFrozenProcess frozen(Server().Pid());
  ASSERT_TRUE(frozen.Frozen());
  struct Row {
    const char* name;
    std::string request;
    std::string reply;
  };
  const Row rows[] = {
      {"statement", BuildExecSqlRequest(PresenceUpdateStatement(kStaff, "D1")), "*ExecSQL*FALSE"},
      {"query", BuildOpenSqlRequest(PresenceSelectStatement(kStaff)), "*OpenSQL*000000000000*"},
  };
  // Both requests use the same session, so the second row also shows that a timed-out statement
  // does not cost the client its connection.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.SendRequest(row.request));
    // The read may take 20 seconds although 8 is the limit, so a late reply is reported as late
    // and not as missing.
    EXPECT_EQ(client.ReadReply(20s), row.reply);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << "waited past the database timeout";
  }
  frozen.Thaw();
  server->ServiceStop();
}

TEST_F(ServiceDbTest, StopDoesNotWaitBehindAFrozenDatabase) {
  // Far above the five seconds allowed for the stop, so a stop that waits for the database timeout
  // cannot pass by luck.
  install_.SetIni("serves", "dbtimeout", "60");
  // With a single connection, the second statement has to queue for it. The stop then faces both
  // kinds of wait: one on the database and one on the pool.
  install_.SetIni("serves", "dbpoolsize", "1");
  const auto server = StartedServer();
  ASSERT_TRUE(server->Running());
  TTestClient running = RawLoggedIn('S');
  TTestClient queued = RawLoggedIn('S');

  TFrozenProcess frozen(Server().Pid());
  ASSERT_TRUE(frozen.Frozen());
  // One statement holds the only pooled connection, the other waits for it.
  ASSERT_TRUE(running.SendRequest(BuildExecSqlRequest(PresenceUpdateStatement(kStaff, "D2"))));
  std::this_thread::sleep_for(300ms);  // for the first to reach the database
  ASSERT_TRUE(queued.SendRequest(BuildExecSqlRequest(PresenceUpdateStatement(kStaff, "D3"))));
  std::this_thread::sleep_for(300ms);  // and the second to queue behind it

  const auto start = std::chrono::steady_clock::now();
  // Runs on another thread so that this one can thaw the database if the stop hangs; called
  // directly, a blocked stop would also block the way out.
  auto stopped = std::async(std::launch::async, [&] { server->ServiceStop(); });
  const bool prompt = stopped.wait_for(5s) == std::future_status::ready;
  frozen.Thaw();  // a stop that waits ends now
  // The stop has to be finished before the server it works on goes out of scope.
  stopped.wait();
  EXPECT_TRUE(prompt) << "the stop waited for the frozen database";
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(ServiceDbTest, WeeklyCopyHoldsWritesOffUntilItEnds) {
  // More than a week old, so the copy is due as soon as the service starts.
  install_.SetIni("serves", "savetime", "2000-01-01 10:00:00");
  const fs::path data = install_.Tree().DatabaseDir(SuiteDatabase());
  fs::create_directories(data);
  // A stand-alone marker file in the installation's database folder. It proves the copy without
  // touching the files of the running database.
  WriteFileBytes(data / "MKNOWN.MYD", "rows");
  // The writer connects to the database directly and not through the service, so it can be held
  // off only by something that takes effect in the database itself.
  TDbConfig writer;
  writer.host = Server().Host();
  writer.port = Server().Port();
  writer.user = Server().User();
  writer.password = Server().Password();
  writer.database = SuiteDatabase();
  // Atomic because the writer thread sets it while the copier reads it.
  std::atomic<bool> written{false};
  // Starts as true, so the test fails if the copier never gets to set it.
  bool writtenDuringCopy = true;
  std::thread write;
  TOAServerSeams seams;
  seams.copier = [&](const fs::path& source, const fs::path& target, const std::atomic<bool>& cancel) {
    // The insert starts inside the copier, when writes must already be held off. It must not be
    // joined here: it waits for the copy to end, and the copy would wait for it.
    write = std::thread([&] {
      TDbConnection connection(writer);
      written = connection.Run("INSERT INTO AONLINE (STUFFID) VALUES ('COPY')").ok;
    });
    // Long enough for an unhindered insert to be done.
    std::this_thread::sleep_for(500ms);
    writtenDuringCopy = written.load();
    return CopyFolderTree(source, target, cancel);
  };
  // The seams refer to locals of this test. The server is declared after them and so is destroyed
  // first.
  const auto server = StartedServer(seams);
  // Once the copy has ended, the values set by the copier can be read and the blocked insert is
  // free to go on.
  ASSERT_TRUE(server->WaitForSaveData());
  EXPECT_TRUE(server->SaveDataSucceeded());
  // True only if the copier ran and started the thread.
  ASSERT_TRUE(write.joinable());
  write.join();
  EXPECT_FALSE(writtenDuringCopy) << "the database took writes while its folder was copied";
  EXPECT_TRUE(written.load()) << "the write never went through after the copy";
  EXPECT_EQ(ReadFileBytes(install_.Tree().BackupDataDir() / "MKNOWN.MYD"), "rows");
  server->ServiceStop();
}

// Runs the server program as an installed service in a separate process, under the name
// "OAServer", on the same installation and database as the in-process tests. The tests reach it
// through the service manager, the TCP port and the files it leaves.
class ServiceProgramTest : public ServiceDbTest {
 protected:
  void SetUp() override {
    // The ini must hold the database settings before the program can be started, as it reads them
    // from the installation.
    ServiceDbTest::SetUp();
    manager_ = std::make_unique<TServiceManager>(install_.Root(), TServiceWaits{100ms, 300, {}});
    manager_->SetServiceName("OAServer");
    manager_->SetDisplayName("DE Zazevu");
    manager_->SetExecutablePath(ARV_TALLYHIVE_SERVER);
    ASSERT_TRUE(manager_->InstallService()) << manager_->LastError();
  }
  void TearDown() override {
    // GoogleTest calls this even after a fatal failure in `SetUp`, so the manager may not exist.
    // The result is ignored because several tests have already stopped the service by themselves.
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
  // A clean start and stop leaves no error entry behind.
  EXPECT_EQ(install_.Log("ERROR", "INFO"), "");
}

TEST_F(ServiceProgramTest, KilledMidUploadTheSameUploadSucceedsAfterARestart) {
  ASSERT_TRUE(manager_->StartServiceByName("OAServer")) << manager_->LastError();
  // Committed, finished but uncommitted, and cut off half way when the server dies.
  TTestClient committed = RawLoggedIn('U');
  // The announced size must match the bytes that follow: "kept!!" has six, after which the server
  // answers Finish.
  ASSERT_TRUE(committed.SendRequest(BuildUpFileRequest("committed", 6)));
  ASSERT_EQ(committed.ReadReply(), "*UpFile*Ready");
  ASSERT_TRUE(committed.SendRaw("kept!!"));
  ASSERT_EQ(committed.ReadReply(), "*UpFile*Finish");
  ASSERT_TRUE(committed.SendRequest("*UpFile*Save*"));
  // The commit has no reply; a refused request behind it shows it was read.
  ASSERT_TRUE(committed.SendRequest(BuildUpFileRequest("x", 0)));
  ASSERT_EQ(committed.ReadReply(), "*UpFile*Error");
  TTestClient uncommitted = RawLoggedIn('U');
  // All four bytes arrive but no Save follows, so this file must not be there after the restart.
  ASSERT_TRUE(uncommitted.SendRequest(BuildUpFileRequest("uncommitted", 4)));
  ASSERT_EQ(uncommitted.ReadReply(), "*UpFile*Ready");
  ASSERT_TRUE(uncommitted.SendRaw("gone"));
  ASSERT_EQ(uncommitted.ReadReply(), "*UpFile*Finish");
  // More than the session's file buffer (256 KiB) goes out, so part of it is on the disk.
  const std::string bytes(1000000, 'b');
  TTestClient cut = RawLoggedIn('U');
  // Announces 1,000,000 bytes and sends 600,000, so the server is still waiting for the other
  // 400,000 when it is killed.
  ASSERT_TRUE(cut.SendRequest(BuildUpFileRequest(kUploadName, static_cast<std::int64_t>(bytes.size()))));
  ASSERT_EQ(cut.ReadReply(), "*UpFile*Ready");
  ASSERT_TRUE(cut.SendRaw(bytes.substr(0, 600000)));
  const fs::path folder = install_.Tree().MailTempDir();
  // The two small uploads add up to ten bytes, so a total of 100,000 in the folder can come only
  // from the cut-off one. Without this wait the kill might hit before any of it was written.
  ASSERT_TRUE(Eventually([&] {
    std::uintmax_t stored = 0;
    for (const auto& entry : fs::directory_iterator(folder)) stored += entry.is_regular_file() ? entry.file_size() : 0;
    return stored >= 100000;
  })) << "the upload did not reach the disk";

  TServiceStatus status;
  TServiceHandle handle = manager_->OpenServiceByName("OAServer");
  ASSERT_TRUE(manager_->QueryStatus(handle, status));
  // Guards the kill below: process id 0 would send the signal to the test's own process group.
  ASSERT_GT(status.ProcessId, 0u);
  // SIGKILL cannot be caught, so the server has no chance to remove its unfinished files and the
  // cleanup is left to the next start.
  ASSERT_EQ(::kill(static_cast<pid_t>(status.ProcessId), SIGKILL), 0);
  // The manager must have noticed the death before the next start, or it would still take the
  // service for running.
  ASSERT_TRUE(Eventually([&] { return !manager_->IsServiceRunning("OAServer"); }));
  manager_->CloseService(handle);
  cut.Close();
  uncommitted.Close();
  committed.Close();

  ASSERT_TRUE(manager_->StartServiceByName("OAServer")) << manager_->LastError();
  TTestClient retry = RawLoggedIn('U');
  ASSERT_TRUE(retry.SendRequest(BuildUpFileRequest(kUploadName, static_cast<std::int64_t>(bytes.size()))));
  // The name must be free again even though a file under it was being written when the server
  // died.
  ASSERT_EQ(retry.ReadReply(), "*UpFile*Ready") << "the cut-off upload left its name taken";
  ASSERT_TRUE(retry.SendRaw(bytes));
  EXPECT_EQ(retry.ReadReply(), "*UpFile*Finish");
  ASSERT_TRUE(retry.SendRequest("*UpFile*Save*"));
  retry.Close();
  // Save gets no reply, so the folder is examined after the service has stopped and no session can
  // still be working in it.
  ASSERT_TRUE(manager_->StopServiceByName("OAServer")) << manager_->LastError();

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order. After sorting, the upload name comes first
  // because digits sort before letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{kUploadName, "committed"})) << "leftovers of the killed server";
  EXPECT_EQ(ReadFileBytes(folder / kUploadName), bytes);
  EXPECT_EQ(ReadFileBytes(folder / "committed"), "kept!!");
}

TEST_F(ServiceProgramTest, PausedServiceServesOnAndContinues) {
  ASSERT_TRUE(manager_->StartServiceByName("OAServer")) << manager_->LastError();
  TTestClient before = RawLoggedIn('S');
  TServiceHandle handle = manager_->OpenServiceByName("OAServer");
  ASSERT_TRUE(manager_->SendControl(handle, SERVICE_CONTROL_PAUSE)) << manager_->LastError();
  EXPECT_TRUE(manager_->WaitForState(handle, SERVICE_PAUSED, 0));
  // Pausing changes nothing but the reported state: the listener and the sessions go on.
  ASSERT_TRUE(before.SendRequest(BuildExecSqlRequest(PresenceUpdateStatement(kStaff, ""))));
  EXPECT_EQ(before.ReadReply(), "*ExecSQL*TRUE");
  // A login while paused shows that new connections are still accepted, not merely that old ones
  // survive. The same session is used again after the continue.
  TTestClient during = RawLoggedIn('S');
  ASSERT_TRUE(manager_->SendControl(handle, SERVICE_CONTROL_CONTINUE)) << manager_->LastError();
  EXPECT_TRUE(manager_->WaitForState(handle, SERVICE_RUNNING, 0));
  manager_->CloseService(handle);
  ASSERT_TRUE(during.SendRequest(BuildExecSqlRequest(PresenceUpdateStatement(kStaff, ""))));
  EXPECT_EQ(during.ReadReply(), "*ExecSQL*TRUE");
  ASSERT_TRUE(manager_->StopServiceByName("OAServer")) << manager_->LastError();
}

TEST_F(ServiceProgramTest, StartFailsWhenThePortIsTaken) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Takes the port on all local addresses, so the server finds it occupied whichever address it
  // binds.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port_);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);

  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(manager_->StartServiceByName("OAServer"));
  // The manager must learn of the refusal from the program itself and not by waiting until its
  // patience for a starting service runs out.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s) << "a refused start is known at once";
  ::close(fd);
  EXPECT_FALSE(manager_->IsServiceRunning("OAServer"));
  // The cause has to be found in the server's log, as the start call merely reports that it
  // failed.
  EXPECT_EQ(install_.Log("ERROR", "INFO"), ServerLogEntry::SocketOpenError);
  TServiceStatus status;
  TServiceHandle handle = manager_->OpenServiceByName("OAServer");
  ASSERT_TRUE(manager_->QueryStatus(handle, status));
  EXPECT_EQ(status.CurrentState, SERVICE_STOPPED);
  // The exit code stays readable after the process has ended and tells a refused start from an
  // ordinary stop.
  EXPECT_EQ(status.ExitCode, kServiceStartRefused);
  manager_->CloseService(handle);
}

}  // namespace
}  // namespace arv::test
