// The service's start and stop with the database connection, the clock, the pauses and the
// web-stack tool replaced, so every path of the start is seen without a database or real waits.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "arv/platform/core/ini_file.h"
#include "arv/product/product_key.h"
#include "arv/server/service/oa_server.h"
#include "install_fixture.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test an installation, a clock that moves only through Advance, and records of pauses,
// tool calls and connection tries. savetime lies one day before now_, so no copy is due unless a
// test sets an older one. The seams are also called from the alive timer and the copy thread, so
// they take mutex_ before they touch the shared values.
class OAServerTest : public ::testing::Test {
 protected:
  OAServerTest() { install_.SetIni("serves", "savetime", "2024-03-09 10:00:00"); }

  // The functions hold a pointer to the fixture, so a server made with them must be gone before
  // the fixture is.
  TOAServerSeams Seams() {
    TOAServerSeams s;
    s.now = [this] {
      std::scoped_lock lock(mutex_);
      return now_;
    };
    s.sleep = [this](std::chrono::milliseconds time) {
      std::scoped_lock lock(mutex_);
      sleeps_.push_back(time);
    };
    s.runHidden = [this](const fs::path& program, const std::vector<std::string>& args) {
      std::scoped_lock lock(mutex_);
      // Keeps the program's file name and its first argument, so a stop is recorded as "Vigil_oa
      // shutdown".
      tool_.push_back(program.filename().string() + (args.empty() ? "" : " " + args.at(0)));
    };
    s.connect = [this](TDbPool&, std::string* error) {
      std::scoped_lock lock(mutex_);
      ++connects_;
      // The first failingConnects_ tries are refused: with 10, tries 1 to 10 fail and the 11th
      // succeeds.
      if (connects_ <= failingConnects_) *error = "refused";
      return connects_ > failingConnects_;
    };
    s.holdWrites = [](const std::function<bool()>& copy) { return copy(); };  // no database here
    // Short enough that a test sees several ticks within a few hundredths of a second.
    s.aliveInterval = 5ms;
    s.systemLog = [](const std::string&) {};
    return s;
  }

  std::unique_ptr<TOAServer> MakeServer() {
    return std::make_unique<TOAServer>(install_.Store(), install_.Root().Root() / "server_log", Seams());
  }

  void Advance(std::chrono::system_clock::duration d) {
    std::scoped_lock lock(mutex_);
    now_ += d;
  }

  // Returns a copy made under the lock, so that it can be compared while the server goes on.
  std::vector<std::string> Tool() {
    std::scoped_lock lock(mutex_);
    return tool_;
  }

  TInstallation install_;
  std::mutex mutex_;
  std::chrono::system_clock::time_point now_ = *ParseSaveTime("2024-03-10 10:00:00");
  std::vector<std::chrono::milliseconds> sleeps_;
  std::vector<std::string> tool_;
  int connects_ = 0;
  int failingConnects_ = 0;
};

TEST_F(OAServerTest, MissingOaFolderFailsTheStartAndNamesIt) {
  fs::remove_all(install_.Tree().OaDir());
  auto server = MakeServer();
  EXPECT_FALSE(server->ServiceStart());
  const TIniFile fallback(install_.Root().Root() / "server_log" / "SERVES ERROR.INI");
  // The added empty name gives the closing slash that ReadInstallPaths puts on OaDir.
  EXPECT_EQ(fallback.ReadString("ERROR", "MainPath", ""), (install_.Tree().OaDir() / "").string());
  EXPECT_EQ(connects_, 0);
  EXPECT_TRUE(Tool().empty());
}

TEST_F(OAServerTest, InvalidConfigurationFailsTheStart) {
  // The port "x" is not a number, which is enough to refuse an otherwise valid configuration.
  install_.SetIni("system", "host", "127.0.0.1:x");
  auto server = MakeServer();
  EXPECT_FALSE(server->ServiceStart());
  EXPECT_EQ(install_.Log("ERROR", "INFO"), ServerLogEntry::ConfigReadError);
  EXPECT_EQ(connects_, 0);
  EXPECT_TRUE(Tool().empty()) << "the tool runs only for a readable configuration";
}

TEST_F(OAServerTest, ElevenConnectTriesOneSecondApartThenTheStartFails) {
  // Far more than the number of tries, so that none of them succeeds.
  failingConnects_ = 1000;
  auto server = MakeServer();
  EXPECT_FALSE(server->ServiceStart());
  EXPECT_EQ(connects_, 11);
  // Eleven tries have ten gaps between them, and no pause follows the last one.
  EXPECT_EQ(sleeps_, std::vector<std::chrono::milliseconds>(10, 1000ms));
  EXPECT_EQ(install_.Log("ERROR", "INFO"), ServerLogEntry::DatabaseConnectError);
  EXPECT_EQ(Tool(), std::vector<std::string>{"Vigil_oa"}) << "the web stack is asked up before the connection";
  EXPECT_FALSE(server->Running());
  EXPECT_EQ(server->ListenPort(), 0);
}

TEST_F(OAServerTest, ConnectThatSucceedsLateStartsTheService) {
  // Leaves only the last try to succeed, the latest point at which a start can still work.
  failingConnects_ = 10;
  auto server = MakeServer();
  ASSERT_TRUE(server->ServiceStart());
  EXPECT_EQ(connects_, 11);
  EXPECT_TRUE(server->Running());
  EXPECT_EQ(server->ListenPort(), std::stoi(install_.Ini("serves", "socketport")));
  EXPECT_EQ(install_.Log("ERROR", "INFO"), "");
  server->ServiceStop();
  EXPECT_FALSE(server->Running());
  EXPECT_EQ(server->ListenPort(), 0);
  EXPECT_EQ(Tool(), (std::vector<std::string>{"Vigil_oa", "Vigil_oa shutdown"}));
  server->ServiceStop();
  EXPECT_EQ(Tool().size(), 2u) << "a second stop does nothing";
}

// The client's socket is looked at from inside the tool call. recv gives 0 only once the server
// has closed the connection, while an open one without data gives -1 under MSG_DONTWAIT; so the
// value caught there tells which came first.
TEST_F(OAServerTest, StopEndsEverySessionBeforeTheWebStackShutdown) {
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  bool sessionClosedFirst = false;
  TOAServerSeams seams = Seams();
  // record takes the fixture's function before it is replaced, so the calls are still listed in
  // tool_.
  seams.runHidden = [&, record = seams.runHidden](const fs::path& program, const std::vector<std::string>& args) {
    char byte;
    // The call without arguments is the one at the start, before the client has connected.
    if (!args.empty()) sessionClosedFirst = ::recv(client, &byte, 1, MSG_DONTWAIT) == 0;
    record(program, args);
  };
  TOAServer server(install_.Store(), install_.Root().Root() / "server_log", seams);
  ASSERT_TRUE(server.ServiceStart());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server.ListenPort());
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // connect() can succeed before the server has accepted the connection, so the test waits until
  // the session is counted; otherwise the stop might find no session to end.
  ASSERT_TRUE(Eventually([&] { return server.Listener()->SessionCount() == 1; }));
  server.ServiceStop();
  ::close(client);
  EXPECT_EQ(Tool(), (std::vector<std::string>{"Vigil_oa", "Vigil_oa shutdown"}));
  EXPECT_TRUE(sessionClosedFirst) << "the session's connection was still open when the web stack was stopped";
}

TEST_F(OAServerTest, TakenPortFailsTheStart) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // sin_port is still 0, so the system picks a free port, which getsockname then reports.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The socket stays open and listening until the start has been tried, which keeps the port
  // taken.
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  install_.SetIni("serves", "socketport", std::to_string(ntohs(address.sin_port)));

  auto server = MakeServer();
  EXPECT_FALSE(server->ServiceStart());
  ::close(fd);
  EXPECT_EQ(install_.Log("ERROR", "INFO"), ServerLogEntry::SocketOpenError);
  EXPECT_FALSE(server->Running());
  // The failed start has dropped its listener, so this stop returns before it reaches the tool.
  server->ServiceStop();
  EXPECT_EQ(Tool(), std::vector<std::string>{"Vigil_oa"}) << "no shutdown for a service that never ran";
}

TEST_F(OAServerTest, NoAliveMarksWithoutLogging) {
  auto server = MakeServer();
  ASSERT_TRUE(server->ServiceStart());
  // The fixture's system.ini has dolog 0; a timer started in spite of it would have written a mark
  // by now.
  std::this_thread::sleep_for(50ms);  // ten timer periods
  EXPECT_EQ(install_.Log("ALIVE", "TIME"), "");
}

// The clock stands still between the calls of Advance, so each expected minute is exact however
// long the test takes.
TEST_F(OAServerTest, AliveMarkAtStartAndOnEveryTick) {
  install_.SetIni("serves", "dolog", "1");
  auto server = MakeServer();
  ASSERT_TRUE(server->ServiceStart());
  EXPECT_EQ(install_.Log("ALIVE", "TIME"), "2024-03-10 10:00") << "written at once";
  Advance(std::chrono::minutes(1));
  // The mark comes from the timer thread at its next tick, so it is waited for rather than read at
  // once.
  EXPECT_TRUE(Eventually([&] { return install_.Log("ALIVE", "TIME") == "2024-03-10 10:01"; }));
  server->ServiceStop();
  Advance(std::chrono::minutes(1));
  // Six timer periods, time enough for a thread that was still running to write 10:02.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(install_.Log("ALIVE", "TIME"), "2024-03-10 10:01") << "no marks after the stop";
}

TEST_F(OAServerTest, TheAliveIntervalIsAMinute) {
  // Asks freshly made seams, because those of the fixture carry the short interval.
  EXPECT_EQ(TOAServerSeams{}.aliveInterval, 60s);
}

// One savetime on file before the start, and whether the start must then copy, measured against
// the fixture's clock of 2024-03-10 10:00:00.
struct TCopyCase {
  const char* name;
  const char* savetime;  // "" for none
  bool copies;
};

class OAServerCopyTest : public OAServerTest, public ::testing::WithParamInterface<TCopyCase> {};

TEST_P(OAServerCopyTest, CopiesTheDatabaseFolderWhenTheLastCopyIsAWeekOld) {
  const TCopyCase& c = GetParam();
  if (*c.savetime)
    install_.SetIni("serves", "savetime", c.savetime);
  else
    install_.RemoveIni("serves", "savetime");
  const fs::path data = install_.Tree().DatabaseDir("arvona");
  // The fixture's own folders need not include that of the database, so it is made here with one
  // file to copy.
  fs::create_directories(data);
  WriteFileBytes(data / "MKNOWN.MYD", "rows");

  auto server = MakeServer();
  ASSERT_TRUE(server->ServiceStart());
  // Besides telling whether a copy was begun, this joins its thread, so the checks below see the
  // finished folder and stamp.
  EXPECT_EQ(server->WaitForSaveData(), c.copies);
  EXPECT_EQ(fs::exists(install_.Tree().BackupDataDir() / "MKNOWN.MYD"), c.copies);
  // The present time is expected in two cases: after a copy, which stamps it, and without a
  // savetime, where loading the configuration writes it. Otherwise the old value must stand.
  const std::string expected = c.copies || !*c.savetime ? "2024-03-10 10:00:00" : c.savetime;
  EXPECT_EQ(install_.Ini("serves", "savetime"), expected);
}

// The ages are 691200, 604800 and 518400 seconds against a limit of 604800, so the second row
// checks that the limit itself counts as due. In the last row savetime becomes the present time,
// which gives an age of 0.
INSTANTIATE_TEST_SUITE_P(Cases, OAServerCopyTest,
                         ::testing::Values(TCopyCase{"EightDaysOld", "2024-03-02 10:00:00", true},
                                           TCopyCase{"ExactlySevenDays", "2024-03-03 10:00:00", true},
                                           TCopyCase{"SixDaysOld", "2024-03-04 10:00:00", false},
                                           TCopyCase{"FirstStart", "", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The savetime is nine days old, so the copy is begun. Its failure must neither stop the service
// from starting nor touch the earlier copy.
TEST_F(OAServerTest, FailedCopyAtStartKeepsTheOldCopyAndSaveTime) {
  install_.SetIni("serves", "savetime", "2024-03-01 10:00:00");
  fs::create_directories(install_.Tree().DatabaseDir("arvona"));
  WriteFileBytes(install_.Tree().DatabaseDir("arvona") / "MKNOWN.MYD", "new rows");
  WriteFileBytes(install_.Tree().BackupDataDir() / "MKNOWN.MYD", "old rows");
  TOAServerSeams seams = Seams();
  seams.copier = [](const fs::path& s, const fs::path& t, const std::atomic<bool>& cancel) {
    // Really copies the files before reporting failure, so the test would notice if a filled but
    // failed folder were swapped in.
    CopyFolderTree(s, t, cancel);
    return false;  // as if one file could not be read
  };
  TOAServer server(install_.Store(), install_.Root().Root() / "server_log", seams);
  ASSERT_TRUE(server.ServiceStart());
  // True here says only that a copy ran to its end; whether it succeeded is asked separately.
  ASSERT_TRUE(server.WaitForSaveData());
  EXPECT_FALSE(server.SaveDataSucceeded());
  EXPECT_EQ(ReadFileBytes(install_.Tree().BackupDataDir() / "MKNOWN.MYD"), "old rows");
  EXPECT_EQ(install_.Ini("serves", "savetime"), "2024-03-01 10:00:00");
}

// Without the value the tool's name reads as empty, and both the start and the stop pass over the
// tool without failing.
TEST_F(OAServerTest, ToolFromTheProductKeyIsNotRunWhenUnnamed) {
  ASSERT_TRUE(install_.Store().DeleteValue(TKeyRoot::LocalMachine, ProductKeyPath, ProductValue::ApacheMySQL));
  auto server = MakeServer();
  ASSERT_TRUE(server->ServiceStart());
  server->ServiceStop();
  EXPECT_TRUE(Tool().empty());
}

}  // namespace
}  // namespace arv::test
