#include "arv/common/service_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TServiceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    marks_ = root_ / "marks";
    fs::create_directories(marks_);
    control_ = std::make_shared<TServiceControl>(root_ / "services");
    ASSERT_TRUE(control_->Open());
    manager_ = MakeManager(2000);
  }

  void TearDown() override {
    for (const char* name : {"OAServer", "deaf", "refused"}) {
      auto status = control_->Query(name, nullptr);
      if (status && status->pid > 0) ::kill(status->pid, SIGKILL);
    }
  }

  // Steps of 5 ms: the service is a real process, so the steps still pass real time, but the
  // count of steps is what the tests look at.
  std::unique_ptr<TServiceManager> MakeManager(int tries) {
    TServiceWaits waits;
    waits.step = 5ms;
    waits.tries = tries;
    waits.sleep = [this](std::chrono::milliseconds step) {
      ++sleeps_;
      std::this_thread::sleep_for(step);
    };
    return std::make_unique<TServiceManager>(std::shared_ptr<TServiceManagerApi>(control_), waits);
  }

  void CreateHelper(const std::string& name, const std::string& mode,
                    TServiceStartType type = TServiceStartType::Auto) {
    TServiceError error;
    ASSERT_TRUE(control_->Create(
        TServiceConfig{name, name, ARV_SERVICE_HELPER, {marks_.string(), mode}, type, 0}, &error))
        << error.message;
  }

  TTempFolder temp_;
  fs::path root_ = temp_.Path();
  fs::path marks_;
  std::shared_ptr<TServiceControl> control_;
  std::unique_ptr<TServiceManager> manager_;
  int sleeps_ = 0;
};

TEST_F(TServiceManagerTest, InstallsTheServiceOnceAsAutoStart) {
  manager_->SetServiceName("OAServer");
  manager_->SetDisplayName("DE Zazevu");
  manager_->SetExecutablePath(ARV_SERVICE_HELPER);
  ASSERT_TRUE(manager_->InstallService()) << manager_->LastError();
  EXPECT_TRUE(manager_->ServiceExists("OAServer"));
  EXPECT_FALSE(manager_->IsServiceRunning("OAServer")) << "created stopped";
  auto config = control_->Config("OAServer", nullptr);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->displayName, "DE Zazevu");
  EXPECT_EQ(config->startType, TServiceStartType::Auto);

  manager_->SetDisplayName("changed");
  EXPECT_FALSE(manager_->InstallService());
  EXPECT_EQ(control_->Config("OAServer", nullptr)->displayName, "DE Zazevu");

  EXPECT_FALSE(manager_->ServiceExists("missing"));
  EXPECT_FALSE(manager_->IsServiceRunning("missing"));
  EXPECT_FALSE(manager_->RemoveService("missing"));
}

TEST_F(TServiceManagerTest, StartsStopsAndRemovesTheService) {
  manager_->SetServiceName("OAServer");
  manager_->SetExecutablePath(ARV_SERVICE_HELPER);
  ASSERT_TRUE(manager_->InstallService());

  ASSERT_TRUE(manager_->StartServiceByName("OAServer")) << manager_->LastError();
  EXPECT_TRUE(manager_->IsServiceRunning("OAServer"));
  sleeps_ = 0;
  EXPECT_TRUE(manager_->StartServiceByName("OAServer")) << "already running";
  EXPECT_EQ(sleeps_, 0) << "found running on the first query";

  ASSERT_TRUE(manager_->StopServiceByName("OAServer")) << manager_->LastError();
  EXPECT_FALSE(manager_->IsServiceRunning("OAServer"));
  sleeps_ = 0;
  EXPECT_TRUE(manager_->StopServiceByName("OAServer")) << "already stopped";
  EXPECT_EQ(sleeps_, 0);

  ASSERT_TRUE(manager_->StartServiceByName("OAServer"));
  EXPECT_TRUE(manager_->RemoveService("OAServer")) << "stopped, then deleted: " << manager_->LastError();
  EXPECT_FALSE(manager_->ServiceExists("OAServer"));
}

TEST_F(TServiceManagerTest, PauseAndContinueThroughSendControl) {
  CreateHelper("OAServer", "pausable");
  ASSERT_TRUE(manager_->StartServiceByName("OAServer")) << manager_->LastError();
  TServiceHandle handle = manager_->OpenServiceByName("OAServer");
  ASSERT_TRUE(manager_->SendControl(handle, SERVICE_CONTROL_PAUSE)) << manager_->LastError();
  EXPECT_TRUE(manager_->WaitForState(handle, SERVICE_PAUSED, 0));
  EXPECT_FALSE(manager_->IsServiceRunning("OAServer")) << "paused is not running";
  ASSERT_TRUE(manager_->SendControl(handle, SERVICE_CONTROL_CONTINUE)) << manager_->LastError();
  EXPECT_TRUE(manager_->WaitForState(handle, SERVICE_RUNNING, 0));
  EXPECT_FALSE(manager_->SendControl(handle, 99)) << "an unknown control code";
  manager_->CloseService(handle);
  EXPECT_TRUE(manager_->StopServiceByName("OAServer"));
}

TEST_F(TServiceManagerTest, ARefusedStartFailsWithoutTheWholeWait) {
  struct Case {
    const char* name;
    const char* mode;  // nullptr: a program that does not exist
    TServiceStartType type;
  } cases[] = {
      {"handler", "fail", TServiceStartType::Auto},
      {"program", nullptr, TServiceStartType::Auto},
      {"disabled", "ok", TServiceStartType::Disabled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mode) {
      CreateHelper(c.name, c.mode, c.type);
    } else {
      ASSERT_TRUE(control_->Create(TServiceConfig{c.name, c.name, root_ / "none", {}, c.type, 0}, nullptr));
    }
    sleeps_ = 0;
    EXPECT_FALSE(manager_->StartServiceByName(c.name));
    EXPECT_FALSE(manager_->LastError().empty());
    EXPECT_LT(sleeps_, 400) << "a wait of 2000 steps would mean the refusal went unseen";
    EXPECT_FALSE(manager_->IsServiceRunning(c.name));
  }
}

TEST_F(TServiceManagerTest, AServiceThatIgnoresTheStopIsNotStoppedNorRemoved) {
  CreateHelper("deaf", "ignorestop");
  ASSERT_TRUE(manager_->StartServiceByName("deaf")) << manager_->LastError();
  auto shortWaits = MakeManager(5);
  sleeps_ = 0;
  EXPECT_FALSE(shortWaits->StopServiceByName("deaf"));
  EXPECT_EQ(sleeps_, 5) << "every try of the wait was used";
  EXPECT_FALSE(shortWaits->RemoveService("deaf"));
  EXPECT_TRUE(shortWaits->ServiceExists("deaf")) << "a running service is not deleted";

  std::ofstream(marks_ / "release") << "x";
  EXPECT_TRUE(manager_->StopServiceByName("deaf")) << manager_->LastError();
  EXPECT_TRUE(manager_->RemoveService("deaf"));
}

TEST(TServiceManagerNoManager, AnswersFalseToEverything) {
  TTempFolder temp;
  const fs::path file = WriteFileBytes(temp.Path() / "not-a-folder", "x");
  TServiceManager manager{TSystemRoot(file)};
  EXPECT_FALSE(manager.HasManager());
  manager.SetServiceName("OAServer");
  manager.SetExecutablePath("/bin/true");
  EXPECT_FALSE(manager.InstallService());
  EXPECT_FALSE(manager.ServiceExists("OAServer"));
  EXPECT_FALSE(manager.IsServiceRunning("OAServer"));
  EXPECT_FALSE(manager.StartServiceByName("OAServer"));
  EXPECT_FALSE(manager.StopServiceByName("OAServer"));
  EXPECT_FALSE(manager.RemoveService("OAServer"));
  TServiceStatus status;
  EXPECT_FALSE(manager.QueryStatus(TServiceHandle("OAServer"), status));
  EXPECT_FALSE(manager.WaitForState(TServiceHandle("OAServer"), SERVICE_STOPPED, 3));
}

TEST(TServiceManagerSystemRoot, UsesTheServicesFolderOfTheEnvironmentsRoot) {
  TTempFolder temp;
  {
    TScopedEnv root("ARVONA_SYSTEM_ROOT", temp.Path().string());
    TServiceManager manager;
    ASSERT_TRUE(manager.HasManager());
    manager.SetServiceName("OAServer");
    manager.SetExecutablePath("/bin/true");
    EXPECT_TRUE(manager.InstallService()) << manager.LastError();
  }
  TServiceControl control(TSystemRoot(temp.Path()).ServicesFolder());
  EXPECT_TRUE(control.Config("OAServer", nullptr).has_value());
}

}  // namespace
}  // namespace arv::test
