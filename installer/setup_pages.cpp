/*
 * Makes the decisions behind the setup wizard's pages: each Next method checks the input, tells
 * the user in a message box what is wrong and returns where to go. The pages share the Setup
 * state, which carries mode, folder and customer names onward, and the key store, whose CopyPath
 * value separates a first installation from maintenance. FolderNext writes that value; WelcomeNext
 * and ComponentsNext read it back. Services, free space and write rights are reached through
 * replaceable functions in deps_.
 */
#include "arv/installer/setup_pages.h"

#include <unistd.h>

#include "arv/common/desktop_helpers.h"
#include "arv/common/file_helpers.h"
#include "arv/common/system_checks.h"
#include "arv/common/text_helpers.h"
#include "arv/installer/installer_texts.h"
#include "arv/installer/removal.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/product/controller_program.h"
#include "arv/product/installed_tree.h"
#include "arv/product/product_key.h"
#include "arv/product/server_service.h"

namespace arv {

namespace fs = std::filesystem;
using namespace insttexts;

namespace {

// The folder pickers refuse a folder with less free space than the tree needs.
constexpr std::int64_t kNeededBytes = 50'000'000;

int Box(std::string_view text, std::string_view caption, unsigned flags) {
  return ShowMessageBox(GbkText(text), GbkText(caption), flags);
}

// Climbs to the nearest existing entry, because the folder itself may still have to be made. A
// dangling link ends the climb, since symlink_status sees it, and is then refused as no directory.
bool MayWriteHere(const fs::path& folder) {
  fs::path at = folder.lexically_normal();
  std::error_code ec;
  // Each folder on the way that exists must let us in and, where we make or change something, write.
  while (!fs::exists(fs::symlink_status(at, ec)) && at.has_relative_path()) at = at.parent_path();
  if (!fs::is_directory(fs::status(at, ec))) return false;
  if (::access(at.c_str(), W_OK | X_OK) != 0) return false;
  // A tree already there can have other rights than the folder around it, so it is checked
  // separately.
  const fs::path tree = folder / InstalledTreeName;
  if (fs::is_directory(tree, ec) && ::access(tree.c_str(), W_OK | X_OK) != 0) return false;
  return true;
}

}  // namespace

// Only these three functions get defaults. Setup and Store are used without a null check, so the
// caller must supply them and keep them alive.
TSetupPages::TSetupPages(TSetupPagesDeps deps) : deps_(std::move(deps)) {
  if (!deps_.OpenServiceManager) deps_.OpenServiceManager = [] { return std::make_unique<TServiceManager>(); };
  if (!deps_.FreeSpace) deps_.FreeSpace = [](const fs::path& path) { return CheckPathFreeSpace(path); };
  if (!deps_.MayWrite) deps_.MayWrite = MayWriteHere;
}

bool TSetupPages::StartChecks() {
  if (GetOSFamily() == "WINNT") return true;
  Box(OnlyOnNt, ErrorCaption, MB_OK);
  return false;
}

bool TSetupPages::ClearTheWay(bool removeService) {
  std::unique_ptr<TServiceManager> manager = deps_.OpenServiceManager();
  // The qualifier is needed: the member of the same name hides the free function.
  return arv::ClearTheWay(*manager, deps_.Messenger, removeService);
}

TWelcomeNext TSetupPages::WelcomeNext() {
  {
    // The inner block closes the manager before the key is read. A stopped service is left in
    // place here.
    std::unique_ptr<TServiceManager> manager = deps_.OpenServiceManager();
    if (manager->IsServiceRunning(std::string(ServerServiceName))) {
      Box(ServiceRunning, ExitCaption, MB_OK | MB_ICONINFORMATION);
      return TWelcomeNext::Stay;
    }
  }
  return ReadProductValue(*deps_.Store, ProductValue::CopyPath).empty() ? TWelcomeNext::Licence
                                                                         : TWelcomeNext::Maintenance;
}

TSetupPages::TCustomerField TSetupPages::CustomerNext(std::string_view userNameGbk, std::string_view compNameGbk) {
  const std::string user = TrimText(userNameGbk);
  const std::string comp = TrimText(compNameGbk);
  // Both names are trimmed, so blanks alone count as empty. With both empty the user name is
  // reported first, and nothing is stored until both pass.
  if (user.empty()) {
    Box(UserNameEmpty, ErrorCaption, MB_OK | MB_ICONERROR);
    return TCustomerField::UserName;
  }
  if (comp.empty()) {
    Box(CompNameEmpty, ErrorCaption, MB_OK | MB_ICONERROR);
    return TCustomerField::CompName;
  }
  deps_.Setup->UserName = user;
  deps_.Setup->CompName = comp;
  return TCustomerField::None;
}

std::string TSetupPages::DefaultFolder() {
  if (::geteuid() == 0) return "/opt/Arvona";
  const TDesktopUser self = DesktopUser();
  return (self.home / "Arvona").string();
}

// The system ini alone is enough; otherwise one regular file at any depth in the data folders
// decides. Empty folders do not count.
bool TSetupPages::HoldsInstallationData(const fs::path& copyPath) {
  const TInstalledTree tree(FormRootPath(copyPath.string(), InstalledTreeName));
  std::error_code ec;
  if (fs::exists(tree.SystemIni(), ec)) return true;
  for (const fs::path& folder : {tree.DataDir(), tree.BackupDataDir(), tree.OaDir() / "datafile"}) {
    // A missing folder sets ec, which ends this loop only; the next folder's iterator starts with
    // its own result.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec)) return true;
  }
  return false;
}

TFolderNext TSetupPages::FolderNext(std::string_view folderText) {
  const std::string folder = NormaliseInstallFolder(folderText);
  if (!PickerCheck(folder)) return TFolderNext::Stay;
  if (!deps_.MayWrite(folder)) {
    Box(NoWriteRights, ErrorCaption, MB_OK | MB_ICONERROR);
    return TFolderNext::Stay;
  }
  // Set afresh on each press, so a repair mode left from an earlier folder does not carry over to
  // this one.
  deps_.Setup->SetupMode = SetupModeInstall;
  if (HoldsInstallationData(folder)) {
    if (Box(ExistingData, PromptCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return TFolderNext::Stay;
    deps_.Setup->SetupMode = SetupModeRepair;
  }
  // Comes after the questions, because it removes a stopped service; a user who answers No keeps
  // it.
  if (!ClearTheWay(true)) return TFolderNext::Stay;
  std::string why;
  if (!WriteProductValue(*deps_.Store, ProductValue::CopyPath, folder, &why)) {
    Box(KeyWriteFailed, ErrorCaption, MB_OK | MB_ICONERROR);
    return TFolderNext::Stay;
  }
  // Set only once the key is written, so a failed write leaves the earlier folder in the state.
  deps_.Setup->CopyPath = folder;
  return TFolderNext::Progress;
}

bool TSetupPages::PickerCheck(std::string_view pathText) {
  const std::string path = TrimText(pathText);
  // An empty path shares the negative result of an unusable one, and FreeSpace is not asked about
  // it.
  const std::int64_t free = path.empty() ? -1 : deps_.FreeSpace(path);
  if (free < 0) {
    Box(PathInvalid, ErrorCaption, MB_OK | MB_ICONERROR);
    return false;
  }
  // Exactly 50,000,000 bytes pass; one byte less is refused.
  if (free < kNeededBytes) {
    Box(DiskFull, ErrorCaption, MB_OK | MB_ICONERROR);
    return false;
  }
  return true;
}

// Repair skips the tree check, since it takes nothing away, and keeps the service entry. Removal
// needs a tree that passes both checks before the service is touched.
bool TSetupPages::ComponentsNext(bool repair) {
  const std::string copyPath = ReadProductValue(*deps_.Store, ProductValue::CopyPath);
  if (!repair) {
    // Before anything is taken away: the folder the key names must be an installed tree of ours.
    const std::vector<fs::path> protectedFolders =
        deps_.Protected.empty() ? ProtectedFolders(deps_.SystemRoot) : deps_.Protected;
    const std::optional<fs::path> tree = RemovableTree(copyPath, InstalledTreeName, protectedFolders);
    if (!tree || !LooksInstalled(TInstalledTree(*tree))) {
      Box(TreeBroken, ErrorCaption, MB_OK | MB_ICONERROR);
      return false;
    }
  }
  if (!ClearTheWay(!repair)) return false;
  deps_.Setup->SetupMode = repair ? SetupModeRepair : SetupModeRemove;
  deps_.Setup->CopyPath = copyPath;
  return true;
}

TCloseAnswer TSetupPages::CloseQuery() {
  // A false PromptOnClose lets one close through without a question and is then used up, so the
  // next close asks again.
  if (!deps_.Setup->PromptOnClose) {
    deps_.Setup->PromptOnClose = true;
    return TCloseAnswer::Close;
  }
  const int answer = Box(ExitQuestion, ExitCaption, MB_YESNO | MB_ICONERROR);
  deps_.Setup->PromptOnClose = true;
  return answer == IDYES ? TCloseAnswer::EndSetup : TCloseAnswer::Stay;
}

}  // namespace arv
