// A second start of the real program hands its file to the running client: the test holds the
// single-instance lock and the login window's endpoint, as a running client does.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>

#include "arv/client/app/client_texts.h"
#include "arv/client/app/hand_over.h"
#include "arv/client/app/tray_state.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/desktop/single_instance_lock.h"
#include "arv/platform/desktop/window_endpoint.h"
#include "fakes.h"

// Starts the built program as a child process and answers it from an endpoint in the test.
// RunSecondStart spawns the child and serves the endpoint until it ends; the data handler passes
// each record to ReceiveHandOver, which fills the queue the tests check. The lock taken in SetUp
// has to be held before a child starts, since it makes that child a second start.
extern char** environ;

namespace arv::test {
namespace {

using namespace std::chrono_literals;

class SecondStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.EnsureFolders());
    ASSERT_EQ(lock_.Acquire(root_, texts::SingleInstanceName), TSingleInstanceLock::Result::Acquired);
  }

  // Runs the program with args until it ends, handling the endpoint's messages meanwhile.
  int RunSecondStart(const std::vector<std::string>& args, TWindowEndpoint* endpoint,
                     const std::filesystem::path& folder = {}) {
    // The child gets these variables and nothing of the test's own environment, so it works on the
    // same root and keeps to the temporary folder.
    std::vector<std::string> env = {"ARVONA_SYSTEM_ROOT=" + root_.Root().string(), "QT_QPA_PLATFORM=offscreen",
                                    "HOME=" + dir_.Path().string(), "XDG_RUNTIME_DIR=" + dir_.Path().string()};
    std::vector<char*> envp;
    // The pointers lead into the strings of env, which must not change until the spawn is done.
    // The list ends with a null pointer, as does the argument list.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv = {TALLYHIVE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvp;
    for (auto& a : argv) argvp.push_back(a.data());
    argvp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // Changes the folder in the child alone; the test process keeps its own.
    if (!folder.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, TALLYHIVE_PROGRAM, &actions, nullptr, argvp.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int status = 0;
    // Polls instead of blocking: the child waits for the endpoint's answer, so a blocking wait
    // would leave both waiting.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -2;
      }
      if (endpoint) endpoint->WaitAndDispatch(20ms);
      else ::usleep(20000);
    }
    // Negative results stand apart from exit codes: -1 not started, -2 killed after 20 seconds, -3
    // ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
  }

  TTempFolder dir_;
  TSystemRoot root_{dir_.Path() / "root"};
  TSingleInstanceLock lock_;
};

TEST_F(SecondStartTest, HandsItsFileToTheRunningClientOnce) {
  THandOverQueue queue;
  int trayState = TrayLoggedOut;
  std::vector<THandOverResult> results;
  TWindowEndpoint endpoint;
  // The handler holds trayState by reference, so the assignment further down changes how the
  // second record is treated.
  endpoint.SetDataHandler([&](std::string_view record) {
    results.push_back(ReceiveHandOver(record, trayState, queue));
    return std::int64_t{results.back().Added ? 1 : 0};
  });
  ASSERT_TRUE(endpoint.Open(root_, GbkText(texts::LoginCaption)));
  // The space and the Chinese characters check that the name arrives as one argument with its
  // bytes intact.
  const auto file = WriteFileBytes(dir_.Path() / "报表 1.xls", "cells");

  EXPECT_EQ(RunSecondStart({file.string()}, &endpoint), 0);
  ASSERT_EQ(results.size(), 1u) << "one hand-over per second start";
  EXPECT_TRUE(results[0].Added);
  EXPECT_FALSE(results[0].ShowComposer) << "not logged in: the file waits";
  EXPECT_EQ(queue.Files(), std::vector<std::filesystem::path>{file});

  trayState = TrayOnline;
  EXPECT_EQ(RunSecondStart({file.string()}, &endpoint), 0);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[1].Added) << "a listed file is not added twice";
  EXPECT_TRUE(results[1].ShowComposer);
  // Two hand-overs left one entry, and taking it empties the queue.
  EXPECT_EQ(queue.Take().size(), 1u);
  EXPECT_TRUE(queue.Empty());
}

TEST_F(SecondStartTest, RelativePathArrivesWhole) {
  THandOverQueue queue;
  TWindowEndpoint endpoint;
  endpoint.SetDataHandler([&](std::string_view record) {
    return std::int64_t{ReceiveHandOver(record, TrayOnline, queue).Added ? 1 : 0};
  });
  ASSERT_TRUE(endpoint.Open(root_, GbkText(texts::LoginCaption)));
  const auto file = WriteFileBytes(dir_.Path() / "work" / "relative.txt", "x");
  // The child is started in the file's own folder, so the bare name must reach the queue as the
  // full path.
  EXPECT_EQ(RunSecondStart({"relative.txt"}, &endpoint, file.parent_path()), 0);
  EXPECT_EQ(queue.Files(), std::vector<std::filesystem::path>{file}) << "the receiver does not share the sender's folder";
}

}  // namespace
}  // namespace arv::test
