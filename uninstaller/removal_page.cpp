/*
 * Carries out the removal and keeps the progress view up to date. FormActivate hands the tree to a
 * TExitCopy, whose callbacks count bytes and report the end; changes to the view go through Post
 * to the window thread. The welcome page has to have set Tree, FolderTotal and SetupMode in the
 * shared state before that.
 */
#include "arv/uninstaller/removal_page.h"

#include <algorithm>
#include <climits>

#include "arv/common/desktop_helpers.h"
#include "arv/common/registry_helpers.h"
#include "arv/installer/installer_texts.h"
#include "arv/installer/progress_page.h"
#include "arv/product/product_key.h"

namespace arv::uninst {

namespace fs = std::filesystem;

TRemovalPage::TRemovalPage(TUninstallState& state, const TUninstallDeps& deps, TRemovalPageHooks hooks)
    : state_(state), deps_(deps), hooks_(std::move(hooks)), alive_(std::make_shared<bool>(true)) {}

TRemovalPage::~TRemovalPage() {
  *alive_ = false;
  delete_.reset();
}

int TRemovalPage::GaugeMaxFor(std::uint64_t bytes) {
  const std::uint64_t units = bytes / GaugeUnitBytes;
  // Clamped before the cast: 9,999 bytes give 0 units and become 1, and a huge tree stops at
  // INT_MAX.
  return static_cast<int>(std::clamp<std::uint64_t>(units, 1, INT_MAX));
}

void TRemovalPage::Post(std::function<void()> fn) {
  // The thread's last events may come after the page is gone: dropped then.
  auto guarded = [alive = alive_, fn = std::move(fn)] {
    if (*alive) fn();
  };
  if (deps_.Post) deps_.Post(std::move(guarded));
  else guarded();
}

void TRemovalPage::Show() {
  if (hooks_.ShowView) hooks_.ShowView(view_);
}

void TRemovalPage::FormShow() {
  state_.PromptOnClose = false;
  done_ = false;
  view_.cancelEnabled = false;
  Show();
}

void TRemovalPage::FormActivate() {
  if (activated_) return;
  activated_ = true;
  const TKeyStore& store = *deps_.Store;
  state_.ProjectName = ReadProductValue(store, ProductValue::ProjectName);
  // Kept in a member because it is used after RemoveInstallationEntries has run.
  runServicesName_ = ReadProductValue(store, ProductValue::RunSerivesName);
  view_.gaugeMax = GaugeMaxFor(state_.FolderTotal);
  view_.gauge = 1;
  view_.status = insttexts::Deleting;
  Show();
  RemoveProgramShortcuts(state_.ProjectName);
  const TInstalledTree tree(state_.Tree);
  // The stop callback holds copies of tree and programs, since it may run after this method has
  // returned.
  delete_ = std::make_unique<TExitCopy>(
      tree.Root(), state_.SetupMode, [this](const fs::path&, std::uint64_t size) { CountUp(size); },
      [this] { Post([this] { OnRemoveDone(); }); },
      [tree, programs = deps_.WebStack] { StopTreeWebStack(tree, programs); });
}

void TRemovalPage::CountUp(std::uint64_t size) {
  const std::uint64_t before = counter_.fetch_add(size);
  const std::uint64_t to = (before + size) / GaugeUnitBytes;
  // Posts only when a unit boundary is crossed: from 9,000 bytes a file of 2,500 leads to 11,500
  // and posts 1, while from 12,000 a file of 3,000 stays in unit 1.
  if (to == before / GaugeUnitBytes) return;
  Post([this, to] {
    view_.gauge = static_cast<int>(std::min<std::uint64_t>(to, static_cast<std::uint64_t>(view_.gaugeMax)));
    Show();
  });
}

void TRemovalPage::OnRemoveDone() {
  if (delete_) delete_->Wait();
  TRemovalEntries entries = RemovalEntries(deps_, state_.ProjectName);
  entries.menuGroup = false;  // went before the files
  RemoveInstallationEntries(*deps_.Store, entries);
  DeleteRunServicesValue(*deps_.Store, runServicesName_);
  // Set before ClosePage, because CloseQuery refuses until then.
  done_ = true;
  view_.cancelEnabled = true;
  Show();
  if (hooks_.ShowFinishPage) hooks_.ShowFinishPage();
  if (hooks_.ClosePage) hooks_.ClosePage();
}

void TRemovalPage::WaitForRemoval() {
  if (delete_) delete_->Wait();
}

}  // namespace arv::uninst
