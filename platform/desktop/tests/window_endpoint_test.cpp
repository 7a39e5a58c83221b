#include "arv/platform/desktop/window_endpoint.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include <gtest/gtest.h>

#include "arv/testsupport/child_process.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

std::string EncodeResult(std::int64_t value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

// Writes frame to the socket at path without any check of its own; returns the first answer byte.
std::string RawSend(const fs::path& path, const std::string& frame) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // A refusing receiver may answer and close before our bytes are written; read its answer anyway.
    (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    char byte;
    if (::recv(fd, &byte, 1, 0) == 1) answer.push_back(byte);
  }
  ::close(fd);
  return answer;
}

class EndpointTest : public ::testing::Test {
 protected:
  // A receiver in a child process: its data handler passes each message to the parent through
  // toParent, then waits for the result the parent sends through fromParent and returns it. The
  // child reports "R" once it listens; it ends on a quit message with the number of messages
  // handled as exit code (100 and up on failures).
  pid_t StartReceiver(uid_t runAs = 0, bool acceptRoot = false) {
    return ForkChild([this, runAs, acceptRoot] {
      if (runAs != 0 && ::setuid(runAs) != 0) return 100;
      TWindowEndpoint endpoint;
      endpoint.AcceptRootPeers(acceptRoot);
      bool quit = false;
      int handled = 0;
      endpoint.SetDataHandler([&](std::string_view data) -> std::int64_t {
        ++handled;
        toParent_.Write(std::string(data));
        std::string raw = fromParent_.Read(sizeof(std::int64_t));
        std::int64_t value = -1;
        if (raw.size() == sizeof value) std::memcpy(&value, raw.data(), sizeof value);
        return value;
      });
      endpoint.SetQuitHandler([&] { quit = true; });
      if (!endpoint.Open(root_, caption_)) return 101;
      toParent_.Write("R");
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (!quit && std::chrono::steady_clock::now() < deadline) endpoint.WaitAndDispatch(100ms);
      endpoint.Close();
      return quit ? handled : 102;
    });
  }

  TTempFolder temp_;
  TSystemRoot root_{temp_.Path() / "root"};
  std::string caption_ = Gbk("KelvaroOA 客户端登录");
  TPipe toParent_;
  TPipe fromParent_;
};

TEST_F(EndpointTest, SendWaitsUntilTheHandlerReturnedAndGetsItsResult) {
  pid_t child = StartReceiver();
  ASSERT_EQ(toParent_.Read(1), "R");
  TSocketWindowMessenger messenger(root_, 10s);
  EXPECT_TRUE(messenger.Exists(caption_));

  const std::string path = Gbk("/home/用户/报告.doc") + std::string(1, '\0');  // NUL-ended, as sent
  auto sent = std::async(std::launch::async, [&] { return messenger.Send(caption_, path); });
  EXPECT_EQ(toParent_.Read(path.size()), path) << "the receiver gets the bytes unchanged";
  // The result is only known once the handler has it, so an answer sent before the handler
  // returned could not carry it.
  ASSERT_TRUE(fromParent_.Write(EncodeResult(4242)));
  TEndpointReply reply = sent.get();
  EXPECT_EQ(reply.status, TEndpointStatus::Delivered) << reply.error;
  EXPECT_EQ(reply.result, 4242);

  EXPECT_TRUE(messenger.PostQuit(caption_).Delivered());
  EXPECT_EQ(WaitChild(child), 1) << "one message handled, then the quit";
  EXPECT_FALSE(messenger.Exists(caption_)) << "a closed endpoint is gone";
  EXPECT_FALSE(fs::exists(EndpointPath(root_, caption_)));
}

TEST_F(EndpointTest, SendGivesUpAfterItsTimeLimit) {
  pid_t child = StartReceiver();
  ASSERT_EQ(toParent_.Read(1), "R");
  TSocketWindowMessenger quick(root_, 200ms);
  TEndpointReply reply = quick.Send(caption_, "slow");
  EXPECT_EQ(reply.status, TEndpointStatus::TimedOut) << reply.error;
  EXPECT_EQ(toParent_.Read(4), "slow");
  ASSERT_TRUE(fromParent_.Write(EncodeResult(1)));  // lets the handler return
  EXPECT_TRUE(TSocketWindowMessenger(root_, 10s).PostQuit(caption_).Delivered());
  EXPECT_EQ(WaitChild(child), 1);
}

TEST_F(EndpointTest, MissingAndStaleEndpointsAreReportedAsMissing) {
  TSocketWindowMessenger messenger(root_, 2s);
  EXPECT_FALSE(messenger.Exists(caption_));
  EXPECT_EQ(messenger.Send(caption_, "x").status, TEndpointStatus::NoEndpoint);
  EXPECT_EQ(messenger.PostQuit(caption_).status, TEndpointStatus::NoEndpoint);

  // A socket file left behind by a receiver that crashed.
  ASSERT_TRUE(root_.EnsureFolders());
  const fs::path path = EndpointPath(root_, caption_);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(path));
  EXPECT_FALSE(messenger.Exists(caption_));
  EXPECT_EQ(messenger.Send(caption_, "x").status, TEndpointStatus::NoEndpoint);

  TWindowEndpoint endpoint;
  std::string error;
  EXPECT_TRUE(endpoint.Open(root_, caption_, &error)) << "a stale socket file is replaced: " << error;
  EXPECT_TRUE(messenger.Exists(caption_));
}

TEST_F(EndpointTest, OneLiveEndpointPerCaption) {
  TWindowEndpoint first;
  ASSERT_TRUE(first.Open(root_, caption_));
  TWindowEndpoint second;
  std::string error;
  EXPECT_FALSE(second.Open(root_, caption_, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(TSocketWindowMessenger(root_, 2s).Exists(caption_)) << "the failed open must not remove the first";

  TWindowEndpoint other;
  EXPECT_TRUE(other.Open(root_, Gbk("Tallyhive客户端升级")));
  EXPECT_EQ(ModeOf(root_.RuntimeFolder()), 0700u) << "the runtime folder stays private";
}

TEST_F(EndpointTest, SenderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a sender as another user";
  struct Case {
    const char* name;
    bool folderReachable;  // as if the private folder had been opened up by mistake
  } cases[] = {{"private folder", false}, {"reachable socket", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int handled = 0;
    TWindowEndpoint endpoint;
    endpoint.SetDataHandler([&](std::string_view) -> std::int64_t { return ++handled; });
    ASSERT_TRUE(endpoint.Open(root_, caption_));
    if (c.folderReachable) {
      for (const fs::path& p : {temp_.Path(), root_.Root(), root_.RuntimeFolder()}) ::chmod(p.c_str(), 0711);
      ::chmod(EndpointPath(root_, caption_).c_str(), 0666);
    }
    pid_t child = ForkChild([this, &c] {
      if (::setuid(kNobody) != 0) return 100;
      TEndpointReply reply = TSocketWindowMessenger(root_, 5s).Send(caption_, "intruder");
      if (reply.status != TEndpointStatus::Refused) return 1;
      if (!c.folderReachable) return 0;
      // A client that skips its own check must be turned away by the receiver.
      return RawSend(EndpointPath(root_, caption_), std::string("C\0\0\0\x08intruder", 13)) == "D" ? 0 : 2;
    });
    EXPECT_EQ(WaitChild(child), 0) << "the send must be refused";
    EXPECT_EQ(endpoint.WaitAndDispatch(50ms), 0u);
    EXPECT_EQ(handled, 0);
    endpoint.Close();
    ::chmod(temp_.Path().c_str(), 0700);
  }
}

TEST_F(EndpointTest, EndpointOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a receiver as another user";
  ASSERT_TRUE(root_.EnsureFolders());
  for (const fs::path& p : {temp_.Path(), root_.Root()}) ::chmod(p.c_str(), 0711);
  ASSERT_EQ(::chown(root_.RuntimeFolder().c_str(), kNobody, kNobody), 0);

  pid_t child = StartReceiver(kNobody);
  ASSERT_EQ(toParent_.Read(1), "R");
  TSocketWindowMessenger messenger(root_, 5s);
  EXPECT_FALSE(messenger.Exists(caption_));
  EXPECT_EQ(messenger.Send(caption_, "secret path").status, TEndpointStatus::Refused);
  EXPECT_EQ(messenger.PostQuit(caption_).status, TEndpointStatus::Refused);

  // Only a sender of the receiver's own user can end it.
  pid_t stopper = ForkChild([this] {
    if (::setuid(kNobody) != 0) return 100;
    return TSocketWindowMessenger(root_, 5s).PostQuit(caption_).Delivered() ? 0 : 1;
  });
  EXPECT_EQ(WaitChild(stopper), 0);
  EXPECT_EQ(WaitChild(child), 0) << "the receiver handled no message";
}

// The controller takes the quit of an installer that runs as root; root still cannot hand it data,
// and other users still cannot end it.
TEST_F(EndpointTest, ReceiverThatAcceptsRootTakesItsQuitOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a receiver as another user";
  constexpr uid_t kOther = 65533;
  ASSERT_TRUE(root_.EnsureFolders());
  for (const fs::path& p : {temp_.Path(), root_.Root()}) ::chmod(p.c_str(), 0711);
  ASSERT_EQ(::chown(root_.RuntimeFolder().c_str(), kNobody, kNobody), 0);
  ::chmod(root_.RuntimeFolder().c_str(), 0711);

  pid_t child = StartReceiver(kNobody, true);
  ASSERT_EQ(toParent_.Read(1), "R");
  ::chmod(EndpointPath(root_, caption_).c_str(), 0666);  // reachable, so that only the uid check decides
  TSocketWindowMessenger messenger(root_, 5s);
  EXPECT_EQ(messenger.Send(caption_, "data").status, TEndpointStatus::Refused) << "our own check on data";
  pid_t other = ForkChild([this] {
    if (::setuid(kOther) != 0) return 100;
    return TSocketWindowMessenger(root_, 5s).PostQuit(caption_).status == TEndpointStatus::Refused ? 0 : 1;
  });
  EXPECT_EQ(WaitChild(other), 0) << "a third user must be refused";
  EXPECT_TRUE(messenger.PostQuit(caption_).Delivered());
  EXPECT_EQ(WaitChild(child), 0) << "the receiver handled no data message and ended on the quit";
}

// Whether a program asked to quit still runs: seen for a receiver of any user, gone once it ended,
// and false for a stale socket file.
TEST_F(EndpointTest, ListeningSeesAReceiverOfAnyUserUntilItEnds) {
  TSocketWindowMessenger messenger(root_, 5s);
  EXPECT_FALSE(messenger.Listening(caption_));
  {
    TWindowEndpoint endpoint;
    ASSERT_TRUE(endpoint.Open(root_, caption_));
    EXPECT_TRUE(messenger.Listening(caption_));
  }
  EXPECT_FALSE(messenger.Listening(caption_)) << "closed";

  if (::geteuid() != 0) return;
  caption_ = Gbk("DE Zazevu服务控制器");  // the first one's lock file is root's
  for (const fs::path& p : {temp_.Path(), root_.Root()}) ::chmod(p.c_str(), 0711);
  ASSERT_EQ(::chown(root_.RuntimeFolder().c_str(), kNobody, kNobody), 0);
  pid_t child = StartReceiver(kNobody, true);
  ASSERT_EQ(toParent_.Read(1), "R");
  EXPECT_FALSE(messenger.Exists(caption_)) << "another user's";
  EXPECT_TRUE(messenger.Listening(caption_));
  EXPECT_TRUE(messenger.PostQuit(caption_).Delivered());
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_FALSE(messenger.Listening(caption_)) << "the receiver ended";
}

}  // namespace
}  // namespace arv::test
