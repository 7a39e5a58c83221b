// The self-update's check against a scripted download connection, a recording window and a fake
// updater endpoint: every way the check ends, what is left on disk, and what the updater gets.
#include "arv/client/update/check_new_version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "arv/client/update/update_files.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/product/client_program.h"
#include "arv/testsupport/box_texts.h"
#include "arv/testsupport/signed_update.h"
#include "arv/testsupport/temp_folder.h"
#include "fakes.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

// Drives the controller directly, without an event loop: Run() builds it, shows it and calls the
// timer's tick, and the whole check with its downloads and the hand-over happens inside that one
// call. What should happen in the middle of a transfer hangs on duringTransfer_, which the fake
// link calls back. The fake Wait only records its times, so the long look for the updater costs no
// real time. Several tests run a table of rows on one fixture, so files, answers and counts have
// to be reset between rows. The folder for the downloads is tested apart from the controller at
// the end.
mode_t ModeOf(const fs::path& file) {
  struct stat st {};
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
  // file that cannot be read by stat gives 0, which matches none of the expected modes.
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The updater's endpoint goes away after `keep` commands.
class TVanishingMessenger : public TFakeWindowMessenger {
 public:
  TEndpointReply Send(std::string_view caption, std::string_view data) override {
    // Compares before counting up: with keep = 2 the sends numbered 0 and 1 go through, and the
    // third finds the endpoint gone but still reaches the base class. The count lasts as long as
    // the object, so a new row needs a new messenger.
    if (sends_++ == keep) SetPresent(caption, false);
    return TFakeWindowMessenger::Send(caption, data);
  }
  // Far above the four commands of a hand-over, so by default the endpoint stays.
  int keep = 1000;

 private:
  int sends_ = 0;
};

class CheckNewVersionTest : public ::testing::Test {
 protected:
  // Also called by the table tests between rows: it puts back the program file and the full
  // script, but does not empty the folder.
  void SetUp() override {
    fs::create_directories(folder_);
    WriteFileBytes(program_, "old client");
    script_ = TFakeUpdateLink::Script();
    // Two replies because the version is asked twice: once to decide on the update, once after the
    // updater's download for the size of the client program. The size is that of the signed file,
    // trailer included.
    script_.versions = {{"2.4", Size(client_)}, {"2.4", Size(client_)}};
    script_.updater = updater_;
    script_.client = client_;
  }
  static std::int64_t Size(const std::string& s) { return static_cast<std::int64_t>(s.size()); }

  TCheckNewVersionDeps Deps() {
    TCheckNewVersionDeps deps;
    deps.Identity = [] {
      TLoginIdentity login;
      login.ServerHost = "oa.example";
      login.ServerPort = 9877;
      login.UserIdText = "ZHANG";
      login.PasswordText = "scrambled";
      return login;
    };
    deps.ClientVersion = "2.3";
    // Runs when the check asks for its connection, so changes to script_ must be made before
    // Run().
    deps.Links = [this](const std::string& host, int port, char kind) -> std::shared_ptr<TUpdateLink> {
      requests_.push_back(host + ":" + std::to_string(port) + "/" + kind);
      link_ = std::make_shared<TFakeUpdateLink>(script_);
      // Looks up duringTransfer_ at the time of the transfer, so a test may set it at any point
      // before; empty means the transfer passes undisturbed.
      link_->DuringTransfer = [this] {
        if (duringTransfer_) duringTransfer_();
      };
      return link_;
    };
    deps.OnLostLink = [this] { ++lostLinks_; };
    deps.LinkFailed = [this] { ++linkFailures_; };
    deps.DownloadFolder = folder_;
    deps.Program = program_;
    deps.Key = key_.PublicKey();
    // Mode and bytes are taken at the moment of the start, which proves that the file was already
    // checked and stripped by then. The window may appear even when the start is reported as
    // failed, so a test can tell that the controller goes by the return value.
    deps.StartUpdater = [this](const fs::path& file) {
      started_.push_back(file);
      startedMode_ = ModeOf(file);
      startedBytes_ = ReadFileBytes(file);
      if (updaterShowsUp_) messenger_->SetPresent(GbkText(UpdaterTitle), true);
      return startWorks_;
    };
    // A plain pointer: a replaced messenger_ counts only for a controller built afterwards.
    deps.Messenger = messenger_.get();
    deps.Wait = [this](std::chrono::milliseconds time) {
      waits_.push_back(time);
      // Counts from 1, since the wait has just been recorded; 0 switches it off. The endpoint
      // appears during that wait, so the look that follows finds it.
      if (appearAtWait_ > 0 && static_cast<int>(waits_.size()) == appearAtWait_)
        messenger_->SetPresent(GbkText(UpdaterTitle), true);
    };
    deps.DispatchPending = [this] { ++dispatches_; };
    deps.CloseMainWindow = [this] { ++mainCloses_; };
    return deps;
  }

  // A fresh start for the next row of a table: empty folder, answers and counts, the full script.
  void NextRow() {
    boxes_.Clear();
    linkFailures_ = 0;
    std::error_code ec;
    fs::remove_all(folder_, ec);
    SetUp();
  }

  TCheckOutcome Run() {
    // Kept in a member, not a local, so that duringTransfer_ can call the controller while its
    // timer tick is still on the stack.
    controller_ = std::make_unique<TCheckNewVersionController>(Deps(), view_);
    controller_->FormShow();
    controller_->TimerStartTimer();
    return controller_->Outcome();
  }
  std::vector<std::string> Boxes() const { return BoxTexts(boxes_); }
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const auto& call : messenger_->Calls())
      if (call.kind == TFakeWindowMessenger::Call::Send) sent.push_back(call.data);
    return sent;
  }
  fs::path UpdaterFile() const { return folder_ / DownloadedUpdaterName; }
  fs::path ClientFile() const { return folder_ / DownloadedClientName; }
  void ExpectNothingStarted() {
    EXPECT_TRUE(started_.empty());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(mainCloses_, 0);
    EXPECT_EQ(ReadFileBytes(program_), "old client");
  }

  TTempFolder dir_;
  // Members are initialised in the order of their declaration, so dir_ has to stay above the paths
  // built from it.
  fs::path folder_ = dir_.Path() / "private";
  fs::path program_ = dir_.Path() / "Kelvaro OA" / "Tallyhive";
  TTestSigningKey key_;
  const std::string updaterProgram_ = "updater program";
  const std::string clientProgram_ = "client program 2.4";
  // Needs key_ and updaterProgram_ declared above it. Keeping the bare program beside its signed
  // form lets the tests tell a removed trailer from a kept one.
  std::string updater_ = SignedBytes(key_.File(), TUpdateRole::Updater, updaterProgram_);
  std::string client_ = SignedBytes(key_.File(), TUpdateRole::Client, clientProgram_);
  TFakeUpdateLink::Script script_;
  std::shared_ptr<TFakeUpdateLink> link_;
  std::function<void()> duringTransfer_;
  std::vector<std::string> requests_;
  std::unique_ptr<TVanishingMessenger> messenger_ = std::make_unique<TVanishingMessenger>();
  TFakeCheckView view_;
  TFakeMessageBox boxes_;
  std::unique_ptr<TCheckNewVersionController> controller_;
  int lostLinks_ = 0;
  int linkFailures_ = 0;
  std::vector<fs::path> started_;
  mode_t startedMode_ = 0;
  std::string startedBytes_;
  bool startWorks_ = true;
  bool updaterShowsUp_ = true;
  int appearAtWait_ = 0;
  std::vector<std::chrono::milliseconds> waits_;
  int dispatches_ = 0;
  int mainCloses_ = 0;
};

TEST_F(CheckNewVersionTest, ShowingTheWindow) {
  TCheckNewVersionController controller(Deps(), view_);
  controller.FormShow();
  EXPECT_EQ(view_.statuses, std::vector<std::string>{std::string(updatetext::Checking)});
  EXPECT_FALSE(view_.stopEnabled);
  EXPECT_FALSE(view_.progressTimer);
  EXPECT_TRUE(view_.checkTimer);
  EXPECT_TRUE(requests_.empty()) << "the check waits for its timer";
}

TEST_F(CheckNewVersionTest, NewerVersionIsDownloadedCheckedAndHandedToTheUpdater) {
  boxes_.SetNextAnswer(IDYES);
  EXPECT_EQ(Run(), TCheckOutcome::HandedOver);

  EXPECT_EQ(requests_, std::vector<std::string>{"oa.example:9877/D"}) << "a download connection of its own";
  // The second version query sits between the downloads, and its size is the one the client
  // program is then fetched with.
  EXPECT_EQ(link_->calls, (std::vector<std::string>{"connect", "login", "version 2.3", "updater", "version 2.3",
                                                    "client " + std::to_string(client_.size())}));
  ASSERT_TRUE(link_->onError);
  // Called by hand, as nothing in this script loses the link.
  link_->onError();
  EXPECT_EQ(lostLinks_, 1) << "the main window's lost-link notification is registered";
  EXPECT_EQ(Boxes(), std::vector<std::string>{GbkText(updatetext::Question)});
  EXPECT_EQ(boxes_.Calls()[0].flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(view_.fronts, 1);

  // The updater runs as the checked program alone, from the private folder.
  ASSERT_EQ(started_, std::vector<fs::path>{UpdaterFile()});
  EXPECT_EQ(startedBytes_, updaterProgram_);
  EXPECT_EQ(startedMode_, 0700u);
  // The client program keeps its signature for the updater's own check, and is no program here.
  EXPECT_EQ(ReadFileBytes(ClientFile()), client_);
  EXPECT_EQ(ModeOf(ClientFile()), 0600u);

  const std::string program = *Utf8ToGbk(program_.string());
  // On the wire a command is its letter, its argument in GBK and a closing NUL; "B" has no
  // argument but still its NUL. O and N both carry the client's program path, N in double quotes,
  // and T the downloaded file. The s suffix matters: without it the literal would end at the NUL
  // and the byte would be missing from the expectation.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"O" + program + "\0"s, "N\"" + program + "\"\0"s,
                                              "T" + *Utf8ToGbk(ClientFile().string()) + "\0"s, "B\0"s}));
  for (const auto& call : messenger_->Calls()) EXPECT_EQ(call.caption, GbkText(UpdaterTitle));
  // Guards the two index accesses below. The endpoint is there from the start, yet a second wait
  // is recorded, because each look comes after its wait.
  ASSERT_GE(waits_.size(), 2u);
  EXPECT_EQ(waits_[0], 2000ms) << "the updater gets two seconds first";
  EXPECT_EQ(waits_[1], 100ms);
  EXPECT_EQ(mainCloses_, 1) << "the client ends so that its file can be replaced";

  EXPECT_FALSE(view_.blending) << "visible once the user agreed";
  EXPECT_TRUE(view_.gaugeShown);
  EXPECT_FALSE(view_.stopEnabled) << "nothing to stop once the downloads are done";
  EXPECT_EQ(view_.statuses, (std::vector<std::string>{std::string(updatetext::Checking),
                                                      std::string(updatetext::Downloading),
                                                      std::string(updatetext::Downloading),
                                                      std::string(updatetext::Installing)}));
  EXPECT_FALSE(view_.progressTimer);
  EXPECT_EQ(view_.closes, 1);
  EXPECT_EQ(linkFailures_, 0);
  EXPECT_EQ(ReadFileBytes(program_), "old client") << "the updater replaces it, not the client";
}

// Versions compare byte by byte: "2.10" and "2.3" differ first at the third byte, '1' against '3',
// so the server's 2.10 counts as older and nothing is offered. Without a reply the server's
// version is empty, which is never newer, so that also ends as up to date and not as a failed
// check.
TEST_F(CheckNewVersionTest, EndingsBeforeAnyDownload) {
  struct Row {
    const char* name;
    std::function<void(TFakeUpdateLink::Script&)> script;
    int answer;
    TCheckOutcome outcome;
    std::vector<std::string_view> boxes;
  } rows[] = {
      {"no connection", [](auto& s) { s.connects = false; }, IDYES, TCheckOutcome::CheckFailed,
       {updatetext::CheckFailed}},
      {"login refused", [](auto& s) { s.login = -2; }, IDYES, TCheckOutcome::CheckFailed, {updatetext::CheckFailed}},
      {"equal version", [](auto& s) { s.versions = {{"2.3", 100}}; }, IDYES, TCheckOutcome::UpToDate,
       {updatetext::UpToDate}},
      {"2.10 sorts before 2.3", [](auto& s) { s.versions = {{"2.10", 100}}; }, IDYES, TCheckOutcome::UpToDate,
       {updatetext::UpToDate}},
      {"no size reply", [](auto& s) { s.versions = {}; }, IDYES, TCheckOutcome::UpToDate, {updatetext::UpToDate}},
      {"declined", [](auto&) {}, IDNO, TCheckOutcome::Declined, {updatetext::Question}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    boxes_.Clear();
    // The blending and close checks below need a view that no earlier row has touched.
    view_ = TFakeCheckView();
    SetUp();
    row.script(script_);
    boxes_.SetNextAnswer(row.answer);
    EXPECT_EQ(Run(), row.outcome);
    std::vector<std::string> expected;
    for (auto text : row.boxes) expected.push_back(GbkText(text));
    EXPECT_EQ(Boxes(), expected);
    // The index is good because each row expects exactly one box.
    EXPECT_EQ(boxes_.Calls()[0].caption, GbkText(updatetext::BoxCaption));
    EXPECT_TRUE(view_.blending) << "an invisible window stays invisible";
    EXPECT_TRUE(fs::is_empty(folder_)) << "nothing downloaded";
    for (const auto& call : link_->calls) EXPECT_NE(call, "updater");
    EXPECT_EQ(linkFailures_, 0);
    EXPECT_EQ(view_.closes, 1);
    ExpectNothingStarted();
  }
}

// Separates two kinds of failure: a transfer that did not work also reports the link as failed,
// while a file that arrived but does not pass its signature check does not. updaterKept is true in
// the rows that go wrong after the updater was accepted, since what was accepted stays on disk.
TEST_F(CheckNewVersionTest, FailedAndRefusedDownloads) {
  // Makes a well-formed signature with the right role, so that row fails on the key alone.
  TTestSigningKey otherKey;
  struct Row {
    const char* name;
    std::function<void()> make;
    TCheckOutcome outcome;
    bool linkFailure;
    bool updaterKept;
  } rows[] = {
      {"no updater on the server", [&] { script_.updater.reset(); }, TCheckOutcome::DownloadFailed, true, false},
      {"no client program", [&] { script_.client.reset(); }, TCheckOutcome::DownloadFailed, true, true},
      {"the second version query without a size", [&] { script_.versions.resize(1); },
       TCheckOutcome::DownloadFailed, true, true},
      {"the second version query gives 0", [&] { script_.versions[1].second = 0; }, TCheckOutcome::DownloadFailed,
       true, true},
      {"updater with a flipped byte", [&] { script_.updater = FlipByte(updater_, 1); }, TCheckOutcome::Refused, false,
       false},
      {"updater unsigned", [&] { script_.updater = updaterProgram_; }, TCheckOutcome::Refused, false, false},
      {"client program signed as the updater",
       [&] { script_.updater = SignedBytes(key_.File(), TUpdateRole::Client, updaterProgram_); },
       TCheckOutcome::Refused, false, false},
      {"client with a flipped byte", [&] { script_.client = FlipByte(client_, 4); }, TCheckOutcome::Refused, false,
       true},
      {"client signed by another key",
       [&] { script_.client = SignedBytes(otherKey.File(), TUpdateRole::Client, clientProgram_); },
       TCheckOutcome::Refused, false, true},
      {"client shorter than announced", [&] { script_.client = client_.substr(0, 20); }, TCheckOutcome::Refused,
       false, true},
  };
  // In the short client row, the first 20 bytes hold the 18 bytes of "client program 2.4" and two
  // more, so the program is whole but its signature is not. The transfer itself succeeds, hence
  // Refused and no link failure.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NextRow();
    // Has to follow NextRow(), which restores the full script and would undo the row's change.
    row.make();
    boxes_.SetNextAnswer(IDYES);
    EXPECT_EQ(Run(), row.outcome);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{GbkText(updatetext::Question), GbkText(updatetext::Failed)}));
    EXPECT_EQ(boxes_.Calls()[1].flags, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(linkFailures_, row.linkFailure ? 1 : 0) << "only a failed transfer is a link failure";
    EXPECT_EQ(fs::exists(UpdaterFile()), row.updaterKept);
    if (row.updaterKept) {
      // The bare program, because the trailer is cut off when the updater is accepted, before the
      // client program is fetched.
      EXPECT_EQ(ReadFileBytes(UpdaterFile()), updaterProgram_);
    }
    EXPECT_FALSE(fs::exists(ClientFile())) << "the failed or refused client program is deleted";
    ExpectNothingStarted();
  }
}

// A stop ends the check as Stopped wherever it falls. During the updater's transfer nothing is
// left behind; during the client program's, the updater already accepted stays.
TEST_F(CheckNewVersionTest, StopDuringADownload) {
  struct Row {
    const char* name;
    std::string during;  // the download that is stopped
    bool updaterKept;
  } rows[] = {{"the updater's", "updater", false}, {"the client program's", "client", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NextRow();
    duringTransfer_ = [&] {
      // The callback runs for both transfers. The client's call is recorded with its size behind
      // it, as "client <size>", so the comparison is by prefix.
      if (link_->calls.back().rfind(row.during, 0) != 0) return;
      EXPECT_TRUE(view_.stopEnabled);
      // Set only now, because the answer given before Run() belongs to the update question.
      boxes_.SetNextAnswer(IDYES);
      controller_->StopClick();
    };
    boxes_.SetNextAnswer(IDYES);
    EXPECT_EQ(Run(), TCheckOutcome::Stopped);
    EXPECT_TRUE(controller_->StopFlag());
    EXPECT_EQ(Boxes(), (std::vector<std::string>{GbkText(updatetext::Question), GbkText(updatetext::StopQuestion)}))
        << "no failure box after a stop";
    EXPECT_EQ(boxes_.Calls()[1].flags, static_cast<unsigned>(MB_YESNO)) << "no icon";
    EXPECT_EQ(linkFailures_, 0) << "and no link failure";
    EXPECT_EQ(fs::exists(UpdaterFile()), row.updaterKept);
    EXPECT_FALSE(fs::exists(ClientFile()));
    ExpectNothingStarted();
  }
}

// The stop question comes up in both transfers and is declined both times; neither the flag nor
// the link may be touched by that.
TEST_F(CheckNewVersionTest, StopDeclinedGoesOn) {
  duringTransfer_ = [&] {
    boxes_.SetNextAnswer(IDNO);
    controller_->StopClick();
  };
  boxes_.SetNextAnswer(IDYES);
  EXPECT_EQ(Run(), TCheckOutcome::HandedOver);
  EXPECT_FALSE(controller_->StopFlag());
}

// Ends the transfer as a stop does, but without the stop flag, so the check takes it for a failed
// download and shows the failure box. It strikes in the first transfer, so there is no updater
// file either.
TEST_F(CheckNewVersionTest, LinkLostDuringADownloadEndsItAsAFailure) {
  duringTransfer_ = [&] { controller_->AbortConnection(); };
  boxes_.SetNextAnswer(IDYES);
  EXPECT_EQ(Run(), TCheckOutcome::DownloadFailed);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{GbkText(updatetext::Question), GbkText(updatetext::Failed)}));
  EXPECT_FALSE(fs::exists(UpdaterFile()));
  ExpectNothingStarted();
}

// The third row sends three times: with keep = 2 two commands get through, the third is recorded
// but finds no window, and the fourth is not tried.
TEST_F(CheckNewVersionTest, TheUpdaterNotComing) {
  struct Row {
    const char* name;
    std::function<void()> make;
    std::size_t sends;
  } rows[] = {
      {"it does not start", [&] { startWorks_ = false; }, 0},
      {"its window never shows", [&] { updaterShowsUp_ = false; }, 0},
      {"its window goes between the commands", [&] { messenger_->keep = 2; }, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    boxes_.Clear();
    started_.clear();
    waits_.clear();
    mainCloses_ = 0;
    // The first row marks the window as present although the start fails; with the same messenger
    // the second row would find an updater that never showed up.
    messenger_ = std::make_unique<TVanishingMessenger>();
    startWorks_ = true;
    updaterShowsUp_ = true;
    SetUp();
    row.make();
    boxes_.SetNextAnswer(IDYES);
    EXPECT_EQ(Run(), TCheckOutcome::UpdaterFailed);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{GbkText(updatetext::Question), GbkText(updatetext::Failed)}));
    EXPECT_EQ(Sent().size(), row.sends);
    EXPECT_EQ(mainCloses_, 0) << "the client goes on";
    EXPECT_TRUE(fs::exists(UpdaterFile())) << "both downloads stay";
    EXPECT_TRUE(fs::exists(ClientFile()));
    EXPECT_EQ(ReadFileBytes(program_), "old client");
  }
  // Never shown: 2 s, then 301 looks of 100 ms, each after the pending messages.
  SetUp();
  updaterShowsUp_ = false;
  waits_.clear();
  dispatches_ = 0;
  boxes_.SetNextAnswer(IDYES);
  Run();
  // One pause of 2000 ms and 301 of 100 ms, 32.1 seconds in all before the controller gives up.
  EXPECT_EQ(waits_.size(), 302u);
  EXPECT_EQ(dispatches_, 301);
}

TEST_F(CheckNewVersionTest, UpdaterShowingLateIsFound) {
  updaterShowsUp_ = false;
  // The first wait is the two-second pause, so the window appears during the 149th short one, 16.9
  // seconds after the start, and no further wait follows.
  appearAtWait_ = 150;
  boxes_.SetNextAnswer(IDYES);
  EXPECT_EQ(Run(), TCheckOutcome::HandedOver);
  EXPECT_EQ(waits_.size(), 150u);
  EXPECT_EQ(Sent().size(), 4u);
}

// The missing folder shows only after the user has agreed: the question still comes, then the
// failure, and no transfer is asked for. Run() is not used because it would build its own deps
// with the folder set.
TEST_F(CheckNewVersionTest, NoPrivateFolderDownloadsNothing) {
  boxes_.SetNextAnswer(IDYES);
  TCheckNewVersionDeps deps = Deps();
  deps.DownloadFolder.clear();
  TCheckNewVersionController controller(std::move(deps), view_);
  controller.FormShow();
  controller.TimerStartTimer();
  EXPECT_EQ(controller.Outcome(), TCheckOutcome::DownloadFailed);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{GbkText(updatetext::Question), GbkText(updatetext::Failed)}));
  for (const auto& call : link_->calls) EXPECT_NE(call, "updater");
}

// The gauge measures against the sum of both files, and the second transfer starts from the size
// of the first. With an updater of 100 bytes and a client of 300, half the updater gives 50 * 100
// / 400 = 12, and half the client (100 + 150) * 100 / 400 = 62, both rounded down.
TEST_F(CheckNewVersionTest, GaugeRunsOnceOverBothDownloads) {
  const std::int64_t total = Size(client_) + Size(updater_);
  std::vector<int> expected;
  duringTransfer_ = [&] {
    controller_->TimerProTimer();
    const bool updater = link_->calls.back() == "updater";
    const std::int64_t moved = updater ? Size(updater_) / 2 : Size(updater_) + Size(client_) / 2;
    expected.push_back(static_cast<int>(moved * 100 / total));
    // A meter never goes past the end.
    link_->progress += 10 * total;
    controller_->TimerProTimer();
    expected.push_back(100);
    // Takes back the excess, so that the transfer ends with its true count.
    link_->progress -= 10 * total;
  };
  boxes_.SetNextAnswer(IDYES);
  EXPECT_EQ(Run(), TCheckOutcome::HandedOver);
  EXPECT_EQ(view_.gauge, expected);
  // Two ticks in each of two transfers; the comparison below needs index 2 to exist.
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_LT(expected[0], expected[2]) << "the client's part comes behind the updater's";

  // Before any size is known the gauge stays as it is.
  TFakeCheckView fresh;
  TCheckNewVersionController idle(Deps(), fresh);
  // Both sizes are still 0, so there is no total to divide by and the tick must leave the view
  // alone.
  idle.TimerProTimer();
  EXPECT_TRUE(fresh.gauge.empty());
}

TEST(UpdateFilesTest, PrivateDownloadFolder) {
  TTempFolder dir;
  const TSystemRoot root(dir.Path() / "root");
  std::string error;
  const auto folder = UpdateDownloadFolder(root, &error);
  ASSERT_TRUE(folder) << error;
  EXPECT_EQ(*folder, root.RuntimeFolder() / "update");
  EXPECT_EQ(ModeOf(*folder), 0700u);
  EXPECT_EQ(ModeOf(root.RuntimeFolder()), 0700u) << "inside the user's private runtime folder";
  EXPECT_EQ(UpdateDownloadFolder(root), folder) << "found again";

  fs::remove(*folder);
  // The link points to a real folder, so a test that followed it would accept it; the name itself
  // has to be a folder. The old folder is removed first because a link cannot be made over an
  // existing name.
  fs::create_directory_symlink(dir.Path(), *folder);
  EXPECT_FALSE(UpdateDownloadFolder(root, &error)) << "a link is no folder of ours";
  fs::remove(*folder);
  WriteFileBytes(*folder, "x");
  EXPECT_FALSE(UpdateDownloadFolder(root, &error));
}

}  // namespace
}  // namespace arv::test
