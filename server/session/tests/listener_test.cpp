// The listener: binding, concurrent clients and the stop.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "arv/protocol/protocol.h"
#include "session_fixture.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SessionListenerTest : public SessionServerTest {};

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
  TSocketMain second(listener_->BoundPort(), running);
  const TListenResult result = second.BindAndListen();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message.rfind("Error", 0), 0u) << result.message;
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
  std::vector<int> kinds;
  for (std::size_t i = 0; i < 2; ++i) kinds.push_back(listener_->Clients().Items(i)->GetConnType());
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<int>{1, 2}));
  a.Close();
  EXPECT_TRUE(Eventually([&] { return listener_->Clients().Count() == 1; }));
  EXPECT_EQ(listener_->Clients().Items(0)->GetConnType(), 2);
}

TEST_F(SessionListenerTest, StopEndsIdleSessionsPromptlyAndDeletesUncommittedUploads) {
  TTestClient sql = LoggedIn('S');
  TTestClient download = LoggedIn('D');
  TTestClient upload = LoggedIn('U');
  EXPECT_EQ(Upload(upload, BuildUpFileRequest("uncommitted", 10), "0123456789"), "*UpFile*Finish");
  TTestClient midUpload = LoggedIn('U');
  ASSERT_TRUE(midUpload.SendRequest(BuildUpFileRequest("partial", 5000)));
  ASSERT_EQ(midUpload.ReadReply(), "*UpFile*Ready");
  ASSERT_TRUE(midUpload.SendRaw(Pattern(1000)));
  TTestClient notLoggedIn = Connect();
  ASSERT_TRUE(Eventually([&] { return fs::exists(paths_.MailTempDir / "partial"); }));
  ASSERT_TRUE(Eventually([&] { return listener_->SessionCount() == 5u; })) << listener_->SessionCount();

  const auto start = std::chrono::steady_clock::now();
  listener_->Stop();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 1s) << "stop waited for idle sessions";
  // Done before Stop returned, not later.
  EXPECT_FALSE(fs::exists(paths_.MailTempDir / "uncommitted"));
  EXPECT_FALSE(fs::exists(paths_.MailTempDir / "partial"));
  EXPECT_EQ(listener_->SessionCount(), 0u);
  EXPECT_EQ(listener_->Clients().Count(), 0u);
  EXPECT_FALSE(listener_->Accepting());
  for (TTestClient* client : {&sql, &download, &upload, &notLoggedIn}) {
    std::string rest;
    EXPECT_TRUE(client->WaitClosed(&rest, 1s));
    EXPECT_EQ(rest, "");
  }
  // The listening socket is closed too.
  EXPECT_FALSE(CanConnect(listener_->BoundPort()));
}

TEST_F(SessionListenerTest, AcceptOutOfDescriptorsBacksOffAndGoesOn) {
  TListenerOptions options = TestOptions();
  options.acceptBackoffMin = 10ms;
  options.acceptBackoffMax = 50ms;
  StartListener(options);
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
    limited.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener_->BoundPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const bool logged = Eventually([&] { return !LogEntries().empty(); }, 2s);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(logged) << "no accept failure seen";
  }
  EXPECT_NE(LogEntries().front().find("accept ERROR!"), std::string::npos) << LogEntries().front();
  EXPECT_TRUE(listener_->Accepting()) << "the listener ended on a passing accept error";
  client = TTestClient::Adopt(fd);
  EXPECT_EQ(client.Login(StaffCode, StaffPassword, 'S'), "*Login*TRUE*") << "the waiting client was not served";
}

TEST_F(SessionListenerTest, ClearedServiceFlagEndsTheListener) {
  running_ = false;
  EXPECT_TRUE(Eventually([&] { return !listener_->Accepting(); }));
  listener_->Stop();
  EXPECT_TRUE(LogEntries().empty()) << "ending on the service flag is no failure";
}

}  // namespace
}  // namespace arv::test
