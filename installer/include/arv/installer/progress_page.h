// The logic of the progress page TFormSetup4: on its first activation it writes the installation's
// values into the product key and starts the work of the setup mode on a thread (TCopyFiles for an
// installation or a repair, TExitCopy for a removal), moves the gauge as files go by and, at the
// end, registers what the copy brought and opens the configuration page, or removes the
// installation's entries and shows the finish page. A close during the copy pauses it and asks;
// Yes rolls back what the copy made (a repair is only stopped: its data and programs stay).
//
// Thread events reach the window thread through Post. A copy that ends while the close question
// is open is taken up once, after the answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "arv/installer/copy_files.h"
#include "arv/installer/database_folder.h"
#include "arv/installer/setup_state.h"
#include "arv/platform/core/key_store.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/service/boot_unit.h"
#include "arv/product/installed_tree.h"
#include "arv/webctl/web_stack.h"

namespace arv {

inline constexpr int GaugeMax = 4000;
inline constexpr std::uint64_t GaugeUnitBytes = 10'000;

struct TProgressView {
  int gauge = 0;             // 0..GaugeMax
  std::string_view status;   // UTF-8
  bool cancelEnabled = true;
};

struct TProgressPageDeps {
  TSetupState* Setup = nullptr;
  TKeyStore* Store = nullptr;
  std::filesystem::path InstallerFolder;  // holds the media "lumOA"
  std::filesystem::path SystemRoot;       // empty: the environment's
  std::string ProductTitle;               // GBK; empty: GetProductTitle of the installer folder
  // Runs fn on the window thread later. Empty: at once, on the calling thread.
  std::function<void(std::function<void()>)> Post;
  std::function<void(const TProgressView&)> ShowView;
  std::function<void()> ShowConfigPage;  // modal
  std::function<void()> ShowFinishPage;
  std::function<void()> ClosePage;
  std::function<void()> EndInstaller;
  // The fresh tree's database account, on the copy thread. Empty: PrepareDatabaseAccount.
  std::function<bool(const TInstalledTree&, std::string*)> PrepareDatabase;
  TDatabaseTools DatabaseTools;
  TWebStackPrograms WebStack;  // stopped before a removal
  std::filesystem::path PolkitActions;  // the controller's polkit action; empty: the system's folder
  // Where the boot unit lies (empty: systemd's folder) and how systemd is reached.
  std::filesystem::path BootUnitFolder;
  TBootUnitSeams BootUnitSeams;
  // Sees each copied file on the copy thread (tests hold the copy at a file of their choice).
  TFileProgressEvent CopyObserver;
};

class TProgressPage {
 public:
  explicit TProgressPage(TProgressPageDeps deps);
  ~TProgressPage();

  // The page is shown: PromptOnClose cleared.
  void FormShow();
  // First activation: starts the work once.
  void FormActivate();
  // "取消" or the close box: whether the page may close now.
  bool CloseQuery();

  const TProgressView& View() const { return view_; }
  bool Working() const { return working_; }
  // Bytes copied so far.
  std::uint64_t CopiedBytes() const { return counter_; }
  // A removal or rollback thread still deletes (the finish page waits for it).
  bool DeletionRunning() const;
  void WaitForDeletion();
  // The gauge for a byte count.
  static int GaugeFor(std::uint64_t bytes);

 private:
  enum class TState { Idle, Copying, Asking, RollingBack, Configuring, Removing, Done };

  void Show(std::string_view status, bool cancelEnabled);
  void Post(std::function<void()> fn);
  void WriteStartValues();
  void StartCopy();
  void StartRemoval();
  void CopyEnded();
  void OnCopyDone();
  void OnCopyFailed();
  void OnRemoveDone();
  void StartRollback();
  void OnRollbackDone();
  void CountUp(std::uint64_t size);
  TInstalledTree Tree() const;

  TProgressPageDeps deps_;
  TProgressView view_;
  TState state_ = TState::Idle;
  bool activated_ = false;
  bool working_ = false;
  bool copyEndedWhileAsking_ = false;
  std::atomic<std::uint64_t> counter_{0};
  std::atomic<std::int64_t> rollbackCounter_{0};
  std::unique_ptr<TCopyFiles> copy_;
  std::unique_ptr<TExitCopy> delete_;
  std::shared_ptr<bool> alive_;
};

}  // namespace arv
