// The progress page's logic with its thread events queued as the window would get them: the gauge,
// a copy that ends while the close question is open (taken up once, after the answer), the
// rollback after Yes, and a removal whose page is closed early.
#include "arv/installer/progress_page.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "arv/installer/controller_start.h"
#include "arv/installer/installer_texts.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/key_store.h"
#include "arv/platform/core/message_box.h"
#include "arv/product/product_key.h"
#include "arv/testsupport/eventually.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The gauge is the byte count divided by 10,000, rounded down and capped at 4000. So 9,999 bytes
// give 0, 12,345,678 give 1234, and 5,000,000,000 would give 500,000 but stay at 4000.
TEST(ProgressGaugeTest, OneUnitPerTenThousandBytesUpToTheFullGauge) {
  const std::pair<std::uint64_t, int> rows[] = {
      {0, 0}, {9'999, 0}, {10'000, 1}, {12'345'678, 1234}, {40'000'000, 4000}, {40'009'999, 4000},
      {5'000'000'000ull, 4000},  // beyond 32 bits
  };
  for (const auto& [bytes, gauge] : rows) EXPECT_EQ(TProgressPage::GaugeFor(bytes), gauge) << bytes;
}

// Answers the close question after running what the test gives it.
class TScriptedBox : public TMessageBoxPresenter {
 public:
  // Puts itself in place as the process-wide presenter and gives the earlier one back when
  // destroyed. Such boxes therefore have to go in the reverse order of their making, which locals
  // in a test do by themselves.
  TScriptedBox() : previous_(CurrentMessageBoxPresenter()) { SetMessageBoxPresenter(this); }
  ~TScriptedBox() override { SetMessageBoxPresenter(previous_); }
  // The hook runs before the answer is returned, so to the caller the question is still open while
  // the hook works. The text arrives in GBK and is kept as UTF-8, or as "?" if it cannot be
  // converted.
  int Show(std::string_view text, std::string_view, unsigned) override {
    texts.push_back(GbkToUtf8(text).value_or("?"));
    if (whileOpen) whileOpen();
    return answer;
  }
  std::function<void()> whileOpen;
  int answer = IDNO;
  std::vector<std::string> texts;

 private:
  TMessageBoxPresenter* previous_;
};

class ProgressPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(installer_ / "lumOA" / "oa" / "index.php", "<?php");
    ASSERT_TRUE(TSystemRoot(dir_.Path() / "sysroot").EnsureFolders());
    // The page's dependencies name no target folder and the tests leave setup_.CopyPath unset, so
    // this value decides where the tree goes. Tree() must match it.
    WriteProductValue(store_, ProductValue::CopyPath, (dir_.Path() / "inst").string());
  }

  std::unique_ptr<TProgressPage> MakePage() {
    TProgressPageDeps deps;
    deps.Setup = &setup_;
    deps.Store = &store_;
    deps.InstallerFolder = installer_;
    deps.SystemRoot = dir_.Path() / "sysroot";
    deps.PolkitActions = dir_.Path() / "polkit";
    deps.ProductTitle = "Arvona";
    // Called from the page's threads, hence the lock. Nothing posted here runs until a test calls
    // Drain, which lets a test choose the moment at which an event arrives.
    deps.Post = [this](std::function<void()> fn) {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    };
    deps.ShowConfigPage = [this] { ++configShown_; };
    deps.ShowFinishPage = [this] { ++finishShown_; };
    deps.ClosePage = [this] { ++closed_; };
    deps.EndInstaller = [this] { ++ended_; };
    // Takes the place of the database work and reports success. It also serves as a gate: with
    // prepareReleased_ false the copy is held here, after prepareEntered_ has told the test that
    // it arrived.
    deps.PrepareDatabase = [this](const TInstalledTree&, std::string*) {
      prepareEntered_ = true;
      while (!prepareReleased_) std::this_thread::yield();
      return true;
    };
    return std::make_unique<TProgressPage>(std::move(deps));
  }
  std::size_t Queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // Runs what the threads posted, as the window's event loop would.
  void Drain() {
    // Each function is taken out under the lock but run after it is released, because it may post
    // again and the mutex is not recursive. The loop ends only on an empty queue, so functions
    // posted meanwhile run too.
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }
  fs::path Tree() const { return dir_.Path() / "inst" / "lumOA"; }

  TTempFolder dir_;
  fs::path installer_ = dir_.Path() / "media";
  // unixODBC keeps the first ODBCSYSINI of a process: one folder for the whole run.
  static const fs::path& OdbcFolder() {
    static TTempFolder folder;
    return folder.Path();
  }
  // Sends unixODBC's system configuration and the per-user data folder to temporary folders, so
  // that the machine's own are not used.
  TScopedEnv odbc_{"ODBCSYSINI", OdbcFolder().string()};
  TScopedEnv data_{"XDG_DATA_HOME", (dir_.Path() / "xdg").string()};
  TFileKeyStore store_{dir_.Path() / "sysroot" / "registry"};
  TSetupState setup_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  int configShown_ = 0, finishShown_ = 0, closed_ = 0, ended_ = 0;
  // Atomic because the test and the page's thread both use them without the mutex. The gate starts
  // open, so only a test that closes it holds up the copy.
  std::atomic<bool> prepareEntered_{false}, prepareReleased_{true};
};

TEST_F(ProgressPageTest, ACopyThatEndsWhileTheQuestionIsOpenGoesOnOnceAfterNo) {
  setup_.SetupMode = SetupModeRepair;
  auto page = MakePage();
  page->FormShow();
  page->FormActivate();
  // Its last file is copied: the copy ends whatever the question does.
  ASSERT_TRUE(Eventually([&] { return page->CopiedBytes() > 0; }));
  TScriptedBox box;
  // Runs inside CloseQuery. Draining here delivers the end of the copy before the question has its
  // answer, and the page has to hold that result back until then.
  box.whileOpen = [this] {
    // The copy's end arrives while the user reads the question.
    ASSERT_TRUE(Eventually([this] { return Queued() > 0; }));
    Drain();
    EXPECT_EQ(configShown_, 0) << "nothing goes on while the question is open";
  };
  setup_.PromptOnClose = true;
  EXPECT_FALSE(page->CloseQuery());
  EXPECT_EQ(box.texts, std::vector<std::string>{std::string(insttexts::ExitQuestion)});
  // The config page was shown by CloseQuery itself once the answer was No, without another Drain.
  // The Drain that follows shows that no second event repeats it.
  EXPECT_EQ(configShown_, 1);
  Drain();
  EXPECT_EQ(configShown_, 1) << "taken up once";
  EXPECT_EQ(ReadFileBytes(Tree() / "oa" / "index.php"), "<?php");
  EXPECT_EQ(ReadProductValue(store_, ProductValue::UninstallKeyName), UninstallEntryName);
  // Machine-wide, the menu's editor and uninstaller may run as root through pkexec.
  const std::string policy = ReadFileBytes(dir_.Path() / "polkit" / MenuProgramsPolicyName);
  // The policy is expected exactly when the installation is machine-wide. Otherwise the file must
  // be absent or empty, and both read as an empty string.
  EXPECT_EQ(policy.empty(), !MachineWideInstall());
  if (MachineWideInstall()) {
    // The angle brackets make the path match the whole text of an XML element, so a longer path
    // that merely contains this one does not pass.
    EXPECT_NE(policy.find(">" + (Tree() / "bin" / "Seedfill").string() + "<"), std::string::npos) << policy;
    EXPECT_NE(policy.find(">" + (dir_.Path() / "sysroot" / "windows" / "ArvUninstall").string() + "<"), std::string::npos)
        << policy;
  }
}

TEST_F(ProgressPageTest, YesWhileTheCopyEndsRollsItBackAndShowsTheFinishPage) {
  // Has to be set before the page starts. It keeps the copy from ending until the question is
  // open, so that the end of the copy and the Yes always meet in the same order.
  prepareReleased_ = false;
  auto page = MakePage();
  page->FormShow();
  page->FormActivate();
  ASSERT_TRUE(Eventually([this] { return prepareEntered_.load(); }));
  TScriptedBox box;
  box.answer = IDYES;
  // Opens the gate only now, waits for the copy's end to be posted and delivers it while the
  // question is still unanswered. The Yes then finds a finished copy, which has to be undone.
  box.whileOpen = [this] {
    prepareReleased_ = true;
    ASSERT_TRUE(Eventually([this] { return Queued() > 0; }));
    Drain();
  };
  setup_.PromptOnClose = true;
  EXPECT_FALSE(page->CloseQuery()) << "the page stays to show the rollback";
  EXPECT_FALSE(page->View().cancelEnabled);
  setup_.PromptOnClose = true;
  EXPECT_FALSE(page->CloseQuery()) << "no close while rolling back";
  EXPECT_EQ(box.texts.size(), 1u) << "and no question";
  // The rollback reports through the queue, so the condition must drain it on every try. Waiting
  // on finishShown_ alone would not end, as nothing else runs the posted functions.
  ASSERT_TRUE(Eventually([&] {
    Drain();
    return finishShown_ == 1;
  }));
  EXPECT_EQ(configShown_, 0);
  EXPECT_EQ(closed_, 1);
  // The whole target folder is gone, not just lumOA inside it, since the copy had created both.
  EXPECT_FALSE(fs::exists(dir_.Path() / "inst")) << "nothing of the new tree";
  EXPECT_EQ(ReadProductValue(store_, ProductValue::CopyPath), "") << "the key went";
}

TEST_F(ProgressPageTest, ARemovalClosedEarlyShowsTheFinishPageAtOnceAndStillEnds) {
  WriteFileBytes(Tree() / "oa" / "index.php", "<?php");
  WriteFileBytes(Tree() / "data" / "arvona" / "ASTUFF.MYD", "rows");
  setup_.SetupMode = SetupModeRemove;
  auto page = MakePage();
  page->FormShow();
  page->FormActivate();
  TFakeMessageBox box;
  box.SetNextAnswer(IDYES);
  setup_.PromptOnClose = true;
  // Unlike a copy, a removal lets the page close at once after Yes. It is not undone but goes on
  // behind the finish page.
  EXPECT_TRUE(page->CloseQuery());
  EXPECT_EQ(finishShown_, 1);
  EXPECT_FALSE(ReadProductValue(store_, ProductValue::CopyPath).empty()) << "the removal has not ended yet";
  EXPECT_TRUE(page->Working());
  // Waits for the removal thread only. What that thread posted still has to be run by Drain, which
  // is why the key and Working() are checked after both.
  page->WaitForDeletion();
  Drain();
  EXPECT_FALSE(page->Working());
  EXPECT_EQ(finishShown_, 1) << "the finish page once";
  // The window closes because CloseQuery returned true. A call of ClosePage as well would close it
  // a second time.
  EXPECT_EQ(closed_, 0);
  EXPECT_FALSE(fs::exists(Tree()));
  EXPECT_EQ(ReadProductValue(store_, ProductValue::CopyPath), "") << "the end of the removal still ran";
}

}  // namespace
}  // namespace arv::test
