// What the uninstaller's pages share while it runs, and what they reach outside themselves (tests
// point every part into folders of their own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arv/common/service_manager.h"
#include "arv/installer/removal.h"
#include "arv/installer/setup_state.h"
#include "arv/platform/core/key_store.h"
#include "arv/platform/desktop/window_endpoint.h"
#include "arv/webctl/web_stack.h"

namespace arv::uninst {

struct TUninstallState {
  bool PromptOnClose = true;
  int SetupMode = SetupModeInstall;  // SetupModeKeepData once the user asked to keep the data
  // As the product key holds them (GBK).
  std::string CopyPath, DocRoot, ProjectName;
  std::uint64_t FolderTotal = 0;  // bytes of the tree
  std::filesystem::path Tree;     // the tree that the removal deletes, once checked
};

struct TUninstallDeps {
  TKeyStore* Store = nullptr;
  std::filesystem::path SystemRoot;  // empty: the environment's
  std::function<std::unique_ptr<TServiceManager>()> OpenServiceManager;  // empty: of SystemRoot
  TWindowMessenger* Messenger = nullptr;  // reaches the controller's endpoint; empty: none is asked
  TWebStackPrograms WebStack;             // stopped before the tree's files go
  std::filesystem::path PolkitActions;    // the controller's polkit action; empty: the system's folder
  std::filesystem::path BootUnitFolder;   // empty: systemd's
  TBootUnitSeams BootUnitSeams;
  // The folders no removal may delete; empty: ProtectedFolders of the system root.
  std::vector<std::filesystem::path> Protected;
  // Runs fn on the window thread later. Empty: at once, on the calling thread.
  std::function<void(std::function<void()>)> Post;
};

// The deps with their defaults filled in.
TUninstallDeps WithDefaults(TUninstallDeps deps);

// What a removal takes away besides the tree, for this product title (GBK), as deps name it.
TRemovalEntries RemovalEntries(const TUninstallDeps& deps, const std::string& productTitle);

}  // namespace arv::uninst
