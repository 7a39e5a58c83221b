/*
 * Drives the progress page as a state machine between the window and one worker at a time.
 * FormActivate starts a copy or a removal; the worker's byte counts and its end come back through
 * Post, and the end handlers choose what follows: configuration, rollback or finish. state_
 * decides what a late event or a close request may still do, and the handlers wait for the worker
 * before they use its results. PromptOnClose is shared with the other pages and tells CloseQuery
 * whether to ask.
 */
#include "arv/installer/progress_page.h"

#include "arv/common/desktop_helpers.h"
#include "arv/common/file_helpers.h"
#include "arv/common/odbc_driver.h"
#include "arv/common/registry_helpers.h"
#include "arv/installer/box_cause.h"
#include "arv/installer/controller_start.h"
#include "arv/installer/installer_texts.h"
#include "arv/installer/layout.h"
#include "arv/installer/removal.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/product/product_key.h"

namespace arv {

namespace fs = std::filesystem;
using namespace insttexts;

namespace {

void ErrorBox(std::string_view text, const std::string& causeUtf8) {
  ShowMessageBox(WithCause(text, CauseText(causeUtf8)), GbkText(ErrorCaption), MB_OK | MB_ICONERROR);
}

}  // namespace

TProgressPage::TProgressPage(TProgressPageDeps deps) : deps_(std::move(deps)), alive_(std::make_shared<bool>(true)) {
  if (deps_.SystemRoot.empty()) deps_.SystemRoot = TSystemRoot::FromEnvironment().Root();
  if (deps_.ProductTitle.empty()) deps_.ProductTitle = GetProductTitle(deps_.InstallerFolder);
  // The tools are captured by value, so the default works without reaching back into deps_ from
  // the copy thread.
  if (!deps_.PrepareDatabase)
    deps_.PrepareDatabase = [tools = deps_.DatabaseTools](const TInstalledTree& tree, std::string* error) {
      return PrepareDatabaseAccount(tree, "arvona", tools, error);
    };
}

TProgressPage::~TProgressPage() {
  *alive_ = false;
  // The workers go while the other members still exist. Left to the implicit order, alive_,
  // declared last, would be destroyed first, although a worker may still copy it in Post.
  copy_.reset();
  delete_.reset();
}

// Counts whole units of 10'000 bytes: 25'000 gives 2, and 40'000'000 or more gives the full 4000.
// The limit is applied before the cast, so a huge count cannot overflow the int.
int TProgressPage::GaugeFor(std::uint64_t bytes) {
  const std::uint64_t units = bytes / GaugeUnitBytes;
  return units > static_cast<std::uint64_t>(GaugeMax) ? GaugeMax : static_cast<int>(units);
}

TInstalledTree TProgressPage::Tree() const {
  return TInstalledTree(FormRootPath(deps_.Setup->CopyPath, InstalledTreeName));
}

void TProgressPage::Show(std::string_view status, bool cancelEnabled) {
  view_.status = status;
  view_.cancelEnabled = cancelEnabled;
  if (deps_.ShowView) deps_.ShowView(view_);
}

// The flag is looked at when the event runs, not when it is queued, and the shared pointer in the
// closure keeps it readable after the page is destroyed.
void TProgressPage::Post(std::function<void()> fn) {
  // A thread's last events may come after the page is gone: dropped then.
  auto guarded = [alive = alive_, fn = std::move(fn)] {
    if (*alive) fn();
  };
  if (deps_.Post) deps_.Post(std::move(guarded));
  else guarded();
}

void TProgressPage::FormShow() { deps_.Setup->PromptOnClose = false; }

void TProgressPage::WriteStartValues() {
  TKeyStore& store = *deps_.Store;
  const TSetupState& s = *deps_.Setup;
  WriteProductValue(store, ProductValue::ProjectName, deps_.ProductTitle);
  if (!s.UserName.empty()) WriteProductValue(store, ProductValue::UserName, s.UserName);
  if (!s.CompName.empty()) WriteProductValue(store, ProductValue::CompName, s.CompName);
  // A path in the product key wins over the one in Setup; an empty one leaves Setup's. This must
  // be settled before StartCopy, which takes its destination from Tree().
  const std::string copyPath = ReadProductValue(store, ProductValue::CopyPath);
  if (!copyPath.empty()) deps_.Setup->CopyPath = copyPath;
  WriteProductValue(store, ProductValue::DocRoot, InstalledTreeName);
  WriteProductValue(store, ProductValue::ApacheMySQL, WebStackToolName);
  WriteProductValue(store, ProductValue::DocSize, ExpectedTreeSize);
  WriteProductValue(store, ProductValue::Version, InstallerVersion);
}

void TProgressPage::FormActivate() {
  // Activation can come again, for instance when a box closes; a second one must not start a
  // second worker.
  if (activated_) return;
  activated_ = true;
  view_.gauge = 0;
  if (deps_.Setup->SetupMode == SetupModeRemove) {
    deps_.Setup->CopyPath = ReadProductValue(*deps_.Store, ProductValue::CopyPath);
    StartRemoval();
  } else {
    WriteStartValues();
    StartCopy();
  }
  working_ = true;
}

// Runs on the worker thread and posts only when the gauge moves: going from 9'000 to 11'000 bytes
// posts 1, going on to 13'000 posts nothing. A removal uses the same counter for deleted bytes.
void TProgressPage::CountUp(std::uint64_t size) {
  const std::uint64_t before = counter_.fetch_add(size);
  const int from = GaugeFor(before);
  const int to = GaugeFor(before + size);
  if (to > from)
    Post([this, to] {
      // The larger value stays, so an event that arrives late cannot pull the gauge back from a
      // higher position.
      view_.gauge = std::max(view_.gauge, to);
      if (deps_.ShowView) deps_.ShowView(view_);
    });
}

void TProgressPage::StartCopy() {
  Show(Copying, true);
  state_ = TState::Copying;
  const bool repair = deps_.Setup->SetupMode == SetupModeRepair;
  TCopyJob job;
  job.Source = deps_.InstallerFolder / InstalledTreeName;
  job.Dest = Tree().Root();
  job.WindowsFolder = GetWindowsFolder(TSystemRoot(deps_.SystemRoot));
  // A repair skips the installed data and leaves the database account alone. A fresh installation
  // gets its account on the copy thread; tree is taken by value here so that this thread need not
  // read Setup.
  if (repair) {
    job.Keep = IsInstalledData;
  } else {
    job.AfterCopy = [this, tree = Tree()](std::string* error) { return deps_.PrepareDatabase(tree, error); };
  }
  copy_ = std::make_unique<TCopyFiles>(
      std::move(job),
      [this](const fs::path& file, std::uint64_t size) {
        CountUp(size);
        if (deps_.CopyObserver) deps_.CopyObserver(file, size);
      },
      [this] { Post([this] { CopyEnded(); }); });
}

// An end that comes during the close question is only noted, and CloseQuery calls this again after
// a No. In the other states the event is dropped, as the rollback or the stopped repair has
// already taken over.
void TProgressPage::CopyEnded() {
  if (state_ == TState::Asking) {
    copyEndedWhileAsking_ = true;
    return;
  }
  if (state_ != TState::Copying) return;
  copy_->Wait();
  if (copy_->Stopped()) return;
  if (copy_->Failures() > 0) return OnCopyFailed();
  OnCopyDone();
}

// A failed repair ends the installer without a rollback, since deleting would hit an installation
// that was there before. A failed installation is rolled back.
void TProgressPage::OnCopyFailed() {
  const std::string cause = copy_->FirstFailure();
  if (deps_.Setup->SetupMode == SetupModeRepair) {
    state_ = TState::Done;
    working_ = false;
    ErrorBox(RepairFailed, cause);
    if (deps_.EndInstaller) deps_.EndInstaller();
    return;
  }
  ErrorBox(CopyFailed, cause);
  deps_.Setup->PromptOnClose = false;
  StartRollback();
}

void TProgressPage::OnCopyDone() {
  state_ = TState::Configuring;
  TKeyStore& store = *deps_.Store;
  const std::string title = deps_.ProductTitle;
  std::string why;
  // Registrations that fail leave the installation working; they are told, not fatal.
  std::vector<std::string> failures;
  // The key gets a name only when its registration succeeded, so it does not name a driver or an
  // uninstall entry that was not made.
  if (RegisterOdbcDriver(MariaDbOdbcDriver(), OdbcDriverName, &why)) WriteProductValue(store, ProductValue::MyODBCName, OdbcDriverName);
  else failures.push_back(why);
  const fs::path uninstaller = GetWindowsFolder(TSystemRoot(deps_.SystemRoot)) / "ArvUninstall";
  if (WriteUninstallEntry(store, UninstallEntryName, title, uninstaller.string(), &why))
    WriteProductValue(store, ProductValue::UninstallKeyName, UninstallEntryName);
  else failures.push_back(why);
  if (!CreateProgramShortcuts(title, deps_.Setup->CopyPath, GetWindowsFolder(TSystemRoot(deps_.SystemRoot)), &why))
    failures.push_back(why);
  const fs::path actions = PolkitActionsFolderOr(deps_.PolkitActions);
  if (!RegisterMenuPrograms(Tree().BinDir() / "Seedfill", uninstaller, &why, actions)) failures.push_back(why);
  view_.gauge = GaugeMax;
  working_ = false;
  Show(CopyDone, true);
  if (!failures.empty()) {
    std::string causes;
    for (const std::string& f : failures) causes += (causes.empty() ? "" : "\r\n") + f;
    ShowMessageBox(WithCause(KeyWriteFailed, CauseText(causes)), GbkText(PromptCaption), MB_OK | MB_ICONWARNING);
  }
  // Comes last because the page is modal: by then the gauge, the state and working_ already tell
  // that the copy is over.
  if (deps_.ShowConfigPage) deps_.ShowConfigPage();
}

// The menu group goes at once, before the files its entries start; OnRemoveDone therefore leaves
// it out. The last function passed stops the tree's web stack.
void TProgressPage::StartRemoval() {
  Show(Deleting, true);
  state_ = TState::Removing;
  const TInstalledTree tree = Tree();
  RemoveProgramShortcuts(deps_.ProductTitle);
  delete_ = std::make_unique<TExitCopy>(
      tree.Root(), SetupModeRemove, [this](const fs::path&, std::uint64_t size) { CountUp(size); },
      [this] { Post([this] { OnRemoveDone(); }); },
      [tree, programs = deps_.WebStack] { StopTreeWebStack(tree, programs); });
}

void TProgressPage::OnRemoveDone() {
  if (delete_) delete_->Wait();
  // CloseQuery sets Done when the user leaves during the deletion. The entries must still be taken
  // away here, but the finish page is not shown a second time.
  const bool closedEarly = state_ == TState::Done;
  state_ = TState::Done;
  working_ = false;
  TRemovalEntries entries;
  entries.productTitle = deps_.ProductTitle;
  entries.menuGroup = false;  // went at the start
  entries.polkitActions = deps_.PolkitActions;
  entries.bootUnitAt.systemRoot = deps_.SystemRoot;
  if (!deps_.BootUnitFolder.empty()) entries.bootUnitAt.unitFolder = deps_.BootUnitFolder;
  entries.bootUnitSeams = deps_.BootUnitSeams;
  RemoveInstallationEntries(*deps_.Store, entries);
  if (closedEarly) return;  // the finish page is there already
  if (deps_.ShowFinishPage) deps_.ShowFinishPage();
  deps_.Setup->PromptOnClose = false;
  if (deps_.ClosePage) deps_.ClosePage();
}

// Reached only for a fresh installation. It deletes what the copy made rather than the whole tree,
// and needs the copy thread ended first so that Made() and the byte count are final.
void TProgressPage::StartRollback() {
  state_ = TState::RollingBack;
  Show(Deleting, false);
  copy_->Wait();
  rollbackCounter_ = static_cast<std::int64_t>(counter_.load());
  delete_ = std::make_unique<TExitCopy>(
      copy_->Made(),
      [this](const fs::path&, std::uint64_t size) {
        // Counts down from the copied bytes: 50'000 copied and 20'000 deleted leave 30'000, gauge
        // 3. The counter is signed, so deleting more than was counted goes below zero and posts
        // nothing instead of wrapping around.
        const std::int64_t left = rollbackCounter_ -= static_cast<std::int64_t>(size);
        if (left >= 0)
          Post([this, left] {
            view_.gauge = GaugeFor(static_cast<std::uint64_t>(left));
            if (deps_.ShowView) deps_.ShowView(view_);
          });
      },
      [this] { Post([this] { OnRollbackDone(); }); });
}

void TProgressPage::OnRollbackDone() {
  if (delete_) delete_->Wait();
  state_ = TState::Done;
  working_ = false;
  // Takes away the whole product key, with the values WriteStartValues put there before the copy.
  DeleteRegKey(*deps_.Store, TKeyRoot::LocalMachine, ProductKeyPath);
  if (deps_.ShowFinishPage) deps_.ShowFinishPage();
  deps_.Setup->PromptOnClose = false;
  if (deps_.ClosePage) deps_.ClosePage();
}

bool TProgressPage::CloseQuery() {
  if (state_ == TState::RollingBack || state_ == TState::Asking) return false;
  // A cleared flag lets one close pass without a question and is set again, so the next close
  // asks.
  if (!deps_.Setup->PromptOnClose) {
    deps_.Setup->PromptOnClose = true;
    return true;
  }
  const bool copying = state_ == TState::Copying;
  const TState before = state_;
  // The copy is paused before the box opens, and Asking makes a second close request fail while
  // the box is up.
  if (copying) {
    copy_->Pause();
    state_ = TState::Asking;
    copyEndedWhileAsking_ = false;
  }
  const int answer =
      ShowMessageBox(GbkText(ExitQuestion), GbkText(ExitCaption), MB_YESNO | MB_ICONERROR);
  deps_.Setup->PromptOnClose = true;
  // Copying must be back before CopyEnded is called again, since it ignores the end in other
  // states.
  if (copying) state_ = TState::Copying;
  if (answer != IDYES) {
    if (copying) {
      copy_->Resume();
      if (copyEndedWhileAsking_) CopyEnded();
    }
    return false;
  }
  // Yes wins even if the copy ended while the box was open: the noted end is not taken up, and a
  // fresh installation is rolled back.
  if (copying) {
    copy_->Stop();
    deps_.Setup->PromptOnClose = false;
    if (deps_.Setup->SetupMode == SetupModeRepair) {
      // A repair is only stopped: what it copied are the installation's own programs again.
      copy_->Wait();
      state_ = TState::Done;
      working_ = false;
      if (deps_.EndInstaller) deps_.EndInstaller();
      return true;
    }
    StartRollback();
    deps_.Setup->PromptOnClose = true;
    // The page stays open to show the rollback; OnRollbackDone closes it.
    return false;
  }
  // Leaving does not stop a removal. The worker goes on deleting behind the finish page, and
  // OnRemoveDone later clears the entries.
  if (before == TState::Removing) {
    state_ = TState::Done;
    if (deps_.ShowFinishPage) deps_.ShowFinishPage();
    deps_.Setup->PromptOnClose = false;
    return true;
  }
  if (deps_.EndInstaller) deps_.EndInstaller();
  return true;
}

bool TProgressPage::DeletionRunning() const { return delete_ && delete_->Running(); }

void TProgressPage::WaitForDeletion() {
  if (delete_) delete_->Wait();
}

}  // namespace arv
