// The decisions of the installer's wizard pages apart from the progress and configuration pages:
// the start checks, the welcome page's service check, the customer and folder pages' checks, the
// folder picker's check, the maintenance path and the exit question. Boxes go through
// ShowMessageBox; the windows only show what these decide.
//
// Nothing is stopped or deleted before the user has chosen what to do: the welcome page only looks;
// the stopped service is removed and the controller closed when the user goes on to install (the
// folder page) or to remove; a repair keeps the stopped service, which the configuration page starts
// again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "arv/common/service_manager.h"
#include "arv/installer/setup_state.h"
#include "arv/platform/core/key_store.h"
#include "arv/platform/desktop/window_endpoint.h"

namespace arv {

struct TSetupPagesDeps {
  TSetupState* Setup = nullptr;
  TKeyStore* Store = nullptr;
  std::function<std::unique_ptr<TServiceManager>()> OpenServiceManager;
  TWindowMessenger* Messenger = nullptr;  // reaches the controller's endpoint
  // Free bytes for a folder (CheckPathFreeSpace); tests make a disk full.
  std::function<std::int64_t(const std::filesystem::path&)> FreeSpace;
  // Whether we may make and write the folder (its nearest existing folder decides); default: access().
  std::function<bool(const std::filesystem::path&)> MayWrite;
  // Folders a removal never deletes, nor one holding them. Empty: ProtectedFolders(SystemRoot).
  std::filesystem::path SystemRoot;
  std::vector<std::filesystem::path> Protected;
};

enum class TWelcomeNext { Stay, Maintenance, Licence };
enum class TFolderNext { Stay, Progress };
enum class TCloseAnswer {
  Close,      // the page closes; the installer goes on (another page follows)
  EndSetup,   // the page closes and the installer ends
  Stay,
};

class TSetupPages {
 public:
  explicit TSetupPages(TSetupPagesDeps deps);

  TSetupState& Setup() { return *deps_.Setup; }

  // The system checks at start: false (the box shown) when the installer must end.
  static bool StartChecks();

  // "下一步" of the welcome page.
  TWelcomeNext WelcomeNext();
  // "下一步" of the customer page: false (the box shown) when a field is empty; which one.
  enum class TCustomerField { None, UserName, CompName };
  TCustomerField CustomerNext(std::string_view userNameGbk, std::string_view compNameGbk);

  // The folder the folder page proposes: /opt/Arvona for root, ~/Arvona for everybody else.
  static std::string DefaultFolder();
  // "下一步" of the folder page (UTF-8 folder): refuses a folder we may not write, asks before it
  // copies over an installation whose data is still there (Yes: a repair that keeps it), clears the
  // way (service, controller) and writes CopyPath.
  TFolderNext FolderNext(std::string_view folder);
  // The picker's check of its path (UTF-8): true when it is a usable folder; else the box shown.
  bool PickerCheck(std::string_view path);

  // "下一步" of the components page: the work of the choice (repair or remove) is to start.
  bool ComponentsNext(bool repair);

  // A page's "取消", "否(&N)" or close box.
  TCloseAnswer CloseQuery();

  // The tree at this install folder still holds the data of an installation.
  static bool HoldsInstallationData(const std::filesystem::path& copyPath);

 private:
  // Refuses while the service runs; removes a stopped one (when asked) and closes the controller.
  bool ClearTheWay(bool removeService);

  TSetupPagesDeps deps_;
};

}  // namespace arv
