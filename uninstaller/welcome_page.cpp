/*
 * Decides whether the uninstaller may go on and prepares the state that the removal uses. FormShow
 * reads the product's values and checks the tree; FormActivate and NextClick rely on it having
 * returned Wait. If index.php is gone, it offers to remove the remaining entries instead and then
 * ends.
 */
#include "arv/uninstaller/welcome_page.h"

#include "arv/common/folder_copy.h"
#include "arv/common/registry_helpers.h"
#include "arv/common/text_helpers.h"
#include "arv/installer/installer_texts.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/product/installed_tree.h"
#include "arv/product/product_key.h"
#include "arv/uninstaller/uninstaller_texts.h"

namespace arv::uninst {

namespace fs = std::filesystem;

namespace {

int Box(std::string_view text, std::string_view caption, unsigned flags) {
  return ShowMessageBox(GbkText(text), GbkText(caption), flags);
}

}  // namespace

TWelcomePage::TWelcomePage(TUninstallState& state, const TUninstallDeps& deps) : state_(state), deps_(deps) {}

TWelcomeStart TWelcomePage::FormShow() {
  const TKeyStore& store = *deps_.Store;
  state_.CopyPath = ReadProductValue(store, ProductValue::CopyPath);
  state_.DocRoot = ReadProductValue(store, ProductValue::DocRoot);
  state_.ProjectName = ReadProductValue(store, ProductValue::ProjectName);
  // An installation that says it is of version "0" has no data to keep apart from its programs.
  const bool versionZero = ReadProductValue(store, ProductValue::Version) == "0";
  // Version "0" gives a cleared and disabled box; any other value gives a checked box that the
  // user may clear.
  view_.keepDataChecked = !versionZero;
  view_.keepDataEnabled = !versionZero;
  // A name that is not valid GBK is shown as empty text; state_.ProjectName keeps the original
  // bytes.
  const std::string title = GbkToUtf8(state_.ProjectName).value_or(std::string());
  view_.welcome = std::string(insttexts::WelcomeBefore) + title;
  view_.text = std::string(uninsttexts::WelcomeTextBefore) + title + std::string(insttexts::WelcomeTextAfter);

  const auto broken = [] {
    Box(uninsttexts::Broken, uninsttexts::QuitCaption, MB_OK | MB_ICONERROR);
    return TWelcomeStart::End;
  };
  if (state_.CopyPath.empty()) return broken();
  const std::optional<fs::path> tree = RemovableTree(state_.CopyPath, state_.DocRoot, deps_.Protected);
  if (!tree) return broken();
  const TInstalledTree installed(*tree);
  std::error_code ec;
  // With an error code, exists does not throw, and a failed query counts as a missing file.
  if (!fs::exists(installed.IndexPhp(), ec)) {
    OfferEntriesRemoval();
    return TWelcomeStart::End;
  }
  if (!LooksInstalled(installed)) return broken();
  // Tree is set after every check has passed, so a run that ends early leaves it untouched.
  state_.Tree = *tree;
  state_.PromptOnClose = false;
  return TWelcomeStart::Wait;
}

void TWelcomePage::OfferEntriesRemoval() {
  if (Box(uninsttexts::FilesGone, uninsttexts::QuitCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // The service, the controller's start, the registrations and the menu go as after a removal.
  if (!ClearTheWay(*deps_.OpenServiceManager(), deps_.Messenger, true)) return;
  // Read before the entries are removed, so that the name is still at hand for
  // DeleteRunServicesValue whatever that removal takes away.
  const std::string runServices = ReadProductValue(*deps_.Store, ProductValue::RunSerivesName);
  RemoveInstallationEntries(*deps_.Store, RemovalEntries(deps_, state_.ProjectName));
  DeleteRunServicesValue(*deps_.Store, runServices);
}

void TWelcomePage::FormActivate() { state_.FolderTotal = GetFolderSize(state_.Tree); }

bool TWelcomePage::NextClick(bool keepData) {
  if (Box(uninsttexts::Confirm, insttexts::ExitCaption, MB_YESNO | MB_ICONERROR) != IDYES) return false;
  // Runs after the user's yes and before the mode is set, so a failure here leaves SetupMode as it
  // was.
  if (!ClearTheWay(*deps_.OpenServiceManager(), deps_.Messenger, true)) return false;
  // A checked box counts only while it is enabled; otherwise the mode stays unchanged.
  if (keepData && view_.keepDataEnabled) state_.SetupMode = SetupModeKeepData;
  return true;
}

// Closing is allowed until TFormSetup0::NextClick raises the flag for the removal.
bool TWelcomePage::CloseQuery() { return !state_.PromptOnClose; }

}  // namespace arv::uninst
