/*
 * Exercises a window endpoint that other programs reach by its caption under a system root.
 * Senders use TSocketWindowMessenger, while the endpoint runs its data handler and its quit signal
 * on the GUI thread. The tests therefore keep that thread handling events until the expected reply
 * or signal has come. Each test has its own temporary root, so captions cannot clash with those of
 * other tests.
 */
#include "arv/platform/qt/qt_window_endpoint.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "arv/platform/core/gbk.h"
#include "arv/testsupport/qt_app.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;

class QtWindowEndpointTest : public ::testing::Test {
 protected:
  QtWindowEndpointTest() { TestApp(); }

  TTempFolder temp_;
  TSystemRoot root_{temp_.Path() / "root"};
  // The endpoint and the messenger must be given the same GBK bytes, because the caption is how
  // the sender finds the endpoint.
  std::string caption_ = Utf8ToGbk("Tallyhive客户端升级").value_or("?");
};

TEST_F(QtWindowEndpointTest, HandlerRunsOnTheGuiThreadAndItsResultReachesTheSender) {
  QtWindowEndpoint endpoint;
  std::vector<std::string> received;
  std::thread::id handlerThread;
  endpoint.SetDataHandler([&](std::string_view data) -> std::int64_t {
    received.emplace_back(data);
    handlerThread = std::this_thread::get_id();
    // Returns 10 for the first command and 20 for the second, so a reply matched to the wrong
    // command shows up below.
    return static_cast<std::int64_t>(received.size()) * 10;
  });
  std::string error;
  ASSERT_TRUE(endpoint.Open(root_, caption_, &error)) << error;

  // The updater's commands, each a letter and its argument, NUL-ended, arriving in the order sent.
  const std::vector<std::string> commands = {std::string("O/opt/a/Tallyhive\0", 18), std::string("B\0", 2)};
  // Send waits for the handler's result, so it needs its own thread; on the GUI thread it would
  // hold up the very handler it waits for.
  auto sender = std::async(std::launch::async, [&] {
    TSocketWindowMessenger messenger(root_, 10s);
    std::vector<TEndpointReply> replies;
    for (const std::string& command : commands) replies.push_back(messenger.Send(caption_, command));
    return replies;
  });
  ASSERT_TRUE(ProcessEventsUntil([&] { return sender.wait_for(0s) == std::future_status::ready; }));
  std::vector<TEndpointReply> replies = sender.get();

  // The commands were built with explicit lengths, so their closing NULs count: the second is two
  // bytes, and losing its end byte fails here.
  EXPECT_EQ(received, commands);
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  ASSERT_EQ(replies.size(), 2u);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i].status, TEndpointStatus::Delivered) << replies[i].error;
    EXPECT_EQ(replies[i].result, static_cast<std::int64_t>(i + 1) * 10);
  }
}

TEST_F(QtWindowEndpointTest, PostedQuitIsSignalledAndMayCloseTheEndpoint) {
  QtWindowEndpoint endpoint;
  int quits = 0;
  // The endpoint is closed from inside its own signal, so it must bear being closed while it is
  // still emitting.
  QObject::connect(&endpoint, &QtWindowEndpoint::QuitRequested, [&] {
    ++quits;
    endpoint.Close();
  });
  ASSERT_TRUE(endpoint.Open(root_, caption_));
  TSocketWindowMessenger messenger(root_, 10s);
  // Sent from the GUI thread itself, which has not handled the quit yet; the signal comes only
  // once events are processed below.
  EXPECT_TRUE(messenger.PostQuit(caption_).Delivered()) << "a post does not wait for the handler";
  EXPECT_TRUE(ProcessEventsUntil([&] { return quits == 1; }));
  EXPECT_FALSE(endpoint.IsOpen());
  EXPECT_FALSE(messenger.Exists(caption_));
}

// A restarted program meets its old process's endpoint for a moment: it waits for it, bounded.
TEST_F(QtWindowEndpointTest, OpenWithinWaitsForTheOldHolderBounded) {
  // A plain endpoint without Qt plays the old process and holds the caption.
  auto old = std::make_unique<TWindowEndpoint>();
  ASSERT_TRUE(old->Open(root_, caption_));
  {
    QtWindowEndpoint endpoint;
    std::string error;
    EXPECT_FALSE(endpoint.Open(root_, caption_, &error)) << "held by the old process";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(endpoint.OpenWithin(root_, caption_, 300ms, &error));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "it waited out its limit";
    EXPECT_FALSE(error.empty()) << "the failure says why";
  }
  std::thread letGo([&] {
    std::this_thread::sleep_for(200ms);  // the old process ending a moment later
    old->Close();
  });
  QtWindowEndpoint endpoint;
  std::string error;
  // Not an ASSERT: returning early here would destroy letGo unjoined, which ends the whole
  // program. The caption is freed after about 200 ms, far inside the 10 s limit.
  EXPECT_TRUE(endpoint.OpenWithin(root_, caption_, 10s, &error)) << error;
  letGo.join();
  EXPECT_TRUE(endpoint.IsOpen());
  EXPECT_TRUE(TSocketWindowMessenger(root_, 10s).Exists(caption_));
}

}  // namespace
}  // namespace arv::test
