// The updater's window driven as the client drives it: commands over its endpoint, from another
// thread, in every order the client may send them, and the ways the work can end.
#include "arv/updater/main_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>

#include <atomic>
#include <thread>

#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/platform/desktop/single_instance_lock.h"
#include "arv/platform/desktop/window_endpoint.h"
#include "arv/product/client_program.h"
#include "arv/testsupport/box_texts.h"
#include "arv/testsupport/qt_app.h"
#include "arv/testsupport/signed_update.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class UpdaterWindowTest : public ::testing::Test {
 protected:
  // Widgets need an existing QApplication, so it is made before the first test of the suite builds
  // a form.
  static void SetUpTestSuite() { EnsureApplication(); }

  // Also called for each row of the command order table, where the run before has consumed the
  // download and replaced the program.
  void SetUp() override {
    ASSERT_TRUE(root_.EnsureFolders());
    WriteFileBytes(oldProgram_, OldBytes);
    ::chmod(oldProgram_.c_str(), 0755);
    WriteFileBytes(download_, SignedBytes(key_.File(), TUpdateRole::Client, NewBytes));
  }

  // The default interval is long enough for the tests to send their commands before the form ends
  // by itself; a test of that ending passes a shorter one.
  std::unique_ptr<TFormMain> MakeForm(std::chrono::milliseconds startInterval = 4000ms) {
    TFormMainDeps deps;
    deps.Root = root_;
    deps.Key = key_.PublicKey();
    deps.CurrentFolder = dir_.Path();
    deps.Start = [this](const fs::path& program, const std::vector<std::string>& args) {
      started_.push_back(program.string());
      started_.insert(started_.end(), args.begin(), args.end());
    };
    // Keeps the test in which the lock is never freed short. The test that frees it late polls
    // every 100 ms, so it has to let go within this limit.
    deps.LockLimit = 300ms;
    deps.StartInterval = startInterval;
    auto form = std::make_unique<TFormMain>(std::move(deps));
    // The flag belongs to the fixture and not to the form, so a second form in the same test would
    // otherwise count as closed from the start.
    closed_ = false;
    QObject::connect(form.get(), &TFormMain::Closed, [this] { closed_ = true; });
    EXPECT_TRUE(form->OpenEndpoint());
    form->show();
    return form;
  }

  std::string Gbk(const fs::path& path) { return *Utf8ToGbk(path.string()); }
  std::string O() { return EncodeUpdaterCommand('O', Gbk(oldProgram_)); }
  std::string N() { return EncodeUpdaterCommand('N', "\"" + Gbk(oldProgram_) + "\""); }
  std::string T(const fs::path& file) { return EncodeUpdaterCommand('T', Gbk(file)); }
  std::string T() { return T(download_); }
  std::string B() { return EncodeUpdaterCommand('B'); }

  // Sends the messages from another thread, as the client does, while this thread's event loop
  // runs the window; how many were handled.
  int Send(const std::vector<std::string>& messages) {
    // Atomic because this thread polls it while the client thread runs. The plain counter below
    // needs no such care: it is read only after join.
    std::atomic<bool> done{false};
    int delivered = 0;
    std::thread client([&] {
      TSocketWindowMessenger messenger(root_, 5s);
      for (const std::string& m : messages)
        if (messenger.Send(GbkText(UpdaterTitle), m).Delivered()) ++delivered;
      done = true;
    });
    // The form lives in this thread, so its events must run while the client sends; joining at
    // once would leave the messages unhandled.
    ProcessEventsUntil([&] { return done.load(); });
    client.join();
    return delivered;
  }
  bool WaitClosed() { return ProcessEventsUntil([this] { return closed_; }, 15000); }

  const std::string OldBytes = "old client";
  const std::string NewBytes = "new client \x7f";
  TTempFolder dir_;
  // Built from dir_.Path(), so it must stay declared after dir_.
  TSystemRoot root_{dir_.Path() / "root"};
  TTestSigningKey key_;
  fs::path oldProgram_ = dir_.Path() / "bin" / "Tallyhive";
  fs::path download_ = dir_.Path() / "private" / "TallyhiveClient.tmp";
  TFakeMessageBox boxes_;
  std::vector<std::string> started_;
  bool closed_ = false;
};

TEST_F(UpdaterWindowTest, TheWindowAsTheClientFindsIt) {
  auto form = MakeForm();
  EXPECT_EQ(form->windowTitle().toStdString(), "Tallyhive客户端升级");
  EXPECT_EQ(form->size(), QSize(322, 83));
  EXPECT_EQ(form->windowOpacity(), 0.0) << "never seen";
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(form->lb_Mess->isVisibleTo(form.get()));
  EXPECT_TRUE(form->TimerStart->isActive());
  EXPECT_EQ(form->TimerStart->interval(), 4000);
  EXPECT_FALSE(form->TimerWork->isActive());
  EXPECT_TRUE(TSocketWindowMessenger(root_).Exists(GbkText(UpdaterTitle)));
  // The root is all the second form needs here: it shares the first one's, where the caption is
  // already taken, and so fails before any work.
  TFormMainDeps deps;
  deps.Root = root_;
  TFormMain second(std::move(deps));
  EXPECT_FALSE(second.OpenEndpoint()) << "one updater at a time";
}

TEST_F(UpdaterWindowTest, EveryOrderOfTheCommandsApplies) {
  struct Row {
    const char* name;
    // All of these must end in the same result. Rows with B first rely on the second between B and
    // the start of the work, in which the other commands still count. The lone NUL is built with a
    // count, because a std::string made from the literal "\0" would be empty.
    std::vector<std::string> messages;
  } rows[] = {
      {"O N T B", {O(), N(), T(), B()}},
      {"O T N B", {O(), T(), N(), B()}},
      {"N O T B", {N(), O(), T(), B()}},
      {"N T O B", {N(), T(), O(), B()}},
      {"T O N B", {T(), O(), N(), B()}},
      {"T N O B", {T(), N(), O(), B()}},
      {"B first, the others within the second", {B(), O(), N(), T()}},
      {"B first, T before O", {B(), T(), N(), O()}},
      {"a second T replaces the first", {O(), T(dir_.Path() / "wrong.tmp"), N(), T(), B()}},
      {"unknown letters between", {EncodeUpdaterCommand('X', "x"), O(), std::string(1, '\0'), N(), T(), B()}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    boxes_.Clear();
    started_.clear();
    boxes_.SetNextAnswer(IDYES);
    // Destroyed at the end of each round, which frees the caption; with the old form still alive,
    // the next OpenEndpoint would fail.
    auto form = MakeForm();
    // Counts unknown letters and the empty text too: they are delivered like the others and merely
    // change nothing.
    EXPECT_EQ(Send(row.messages), static_cast<int>(row.messages.size()));
    EXPECT_TRUE(form->lb_Mess->isVisibleTo(form.get()));
    EXPECT_FALSE(form->TimerStart->isActive()) << "no longer ends by itself";
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(form->Outcome(), TApplyOutcome::Replaced);
    EXPECT_EQ(ReadFileBytes(oldProgram_), NewBytes);
    EXPECT_FALSE(fs::exists(download_));
    EXPECT_EQ(BoxTexts(boxes_), std::vector<std::string>{GbkText(updatertext::Succeeded)});
    // Just the program, because the command line sent by N() has no arguments.
    EXPECT_EQ(started_, std::vector<std::string>{oldProgram_.string()});
  }
}

TEST_F(UpdaterWindowTest, NoCommandEndsItByItselfAndChangesNothing) {
  // Nothing is sent, so the start timer runs out after 200 ms and closes the window.
  auto form = MakeForm(200ms);
  ASSERT_TRUE(WaitClosed());
  EXPECT_FALSE(form->Outcome()) << "no work";
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_EQ(ReadFileBytes(oldProgram_), OldBytes);
  EXPECT_TRUE(fs::exists(download_));
  // The form object still exists here, so the endpoint was given up on closing and not by the
  // destructor.
  EXPECT_FALSE(TSocketWindowMessenger(root_).Exists(GbkText(UpdaterTitle))) << "the endpoint is gone";
}

TEST_F(UpdaterWindowTest, BeginWithoutTheOthersFails) {
  auto form = MakeForm();
  // Leaves the old program and the download empty, which ends the work as Failed with the copy
  // message, before any question about starting.
  Send({N(), B()});
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(form->Outcome(), TApplyOutcome::Failed);
  EXPECT_EQ(BoxTexts(boxes_), std::vector<std::string>{GbkText(updatertext::CopyFailed)});
  EXPECT_EQ(ReadFileBytes(oldProgram_), OldBytes);
  EXPECT_TRUE(fs::exists(download_));
  EXPECT_TRUE(started_.empty());
}

TEST_F(UpdaterWindowTest, OldClientStillHoldingItsLock) {
  // Held until the test returns, so each attempt the updater makes within its limit finds the lock
  // taken.
  TSingleInstanceLock client;
  ASSERT_EQ(client.Acquire(root_, ClientSingleInstanceName), TSingleInstanceLock::Result::Acquired);
  auto form = MakeForm();
  Send({O(), N(), T(), B()});
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(form->Outcome(), TApplyOutcome::Failed);
  EXPECT_EQ(BoxTexts(boxes_), std::vector<std::string>{GbkText(updatertext::CopyFailed)});
  EXPECT_EQ(ReadFileBytes(oldProgram_), OldBytes);
  EXPECT_TRUE(fs::exists(download_)) << "the download stays for another try";
  EXPECT_TRUE(started_.empty());
}

TEST_F(UpdaterWindowTest, OldClientEndingLateIsWaitedFor) {
  auto client = std::make_shared<TSingleInstanceLock>();
  ASSERT_EQ(client->Acquire(root_, ClientSingleInstanceName), TSingleInstanceLock::Result::Acquired);
  auto form = MakeForm();
  boxes_.SetNextAnswer(IDNO);
  // The client lets go while the updater waits (its work has begun once the window's timer fired).
  QTimer release;
  // Runs inside the updater's own wait, which works only because that wait keeps the event loop
  // going.
  QObject::connect(&release, &QTimer::timeout, [&] {
    // An active work timer means the work has not begun, and an outcome means it is over; in both
    // cases there is no wait to end.
    if (form->TimerWork->isActive() || form->Outcome()) return;
    // Before the first command TimerWork is inactive as well, so the visible message and the
    // stopped start timer are needed to show that commands have come.
    if (form->lb_Mess->isVisibleTo(form.get()) && !form->TimerStart->isActive()) client->Release();
  });
  Send({O(), N(), T(), B()});
  release.start(100);
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(form->Outcome(), TApplyOutcome::Replaced);
  EXPECT_EQ(ReadFileBytes(oldProgram_), NewBytes);
  EXPECT_TRUE(started_.empty()) << "answered No";
}

TEST_F(UpdaterWindowTest, BadSignatureIsRefused) {
  // Overwrites the signed file from SetUp with one changed byte, while all four commands stay
  // correct, so the signature is the only cause of the refusal.
  WriteFileBytes(download_, FlipByte(ReadFileBytes(download_), 2));
  auto form = MakeForm();
  Send({O(), N(), T(), B()});
  ASSERT_TRUE(WaitClosed());
  EXPECT_EQ(form->Outcome(), TApplyOutcome::Refused);
  EXPECT_EQ(BoxTexts(boxes_), std::vector<std::string>{GbkText(updatertext::Refused)});
  EXPECT_EQ(ReadFileBytes(oldProgram_), OldBytes);
  // Unlike after a failure, the download does not stay for another try.
  EXPECT_FALSE(fs::exists(download_));
  EXPECT_TRUE(started_.empty());
}

}  // namespace
}  // namespace arv::test
