/*
 * Drives the service manager against real helper processes in a temporary system root. A test
 * creates a service whose helper mode decides how it behaves, starts it, polls the status until
 * the wanted state shows, and reads the mark files the helper leaves to learn which handlers ran.
 * Some tests write such files themselves to let a waiting helper go on. The cases cover the
 * records on disk, the control socket with its fallback to SIGTERM, and processes that die or
 * whose pid belongs to another program.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "arv/platform/service/service_control.h"
#include "arv/testsupport/temp_folder.h"
#include "service_record.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ServiceControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    marks_ = root_ / "marks";
    fs::create_directories(marks_);
    control_ = std::make_unique<TServiceControl>(root_ / "services");
    std::string error;
    ASSERT_TRUE(control_->Open(&error)) << error;
    // Bounds how long a stop waits on a control socket that does not answer; the silent listener
    // case shortens it further.
    control_->SetControlTimeout(1000ms);
  }

  void TearDown() override {
    // A test that failed half way must not leave a service process behind.
    for (const auto& name : created_) {
      auto record = servicedetail::ReadStatusRecord(control_->Folder() / name);
      // The token must still match, or the kill could hit an unrelated process that now has this
      // pid.
      if (record && servicedetail::ProcessMatches(record->pid, record->token)) ::kill(record->pid, SIGKILL);
    }
  }

  // Creates a service that runs the helper program with the mark folder and a mode as arguments.
  // The mark folder is shared by the helpers of one test, so a second service can meet marks left
  // by the first.
  void CreateHelper(const std::string& name, const std::string& mode,
                    TServiceStartType type = TServiceStartType::Auto) {
    TServiceConfig config{name, "Helper " + name, ARV_SERVICE_HELPER, {marks_.string(), mode}, type, 0};
    TServiceError error;
    ASSERT_TRUE(control_->Create(config, &error)) << error.message;
    // Noted only once Create succeeded, since the assertion above returns from the helper on
    // failure.
    created_.push_back(name);
  }

  TServiceRunStatus QueryOrFail(const std::string& name) {
    TServiceError error;
    auto status = control_->Query(name, &error);
    // An ASSERT cannot be used in a function that returns a value, so a failed query is recorded
    // here and a default status goes back.
    EXPECT_TRUE(status.has_value()) << error.message;
    return status.value_or(TServiceRunStatus{});
  }

  // Polls until the state is reached; a real process has to get there, so this waits for real.
  TServiceRunStatus WaitFor(const std::string& name, TServiceState state) {
    // After 10 seconds the last status is returned as it is. The wait itself does not fail, so
    // callers compare the state they get.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    TServiceRunStatus status = QueryOrFail(name);
    while (status.state != state && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      status = QueryOrFail(name);
    }
    return status;
  }

  // The first line of a mark file, or empty text when the helper has not written it.
  std::string Mark(const char* file) {
    std::ifstream in(marks_ / file);
    std::string text;
    std::getline(in, text);
    return text;
  }

  TTempFolder temp_;
  // Initialised from temp_, so temp_ has to stay declared before it.
  fs::path root_ = temp_.Path();
  fs::path marks_;
  std::unique_ptr<TServiceControl> control_;
  std::vector<std::string> created_;
};

TEST_F(ServiceControlTest, CreateRecordsTheServiceAndRefusesDuplicates) {
  // The '=' in the display name and in an argument, the blank and the empty argument would be lost
  // or split by a careless key=value round trip.
  TServiceConfig config{"OAServer", "DE Zazevu =x", "/opt/x/bin/server", {"a b", "", "c=d"},
                       TServiceStartType::Auto, 0};
  TServiceError error;
  ASSERT_TRUE(control_->Create(config, &error)) << error.message;

  auto read = control_->Config("oaserver", &error);
  ASSERT_TRUE(read.has_value()) << "names ignore case";
  EXPECT_EQ(read->name, "OAServer");
  EXPECT_EQ(read->displayName, "DE Zazevu =x");
  EXPECT_EQ(read->executable, "/opt/x/bin/server");
  EXPECT_EQ(read->arguments, config.arguments);
  EXPECT_EQ(read->startType, TServiceStartType::Auto);

  TServiceRunStatus status = QueryOrFail("OASERVER");
  EXPECT_EQ(status.state, TServiceState::Stopped);
  EXPECT_EQ(status.pid, 0);

  config.displayName = "other";
  EXPECT_FALSE(control_->Create(config, &error));
  EXPECT_EQ(error.code, TServiceError::Exists);
  // The second Create differed only in its display name, so the old name shows that the refused
  // call wrote nothing.
  EXPECT_EQ(control_->Config("OAServer", nullptr)->displayName, "DE Zazevu =x") << "duplicate changed nothing";
}

// Names that are empty, begin with a dot or hold a slash or blank are refused, as is a program
// path that is relative. The last case carries a line break: written out, it would add a line
// start=4 of its own to the configuration.
TEST_F(ServiceControlTest, CreateRejectsBadNamesAndPrograms) {
  struct Case {
    const char* name;
    const char* program;
    TServiceError::Code code;
  } cases[] = {
      {"", "/bin/true", TServiceError::InvalidName},
      {".hidden", "/bin/true", TServiceError::InvalidName},
      {"a/b", "/bin/true", TServiceError::InvalidName},
      {"..", "/bin/true", TServiceError::InvalidName},
      {"a b", "/bin/true", TServiceError::InvalidName},
      {"relative", "bin/true", TServiceError::InvalidConfig},
      {"linebreak", "/bin/true\nstart=4", TServiceError::InvalidConfig},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TServiceError error;
    EXPECT_FALSE(control_->Create(TServiceConfig{c.name, "x", c.program, {}, TServiceStartType::Auto, 0}, &error));
    EXPECT_EQ(error.code, c.code);
  }
  // The refused calls must not leave a half-made service folder behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(control_->Folder()), fs::directory_iterator()), 1)
      << "only the lock file is there";
}

TEST_F(ServiceControlTest, StartRunsTheServiceAndStopEndsItThroughTheControlSocket) {
  CreateHelper("svc", "ok");
  TServiceError error;
  ASSERT_TRUE(control_->Start("svc", &error)) << error.message;
  // Start returns once the process is launched, which may be before its start handler is through,
  // so the running state has to be waited for.
  TServiceRunStatus running = WaitFor("svc", TServiceState::Running);
  ASSERT_EQ(running.state, TServiceState::Running);
  EXPECT_GT(running.pid, 0);
  EXPECT_EQ(Mark("started"), std::to_string(running.pid) + " noenv")
      << "the pid is the service's own, and its children do not inherit the service variables";
  // The entry is a socket, and its presence shows that the service listens for control requests.
  EXPECT_TRUE(fs::exists(fs::symlink_status(control_->Folder() / "svc" / "control")));

  EXPECT_FALSE(control_->Start("svc", &error));
  EXPECT_EQ(error.code, TServiceError::AlreadyRunning);
  EXPECT_FALSE(control_->Delete("svc", &error));
  EXPECT_EQ(error.code, TServiceError::Running);

  ASSERT_TRUE(control_->Stop("svc", &error)) << error.message;
  // Stop falls back to a signal when the socket fails and the service would end all the same; this
  // tells the two ways apart.
  EXPECT_FALSE(control_->LastStopUsedSignal());
  TServiceRunStatus stopped = WaitFor("svc", TServiceState::Stopped);
  EXPECT_EQ(stopped.state, TServiceState::Stopped);
  EXPECT_EQ(stopped.exitCode, 0u);
  EXPECT_EQ(stopped.pid, 0);
  EXPECT_EQ(Mark("stopped"), "stopped") << "the stop handler ran";
  // The service takes its socket away as it ends, so a later stop finds no stale one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(control_->Folder() / "svc" / "control")));

  // Once stopped, a further stop is refused, while the delete that was refused during the run now
  // goes through.
  EXPECT_FALSE(control_->Stop("svc", &error));
  EXPECT_EQ(error.code, TServiceError::NotActive);

  ASSERT_TRUE(control_->Delete("svc", &error)) << error.message;
  EXPECT_FALSE(control_->Query("svc", &error).has_value());
  EXPECT_EQ(error.code, TServiceError::NotFound);
  EXPECT_FALSE(control_->Delete("svc", &error));
  EXPECT_EQ(error.code, TServiceError::NotFound);
}

TEST_F(ServiceControlTest, AFailingStartHandlerIsReportedAtOnce) {
  struct Case {
    const char* mode;
    bool refuseFile;
  } cases[] = {{"fail", false}, {"failfile", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string name = std::string("refuse-") + c.mode;
    CreateHelper(name, c.mode);
    // The helper looks for this file during its start, so it has to be there before Start.
    if (c.refuseFile) std::ofstream(marks_ / "refuse") << "x";
    TServiceError error;
    // Start succeeds because the program did run; that its handler refused shows only in the
    // status.
    ASSERT_TRUE(control_->Start(name, &error)) << error.message;
    auto begin = std::chrono::steady_clock::now();
    TServiceRunStatus status = QueryOrFail(name);
    // Polls without sleeping; the 5 second limit separates a refusal that is reported from one
    // that is left to time out.
    while (status.state == TServiceState::StartPending && std::chrono::steady_clock::now() - begin < 5s) {
      status = QueryOrFail(name);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_EQ(status.state, TServiceState::Stopped);
    EXPECT_EQ(status.exitCode, kServiceStartRefused);
  }
}

TEST_F(ServiceControlTest, ASlowStartReadsStartPendingWithTheWaitHint) {
  CreateHelper("slow", "slowstart");
  ASSERT_TRUE(control_->Start("slow", nullptr));
  TServiceRunStatus pending = QueryOrFail("slow");
  // The helper stays in its start handler until the file go appears, so this state cannot pass
  // before it is read.
  EXPECT_EQ(pending.state, TServiceState::StartPending);
  EXPECT_EQ(pending.waitHintMs, kDefaultWaitHintMs);
  std::ofstream(marks_ / "go") << "x";
  EXPECT_EQ(WaitFor("slow", TServiceState::Running).state, TServiceState::Running);
  ASSERT_TRUE(control_->Stop("slow", nullptr));
  EXPECT_EQ(WaitFor("slow", TServiceState::Stopped).state, TServiceState::Stopped);
}

TEST_F(ServiceControlTest, AKilledServiceReadsStoppedAndCanStartAgain) {
  CreateHelper("svc", "ok");
  ASSERT_TRUE(control_->Start("svc", nullptr));
  TServiceRunStatus running = WaitFor("svc", TServiceState::Running);
  ASSERT_EQ(running.state, TServiceState::Running);
  // SIGKILL cannot be caught, so the service has no chance to record its own end or run its stop
  // handler.
  ASSERT_EQ(::kill(running.pid, SIGKILL), 0);
  TServiceRunStatus dead = WaitFor("svc", TServiceState::Stopped);
  EXPECT_EQ(dead.state, TServiceState::Stopped);
  // A code of its own sets a process that vanished apart from one that stopped in order with 0.
  EXPECT_EQ(dead.exitCode, kServiceProcessAborted);

  TServiceError error;
  ASSERT_TRUE(control_->Start("svc", &error)) << error.message;
  EXPECT_EQ(WaitFor("svc", TServiceState::Running).state, TServiceState::Running);
  ASSERT_TRUE(control_->Stop("svc", &error)) << error.message;
  // The code of the killed run must not stick: an orderly stop of the next run reads 0 again.
  EXPECT_EQ(WaitFor("svc", TServiceState::Stopped).exitCode, 0u);
}

// The control channel fails in two ways: the socket is gone, or something listens there that never
// answers. Either way the stop goes out as SIGTERM, which the frame handles as an orderly stop.
TEST_F(ServiceControlTest, StopFallsBackToSigtermWhenTheControlChannelDoesNotAnswer) {
  for (bool silentListener : {false, true}) {
    SCOPED_TRACE(silentListener ? "silent listener" : "socket gone");
    std::string name = silentListener ? "silent" : "gone";
    CreateHelper(name, "ok");
    ASSERT_TRUE(control_->Start(name, nullptr));
    ASSERT_EQ(WaitFor(name, TServiceState::Running).state, TServiceState::Running);
    fs::path dir = control_->Folder() / name;
    // Done only after Running is seen, when the service has made its socket; removing it leaves
    // the process alive but out of reach.
    fs::remove(dir / "control");
    int listener = -1;
    if (silentListener) {
      // The address goes through a descriptor that this object holds open, so it has to live until
      // bind has returned.
      servicedetail::TControlAddress address(dir);
      listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_EQ(::bind(listener, address.Address(), address.Length()), 0);
      // The kernel completes connections to a listening socket without an accept, so the manager
      // gets through and then waits for an answer that does not come.
      ASSERT_EQ(::listen(listener, 4), 0);
      control_->SetControlTimeout(100ms);
    }
    // Both passes share the mark folder; without this the mark of the first would satisfy the
    // check of the second.
    fs::remove(marks_ / "stopped");

    TServiceError error;
    ASSERT_TRUE(control_->Stop(name, &error)) << error.message;
    EXPECT_TRUE(control_->LastStopUsedSignal());
    TServiceRunStatus stopped = WaitFor(name, TServiceState::Stopped);
    EXPECT_EQ(stopped.state, TServiceState::Stopped);
    EXPECT_EQ(stopped.exitCode, 0u) << "SIGTERM only asks the frame to stop in order";
    EXPECT_EQ(Mark("stopped"), "stopped");
    if (listener >= 0) ::close(listener);
  }
}

TEST_F(ServiceControlTest, AServiceThatIgnoresTheStopStaysStopPending) {
  CreateHelper("deaf", "ignorestop");
  ASSERT_TRUE(control_->Start("deaf", nullptr));
  ASSERT_EQ(WaitFor("deaf", TServiceState::Running).state, TServiceState::Running);
  // Stop returns true once the request is taken, not once the process has ended.
  ASSERT_TRUE(control_->Stop("deaf", nullptr));
  TServiceRunStatus status = QueryOrFail("deaf");
  EXPECT_EQ(status.state, TServiceState::StopPending) << "reported as soon as the stop was taken";
  EXPECT_EQ(status.waitHintMs, kDefaultWaitHintMs);
  // Lets the helper finish its stop handler, so the service ends by itself and need not be killed
  // in TearDown.
  std::ofstream(marks_ / "release") << "x";
  EXPECT_EQ(WaitFor("deaf", TServiceState::Stopped).state, TServiceState::Stopped);
}

TEST_F(ServiceControlTest, AProgramThatCannotRunFailsTheStartAtOnce) {
  TServiceError error;
  // Create accepts the absolute path although no file is there; the lack is found when the service
  // is started.
  ASSERT_TRUE(control_->Create(TServiceConfig{"missing", "x", root_ / "no-such-program", {},
                                             TServiceStartType::Auto, 0}, &error));
  // Unlike a start handler that fails, a program that cannot be run makes Start itself return
  // false, and the reason is kept as the exit code.
  EXPECT_FALSE(control_->Start("missing", &error));
  EXPECT_EQ(error.code, TServiceError::CannotRun);
  TServiceRunStatus status = QueryOrFail("missing");
  EXPECT_EQ(status.state, TServiceState::Stopped);
  EXPECT_EQ(status.exitCode, kServiceCannotRun);
}

TEST_F(ServiceControlTest, ADisabledServiceDoesNotStart) {
  CreateHelper("off", "ok", TServiceStartType::Disabled);
  TServiceError error;
  EXPECT_FALSE(control_->Start("off", &error));
  EXPECT_EQ(error.code, TServiceError::Disabled);
  // No mark, so the helper was not even launched.
  EXPECT_FALSE(fs::exists(marks_ / "started"));
}

// A record naming a live process that is not the service (its pid was reused) reads stopped, and
// a stop never signals that process.
TEST_F(ServiceControlTest, APidNowUsedByAnotherProgramReadsStoppedAndIsNotSignalled) {
  CreateHelper("svc", "ok");
  fs::path dir = control_->Folder() / "svc";
  servicedetail::TStatusRecord record;
  record.state = TServiceState::Running;
  // The test's own pid is certainly alive, and a stop that signalled it by mistake would end the
  // test run.
  record.pid = ::getpid();
  // A real token begins with this boot's id, so this one cannot match the test process.
  record.token = "another-boot:12345";
  record.runId = "1";
  ASSERT_TRUE(servicedetail::WriteStatusRecord(dir, record, nullptr));

  EXPECT_EQ(QueryOrFail("svc").state, TServiceState::Stopped);
  TServiceError error;
  EXPECT_FALSE(control_->Stop("svc", &error));
  EXPECT_EQ(error.code, TServiceError::NotActive);
  // With the state read as stopped, the stale Running in the record does not block the delete.
  EXPECT_TRUE(control_->Delete("svc", &error)) << error.message;
}

TEST_F(ServiceControlTest, TwoStartsAtOnceRunOneService) {
  CreateHelper("svc", "ok");
  // A second manager object on the same folder, so the exclusion has to come from what the two
  // share on disk and not from a member of one object.
  TServiceControl other(control_->Folder());
  bool first = false;
  bool second = false;
  std::thread t([&] { first = control_->Start("svc", nullptr); });
  second = other.Start("svc", nullptr);
  t.join();
  // Compared after the join, when both results are final. Two successes would mean two processes,
  // two failures none.
  EXPECT_NE(first, second) << "exactly one start wins";
  ASSERT_EQ(WaitFor("svc", TServiceState::Running).state, TServiceState::Running);
  ASSERT_TRUE(control_->Stop("svc", nullptr));
  EXPECT_EQ(WaitFor("svc", TServiceState::Stopped).state, TServiceState::Stopped);
}

// Socket paths are limited to 108 bytes; the control socket must work under any system root.
TEST_F(ServiceControlTest, PauseAndContinueChangeOnlyTheReportedState) {
  CreateHelper("svc", "pausable");
  TServiceError error;
  ASSERT_TRUE(control_->Start("svc", &error)) << error.message;
  // Kept to show after the continue that the process was not replaced.
  const pid_t pid = WaitFor("svc", TServiceState::Running).pid;
  ASSERT_TRUE(control_->Pause("svc", &error)) << error.message;
  EXPECT_EQ(QueryOrFail("svc").state, TServiceState::Paused);
  EXPECT_EQ(Mark("paused"), "paused");
  // Pausing twice is no error, so a caller need not ask for the state first.
  EXPECT_TRUE(control_->Pause("svc", &error)) << "a paused service is paused";
  // Paused still counts as active, so a start is refused as it is while running.
  EXPECT_FALSE(control_->Start("svc", &error));
  EXPECT_EQ(error.code, TServiceError::AlreadyRunning);
  ASSERT_TRUE(control_->Continue("svc", &error)) << error.message;
  EXPECT_EQ(QueryOrFail("svc").state, TServiceState::Running);
  EXPECT_EQ(QueryOrFail("svc").pid, pid) << "the same process serves on";
  EXPECT_EQ(Mark("continued"), "continued");
  // A paused service takes the stop.
  ASSERT_TRUE(control_->Pause("svc", &error)) << error.message;
  ASSERT_TRUE(control_->Stop("svc", &error)) << error.message;
  // The paused service answered on its control socket; the SIGTERM fallback was not needed.
  EXPECT_FALSE(control_->LastStopUsedSignal());
  EXPECT_EQ(WaitFor("svc", TServiceState::Stopped).exitCode, 0u);
  EXPECT_EQ(Mark("stopped"), "stopped");
}

TEST_F(ServiceControlTest, PauseIsRefusedWhereItCannotBeHad) {
  struct Case {
    const char* mode;
    bool start;
    TServiceError::Code pause;
    bool continues;  // a continue of the running service is taken
  };
  // The second case shows that a continue depends on whether the service allows pausing, not on
  // whether it is paused: it is running, yet the continue is taken.
  const Case cases[] = {
      {"ok", true, TServiceError::NotAccepted, false},         // the service does not allow pausing
      {"pausefails", true, TServiceError::NotAccepted, true},  // its pause handler fails
      {"pausable", false, TServiceError::NotActive, false},    // it does not run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string name = std::string("svc-") + c.mode;
    CreateHelper(name, c.mode);
    TServiceError error;
    if (c.start) {
      ASSERT_TRUE(control_->Start(name, &error)) << error.message;
      ASSERT_EQ(WaitFor(name, TServiceState::Running).state, TServiceState::Running);
    }
    EXPECT_FALSE(control_->Pause(name, &error));
    EXPECT_EQ(error.code, c.pause) << error.message;
    // A refused pause leaves the state as it was, also when the handler was called and failed.
    EXPECT_EQ(QueryOrFail(name).state, c.start ? TServiceState::Running : TServiceState::Stopped);
    EXPECT_EQ(control_->Continue(name, &error), c.continues) << error.message;
    EXPECT_EQ(QueryOrFail(name).state, c.start ? TServiceState::Running : TServiceState::Stopped);
    if (c.start) {
      ASSERT_TRUE(control_->Stop(name, &error)) << error.message;
      WaitFor(name, TServiceState::Stopped);
    }
  }
}

TEST_F(ServiceControlTest, ListNamesEveryService) {
  CreateHelper("Beta", "ok");
  CreateHelper("alpha", "ok", TServiceStartType::Demand);
  // Byte order puts capitals first, so Beta comes before alpha, and names keep the case they were
  // created with.
  EXPECT_EQ(control_->List(), (std::vector<std::string>{"Beta", "alpha"}));
}

TEST_F(ServiceControlTest, ControlWorksUnderALongSystemRoot) {
  // The two folder names alone take 200 characters, more than a socket address can hold, so the
  // path has to be shortened to work at all.
  fs::path deep = root_ / std::string(100, 'd') / std::string(100, 'e');
  control_ = std::make_unique<TServiceControl>(deep / "services");
  ASSERT_TRUE(control_->Open());
  CreateHelper("svc", "ok");
  ASSERT_TRUE(control_->Start("svc", nullptr));
  ASSERT_EQ(WaitFor("svc", TServiceState::Running).state, TServiceState::Running);
  ASSERT_TRUE(control_->Stop("svc", nullptr));
  // The decisive check: if the socket could not be reached, SIGTERM would still stop the service
  // and the final state would look the same.
  EXPECT_FALSE(control_->LastStopUsedSignal());
  EXPECT_EQ(WaitFor("svc", TServiceState::Stopped).state, TServiceState::Stopped);
}

TEST(ServiceFrame, RefusesToRunOutsideTheManager) {
  ::unsetenv("ARVONA_SERVICE_DIR");
  // Run through the shell so that its error text can be dropped; the exit code still comes back in
  // the status.
  std::string command = std::string(ARV_SERVICE_HELPER) + " /nonexistent ok 2>/dev/null";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST(ServiceManagerFolder, OpenFailsWhenTheFolderCannotBeMade) {
  TTempFolder temp;
  // A folder cannot be made beneath a regular file, whoever asks. Missing write permission would
  // not stop root, so the test would then depend on the user.
  const fs::path file = WriteFileBytes(temp.Path() / "file", "x");
  TServiceControl control(file / "services");
  std::string error;
  EXPECT_FALSE(control.Open(&error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace arv::test
