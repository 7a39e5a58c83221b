// The listener: binding, concurrent clients and the stop.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <thread>

#include "arv/protocol/protocol.h"
#include "arv/statements/notice_statements.h"
#include "session_fixture.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Exercises the listener through real loopback connections, with clients and server in one
// process. The fixture starts a listener on a free port before each test; a test that needs other
// options calls StartListener again, which stops that listener and binds anew, so its clients
// connect after that call. Sessions start and end on other threads, so counts that are still
// changing are polled with Eventually instead of being read once. Two tests lower the descriptor
// limit of the whole process and restore it before they check the outcome.
class SessionListenerTest : public SessionServerTest {};

// True when the system completes a TCP handshake with the port on loopback. That takes a listening
// socket but no accept by the server, so false means that nobody listens there any more.
bool CanConnect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

TEST_F(SessionListenerTest, PortAlreadyTakenReportsErrorAndStartsNothing) {
  std::atomic<bool> running{true};
  // The fixture's listener already holds this port, so the bind has to fail.
  TSocketMain second(listener_->BoundPort(), running);
  const TListenResult result = second.BindAndListen();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message.rfind("Error", 0), 0u) << result.message;
  // A caller that overlooks the failed bind still gets no running listener, because Configure
  // refuses as well.
  EXPECT_FALSE(second.Configure(*database_, paths_, TestOptions()));
  EXPECT_FALSE(second.Accepting());
}

TEST_F(SessionListenerTest, TwoClientsAtOnceGetTwoSessionsAndRecords) {
  TTestClient a = Connect();
  TTestClient b = Connect();
  EXPECT_EQ(a.Login(StaffCode, StaffPassword, 'S'), "*Login*TRUE*");
  EXPECT_EQ(b.Login(StaffCode, StaffPassword, 'U'), "*Login*TRUE*");
  EXPECT_EQ(listener_->Clients().Count(), 2u);
  EXPECT_EQ(listener_->SessionCount(), 2u);
  // Sorted before the comparison, so the test does not depend on which of the two sessions was
  // recorded first.
  std::vector<int> kinds;
  for (std::size_t i = 0; i < 2; ++i) kinds.push_back(listener_->Clients().Items(i)->GetConnType());
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<int>{1, 2}));
  a.Close();
  EXPECT_TRUE(Eventually([&] { return listener_->Clients().Count() == 1; }));
  // 'S' is recorded as 1 and 'U' as 2, so the 2 left over shows that the record of the closed
  // client went and not its neighbour's.
  EXPECT_EQ(listener_->Clients().Items(0)->GetConnType(), 2);
}

TEST_F(SessionListenerTest, StopEndsIdleSessionsPromptlyAndDeletesUncommittedUploads) {
  TTestClient sql = LoggedIn('S');
  TTestClient download = LoggedIn('D');
  TTestClient upload = LoggedIn('U');
  // All ten bytes arrive and the upload finishes, but no commit follows, so the file is still a
  // temporary one when the stop comes.
  EXPECT_EQ(Upload(upload, BuildUpFileRequest("uncommitted", 10), "0123456789"), "*UpFile*Finish");
  TTestClient midUpload = LoggedIn('U');
  // Announces 5000 bytes and sends 1000, which leaves the session in the middle of receiving when
  // it is stopped.
  ASSERT_TRUE(midUpload.SendRequest(BuildUpFileRequest("partial", 5000)));
  ASSERT_EQ(midUpload.ReadReply(), "*UpFile*Ready");
  ASSERT_TRUE(midUpload.SendRaw(Pattern(1000)));
  TTestClient notLoggedIn = Connect();
  // The uncommitted upload (its name and its marker) and the one under way.
  ASSERT_TRUE(Eventually([&] { return EntriesIn(paths_.MailTempDir) == 3; }));
  // Five sessions are the statement, the download and the two upload connections plus the one
  // without a login: a connection counts as a session before it has logged in.
  ASSERT_TRUE(Eventually([&] { return listener_->SessionCount() == 5u; })) << listener_->SessionCount();

  const auto start = std::chrono::steady_clock::now();
  listener_->Stop();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 1s) << "stop waited for idle sessions";
  // Done before Stop returned, not later.
  EXPECT_FALSE(fs::exists(paths_.MailTempDir / "uncommitted"));
  EXPECT_FALSE(fs::exists(paths_.MailTempDir / "partial"));
  EXPECT_EQ(EntriesIn(paths_.MailTempDir), 0u) << "leftovers of the uploads";
  EXPECT_EQ(listener_->SessionCount(), 0u);
  EXPECT_EQ(listener_->Clients().Count(), 0u);
  EXPECT_FALSE(listener_->Accepting());
  for (TTestClient* client : {&sql, &download, &upload, &notLoggedIn}) {
    std::string rest;
    // Whatever the server sent before closing is collected in rest; it must be empty, since a stop
    // sends no farewell that a client could take for a reply.
    EXPECT_TRUE(client->WaitClosed(&rest, 1s));
    EXPECT_EQ(rest, "");
  }
  // The listening socket is closed too.
  EXPECT_FALSE(CanConnect(listener_->BoundPort()));
}

TEST_F(SessionListenerTest, AcceptOutOfDescriptorsBacksOffAndGoesOn) {
  TListenerOptions options = TestOptions();
  // Short pauses between failed accepts, so the waiting client is served soon after the limit is
  // lifted.
  options.acceptBackoffMin = 10ms;
  options.acceptBackoffMax = 50ms;
  StartListener(options);
  // Made before the limit is lowered, because socket() itself would fail afterwards.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  TTestClient client;
  {
    // Every descriptor number below the lowest free one is taken, so with that as the limit the
    // listener's accept finds none.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit limited = saved;
    // The limit is one above the highest number allowed. If dup gave 42, then 0 to 41 are in use,
    // and a limit of 42 leaves no number for a new descriptor. Only the soft limit changes, so it
    // can be raised again without privileges.
    limited.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener_->BoundPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connecting an existing socket needs no new descriptor, and the kernel completes the
    // handshake while the server's accept still fails. The connection waits in the listen queue.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const bool logged = Eventually([&] { return !LogEntries().empty(); }, 2s);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // The results are checked only now that the limit is restored: a failing ASSERT returns at
    // once and would leave the later tests without descriptors.
    ASSERT_TRUE(connected);
    ASSERT_TRUE(logged) << "no accept failure seen";
  }
  EXPECT_NE(LogEntries().front().find("accept ERROR!"), std::string::npos) << LogEntries().front();
  EXPECT_TRUE(listener_->Accepting()) << "the listener ended on a passing accept error";
  client = TTestClient::Adopt(fd);
  EXPECT_EQ(client.Login(StaffCode, StaffPassword, 'S'), "*Login*TRUE*") << "the waiting client was not served";
}

// Voluntary context switches of each thread of this process, by thread id.
std::map<int, long long> ThreadWakeups() {
  std::map<int, long long> switches;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return switches;
  while (const dirent* entry = ::readdir(tasks)) {
    // Skips "." and ".."; the other entries are named by thread id.
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
    // A thread that ended since the listing has no readable status file and is simply left out.
    // Matching at position 0 keeps out the "nonvoluntary_ctxt_switches:" line, and 24 is the
    // length of the matched prefix.
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) switches[std::stoi(entry->d_name)] = std::stoll(line.substr(24));
  }
  ::closedir(tasks);
  return switches;
}

TEST_F(SessionListenerTest, IdleSessionsDoNotWakeUp) {
  std::vector<TTestClient> idle;
  // Gives 34 statement, 33 upload and 33 download sessions, so the waiting of each kind is
  // measured.
  for (int i = 0; i < 100; ++i) idle.push_back(LoggedIn(i % 3 == 0 ? 'S' : (i % 3 == 1 ? 'U' : 'D')));
  ASSERT_TRUE(Eventually([&] { return listener_->SessionCount() == 100u; }));
  const auto before = ThreadWakeups();
  std::this_thread::sleep_for(500ms);  // the window in which nothing is to happen
  const auto after = ThreadWakeups();
  long long woken = 0;
  for (const auto& [thread, count] : after) {
    // Threads that appeared during the window have no earlier count to compare with and are
    // skipped.
    const auto it = before.find(thread);
    if (it != before.end()) woken += count - it->second;
  }
  // The listener's own look at the service flag and this thread's wait are all that may run.
  EXPECT_LT(woken, 20) << "idle sessions woke up " << woken << " times in half a second";
}

TEST_F(SessionListenerTest, AThousandSilentSocketsDoNotStopALogin) {
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  // Both ends of every connection are in this process.
  RaiseDescriptorLimit();
  rlimit raised{};
  ::getrlimit(RLIMIT_NOFILE, &raised);
  // The two ends of 1000 connections are 2000 descriptors, and the process needs some for itself.
  if (raised.rlim_cur < 2500) GTEST_SKIP() << "only " << raised.rlim_cur << " descriptors allowed";
  // The pool's connections are open before descriptors run short.
  LoggedIn('S').Close();
  std::vector<int> silent;
  for (int i = 0; i < 1000; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  const int loginFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(loginFd, 0);
  TTestClient login = TTestClient::Adopt(loginFd);
  // The server's side of the silent connections does not fit under the limit.
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit limited = raised;
  // With a lowest free number of 1050 the limit becomes 1950, so at most 900 more descriptors can
  // be opened for 1000 silent connections. The login can be served only if the server gives some
  // of the silent ones up.
  limited.rlim_cur = static_cast<rlim_t>(lowestFree + 900);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listener_->BoundPort());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (const int fd : silent)
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Connected last, so the login queues behind the silent sockets. Its result and reply are kept
  // and checked after the limit is restored.
  const bool connected = ::connect(loginFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  const std::string reply = connected ? login.Login(StaffCode, StaffPassword, 'S') : "";
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(connected);
  EXPECT_EQ(reply, "*Login*TRUE*") << "a real login got no answer behind the silent sockets";
  for (const int fd : silent) ::close(fd);
}

TEST_F(SessionListenerTest, ConnectionThatDoesNotLogInInTimeIsClosed) {
  TListenerOptions options = TestOptions();
  options.timings.loginDeadline = 200ms;
  StartListener(options);
  TTestClient silent = Connect();
  TTestClient slow = Connect();
  // The header announces far more than the seven bytes that follow, so having sent something does
  // not extend the deadline.
  ASSERT_TRUE(slow.SendRaw("0050*Login*"));  // a login that never becomes whole
  TTestClient loggedIn = LoggedIn('S');
  for (TTestClient* client : {&silent, &slow}) {
    std::string rest;
    EXPECT_TRUE(client->WaitClosed(&rest, 5s)) << "kept past the login deadline";
    EXPECT_EQ(rest, "");
  }
  // The deadline is for the login only.
  ASSERT_TRUE(loggedIn.SendRequest(BuildExecSqlRequest(PresenceUpdateStatement(StaffCode, ""))));
  EXPECT_EQ(loggedIn.ReadReply(), "*ExecSQL*TRUE");
}

TEST_F(SessionListenerTest, AtTheCapSilentConnectionsMakeRoomAndLoggedInOnesDoNot) {
  TListenerOptions options = TestOptions();
  options.maxConnections = 3;
  StartListener(options);
  TTestClient first = LoggedIn('S');
  TTestClient silentOld = Connect();
  // Waiting for the count before the next connect fixes which silent connection is the older one.
  ASSERT_TRUE(Eventually([&] { return listener_->SessionCount() == 2u; }));
  TTestClient silentNew = Connect();
  ASSERT_TRUE(Eventually([&] { return listener_->SessionCount() == 3u; }));
  // At the cap a login still gets in: the oldest silent connection goes.
  TTestClient second = LoggedIn('D');
  std::string rest;
  EXPECT_TRUE(silentOld.WaitClosed(&rest, 5s)) << "no room made";
  // Takes the last place held by a silent connection; from here on the three places belong to
  // logged-in clients.
  TTestClient third = LoggedIn('U');
  EXPECT_TRUE(silentNew.WaitClosed(&rest, 5s));
  // Three logged in: a fourth is closed at once, and the three are served on.
  TTestClient refused = Connect();
  EXPECT_TRUE(refused.WaitClosed(&rest, 5s)) << "served beyond the cap";
  EXPECT_EQ(rest, "");
  ASSERT_TRUE(first.SendRequest(BuildExecSqlRequest(PresenceUpdateStatement(StaffCode, ""))));
  EXPECT_EQ(first.ReadReply(), "*ExecSQL*TRUE");
  const auto log = LogEntries();
  // The cap was met three times, by second, third and refused, yet one entry is expected.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.find("limit") != std::string::npos; }), 1)
      << "the cap is logged once";
}

TEST_F(SessionListenerTest, ClearedServiceFlagEndsTheListener) {
  // The listener holds a reference to this flag and has to notice the change by itself, without a
  // call to Stop.
  running_ = false;
  EXPECT_TRUE(Eventually([&] { return !listener_->Accepting(); }));
  // Stopping a listener that has already ended must return normally; the fixture's teardown calls
  // it once more.
  listener_->Stop();
  EXPECT_TRUE(LogEntries().empty()) << "ending on the service flag is no failure";
}

}  // namespace
}  // namespace arv::test
