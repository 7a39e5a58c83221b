// The real program: started as the client starts it, without arguments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>

#include "arv/platform/core/gbk.h"
#include "arv/platform/core/spawn.h"
#include "arv/platform/desktop/window_endpoint.h"
#include "arv/product/client_program.h"
#include "arv/testsupport/eventually.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;

class UpgradeProgramTest : public ::testing::Test {
 protected:
  pid_t Start() {
    TSpawnOptions options;
    options.mode = TSpawnMode::Tied;
    options.workingDir = dir_.Path();
    // Gives the process its own system root, so it cannot meet an updater running elsewhere on the
    // machine, and Qt's offscreen platform, so it needs no display.
    options.environment = {"ARVONA_SYSTEM_ROOT=" + root_.Root().string(), "QT_QPA_PLATFORM=offscreen",
                           "XDG_RUNTIME_DIR=" + dir_.Path().string()};
    std::string error;
    const TSpawnResult result = Spawn(UPGRADE_PROGRAM, {}, options, &error);
    EXPECT_TRUE(result.Started()) << error;
    return result.pid;
  }
  // Looks under the same root that Start hands to the process; with another one the endpoint would
  // never be found.
  bool EndpointThere() { return TSocketWindowMessenger(root_).Exists(GbkText(UpdaterTitle)); }

  TTempFolder dir_;
  TSystemRoot root_{dir_.Path() / "root"};
};

TEST_F(UpgradeProgramTest, WithoutACommandItEndsByItselfAndChangesNothing) {
  WriteFileBytes(dir_.Path() / "TallyhiveClient.tmp", "download");
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = Start();
  ASSERT_GT(pid, 0);
  // The second start must wait for this, or it could take the caption first and the roles would be
  // swapped.
  ASSERT_TRUE(Eventually([&] { return EndpointThere(); }, 10s)) << "the window's endpoint came up";

  // A second start finds the caption taken and ends at once.
  const pid_t second = Start();
  const auto secondEnd = WaitChild(second, 10s);
  ASSERT_TRUE(secondEnd);
  // Status 1 is what main returns when OpenEndpoint fails.
  EXPECT_TRUE(WIFEXITED(*secondEnd) && WEXITSTATUS(*secondEnd) == 1);
  EXPECT_TRUE(EndpointThere()) << "the first one is untouched";

  const auto end = WaitChild(pid, 15s);
  ASSERT_TRUE(end) << "still running";
  // Status 0 comes from the normal way out, where the closing window quits the event loop.
  EXPECT_TRUE(WIFEXITED(*end) && WEXITSTATUS(*end) == 0);
  // Qt's coarse timers may fire up to 5 % early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3800ms) << "it waits 4 seconds for a command";
  // Checked after the process has been waited for, so the endpoint cannot still be on its way out.
  EXPECT_FALSE(EndpointThere());
  EXPECT_EQ(ReadFileBytes(dir_.Path() / "TallyhiveClient.tmp"), "download");
}

}  // namespace
}  // namespace arv::test
