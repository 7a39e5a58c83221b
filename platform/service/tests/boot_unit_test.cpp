// The systemd unit that starts the Auto services at boot, and the services command it runs.
#include "arv/platform/service/boot_unit.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "arv/platform/core/spawn.h"
#include "arv/testsupport/temp_folder.h"
#include "service_record.h"

namespace arv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Installs the unit into a temporary folder and replaces the questions to the machine (systemd
// running, root, systemctl) by seams, so the tests need neither root nor systemd.
class BootUnitTest : public ::testing::Test {
 protected:
  BootUnitTest() {
    unit_.unitFolder = folder_.Path() / "system";
    fs::create_directories(unit_.unitFolder);
    // The blank here and the percent sign in the root below are what the unit text has to quote
    // and double.
    unit_.command = "/opt/Arvona lumOA/bin/arvona_services";
    unit_.systemRoot = "/var/lib/arv%1";
  }

  // The systemctl seam records its arguments in calls_ and reports success. It captures this, so
  // the seams must not outlive the fixture.
  TBootUnitSeams Seams(bool systemd, bool root) {
    TBootUnitSeams seams;
    seams.systemdRuns = [systemd] { return systemd; };
    seams.isRoot = [root] { return root; };
    seams.systemctl = [this](const std::vector<std::string>& args) {
      calls_.push_back(args);
      return true;
    };
    return seams;
  }

  fs::path UnitFile() const { return unit_.unitFolder / std::string(BootUnitName); }
  fs::path WantsLink() const { return unit_.unitFolder / "multi-user.target.wants" / std::string(BootUnitName); }

  test::TTempFolder folder_;
  TBootUnit unit_;
  std::vector<std::vector<std::string>> calls_;
};

TEST_F(BootUnitTest, PutInPlaceOnlyUnderSystemdAndAsRoot) {
  struct Case {
    const char* name;
    bool systemd;
    bool root;
    TBootUnitResult result;
  };
  const Case cases[] = {
      {"no systemd", false, true, TBootUnitResult::NoSystemd},
      {"not root", true, false, TBootUnitResult::NotRoot},
  };
  // Each case lacks one of the two conditions; the result names the one that is missing, and
  // nothing may be written.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InstallBootUnit(unit_, Seams(c.systemd, c.root)), c.result);
    EXPECT_FALSE(fs::exists(UnitFile()));
    // symlink_status looks at the link itself. A plain exists follows it and would miss a link
    // whose unit file is absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(WantsLink())));
  }
  // Neither refusal may get as far as calling systemctl.
  EXPECT_TRUE(calls_.empty());

  std::string error;
  ASSERT_EQ(InstallBootUnit(unit_, Seams(true, true), &error), TBootUnitResult::Done) << error;
  EXPECT_EQ(test::ReadFileBytes(UnitFile()), BootUnitText(unit_));
  EXPECT_EQ(test::ModeOf(UnitFile()), 0644u);
  EXPECT_EQ(fs::read_symlink(WantsLink()), UnitFile()) << "enabled as systemctl enable links it";
  // The link is made directly, so the one systemctl call is the reload that makes systemd read the
  // new unit.
  EXPECT_EQ(calls_, (std::vector<std::vector<std::string>>{{"daemon-reload"}}));
  // Again, as a repair of the installation does.
  ASSERT_EQ(InstallBootUnit(unit_, Seams(true, true), &error), TBootUnitResult::Done) << error;
  // The second install meets a file and a link already there and has to end with the same link.
  EXPECT_EQ(fs::read_symlink(WantsLink()), UnitFile());

  ASSERT_EQ(RemoveBootUnit(unit_, Seams(true, true), &error), TBootUnitResult::Done) << error;
  EXPECT_FALSE(fs::exists(UnitFile()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(WantsLink())));
  // Removing a unit that is no longer there counts as Done, so a removal can be repeated.
  EXPECT_EQ(RemoveBootUnit(unit_, Seams(true, true), &error), TBootUnitResult::Done) << "gone is gone";
}

TEST_F(BootUnitTest, TheUnitRunsTheCommandWithTheSystemRootAsWritten) {
  const std::string text = BootUnitText(unit_);
  // Blanks quoted; systemd's specifier sign doubled, so the paths reach the command unchanged.
  EXPECT_NE(text.find("ExecStart=\"/opt/Arvona lumOA/bin/arvona_services\" start-auto\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ExecStop=\"/opt/Arvona lumOA/bin/arvona_services\" stop-all\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Environment=\"ARVONA_SYSTEM_ROOT=/var/lib/arv%%1\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Type=oneshot\nRemainAfterExit=yes\n"), std::string::npos) << "the services outlive the start";
  EXPECT_NE(text.find("[Install]\nWantedBy=multi-user.target\n"), std::string::npos);

  // Both seams allow the install, so the failure comes from the command not being an absolute
  // path, and it leaves no unit file.
  TBootUnit relative = unit_;
  relative.command = "arvona_services";
  std::string error;
  EXPECT_EQ(InstallBootUnit(relative, Seams(true, true), &error), TBootUnitResult::Failed);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(UnitFile()));
}

TEST_F(BootUnitTest, ServesOnlyTheSystemRootItWasWrittenFor) {
  EXPECT_FALSE(BootUnitServes(unit_)) << "none in place";
  ASSERT_EQ(InstallBootUnit(unit_, Seams(true, true)), TBootUnitResult::Done);
  EXPECT_TRUE(BootUnitServes(unit_));
  // Only the system root decides: a unit with another command still serves the same root.
  TBootUnit other = unit_;
  other.command = "/elsewhere/arvona_services";
  EXPECT_TRUE(BootUnitServes(other)) << "whatever command starts them";
  // A shorter path, a longer one, and the doubled spelling the unit file itself contains. The last
  // would match if the root were compared with the unit's raw text instead of its meaning.
  for (const char* root : {"/var/lib/arv", "/var/lib/arv%1/x", "/var/lib/arv%%1"}) {
    other.systemRoot = root;
    EXPECT_FALSE(BootUnitServes(other)) << root;
  }
}

// The services command as the unit runs it, on a system root of its own.
class ServicesCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.Path() / "root";
    marks_ = folder_.Path() / "marks";
    fs::create_directories(marks_);
    // The command finds this same folder through ARVONA_SYSTEM_ROOT, so the test and the command
    // act on the same services.
    control_ = std::make_unique<TServiceControl>(root_ / "services");
    ASSERT_TRUE(control_->Open());
  }
  // Kills what a failed test left running. The token check keeps the signal from a process that
  // merely got the recorded pid later.
  void TearDown() override {
    for (const std::string& name : control_->List()) {
      auto record = servicedetail::ReadStatusRecord(control_->Folder() / name);
      if (record && servicedetail::ProcessMatches(record->pid, record->token)) ::kill(record->pid, SIGKILL);
    }
  }

  // Each service gets a mark folder of its own, so the files the helpers leave can be told apart
  // by service.
  void Create(const std::string& name, TServiceStartType type) {
    const fs::path marks = marks_ / name;
    fs::create_directories(marks);
    TServiceError error;
    ASSERT_TRUE(control_->Create(TServiceConfig{name, name, ARV_SERVICE_HELPER, {marks.string(), "ok"}, type, 0}, &error))
        << error.message;
  }

  // Gives the command's exit code, or -1 if it did not exit by itself, for example at the time
  // limit. No real exit code is -1, so the two cannot be confused.
  int Run(const std::string& command) {
    TSpawnOptions options;
    options.mode = TSpawnMode::Waited;
    options.timeLimit = 60s;
    options.environment = {"ARVONA_SYSTEM_ROOT=" + root_.string()};
    const TSpawnResult run = Spawn(ARV_SERVICES_COMMAND, {command}, options);
    return run.waitStatus && WIFEXITED(*run.waitStatus) ? WEXITSTATUS(*run.waitStatus) : -1;
  }

  // Waits out StartPending for at most 10 seconds and then gives whatever was read last. A service
  // that cannot be queried reads Stopped.
  TServiceState State(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    auto status = control_->Query(name, nullptr);
    // A started service reports running once its start handler is through.
    while (status && status->state == TServiceState::StartPending && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      status = control_->Query(name, nullptr);
    }
    return status ? status->state : TServiceState::Stopped;
  }

  test::TTempFolder folder_;
  fs::path root_;
  fs::path marks_;
  std::unique_ptr<TServiceControl> control_;
};

TEST_F(ServicesCommandTest, BootStartsTheAutoServicesAndShutdownStopsEveryService) {
  Create("OAServer", TServiceStartType::Auto);
  Create("byhand", TServiceStartType::Demand);
  Create("off", TServiceStartType::Disabled);
  ASSERT_EQ(Run("start-auto"), 0);
  EXPECT_EQ(State("OAServer"), TServiceState::Running);
  EXPECT_EQ(State("byhand"), TServiceState::Stopped);
  EXPECT_EQ(State("off"), TServiceState::Stopped);
  EXPECT_EQ(Run("start-auto"), 0) << "a second boot run finds it running";

  TServiceError error;
  // Started by hand so that stop-all has a running service that is not of type Auto to stop.
  ASSERT_TRUE(control_->Start("byhand", &error)) << error.message;
  ASSERT_EQ(State("byhand"), TServiceState::Running);
  ASSERT_EQ(Run("stop-all"), 0);
  EXPECT_EQ(State("OAServer"), TServiceState::Stopped);
  EXPECT_EQ(State("byhand"), TServiceState::Stopped);
  // This mark comes from the stop handler; a service that was simply killed would not leave it.
  EXPECT_TRUE(fs::exists(marks_ / "OAServer" / "stopped")) << "stopped in order, by its stop handler";
  // An unknown command falls through to the usage text, whose exit code 2 differs from the 1 of a
  // failed run.
  EXPECT_EQ(Run("nonsense"), 2);
}

}  // namespace
}  // namespace arv
