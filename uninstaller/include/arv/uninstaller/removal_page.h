// The logic of the progress page TFormSetup4: on its first activation it deletes the menu group and
// starts the delete thread on the checked tree (the program folders only when the data is kept),
// which stops the tree's web stack before its first file; the gauge follows the deleted bytes; at
// the end the installation's entries go and the finish page follows. The page cannot be closed
// while the removal runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "arv/installer/copy_files.h"
#include "arv/uninstaller/uninstall_state.h"

namespace arv::uninst {

struct TRemovalView {
  int gaugeMax = 1;
  int gauge = 0;
  std::string_view status;  // UTF-8
  bool cancelEnabled = false;
};

struct TRemovalPageHooks {
  std::function<void(const TRemovalView&)> ShowView;
  std::function<void()> ShowFinishPage;
  std::function<void()> ClosePage;
};

class TRemovalPage {
 public:
  TRemovalPage(TUninstallState& state, const TUninstallDeps& deps, TRemovalPageHooks hooks);
  ~TRemovalPage();

  void FormShow();
  // First activation: starts the removal once.
  void FormActivate();
  bool CloseQuery() const { return done_; }

  const TRemovalView& View() const { return view_; }
  bool Done() const { return done_; }
  void WaitForRemoval();

  // The gauge's maximum for a tree of that size: one unit per 10,000 bytes, at least one.
  static int GaugeMaxFor(std::uint64_t bytes);

 private:
  void Post(std::function<void()> fn);
  void Show();
  void CountUp(std::uint64_t size);
  void OnRemoveDone();

  TUninstallState& state_;
  const TUninstallDeps& deps_;
  TRemovalPageHooks hooks_;
  TRemovalView view_;
  bool activated_ = false;
  bool done_ = false;
  std::string runServicesName_;
  std::atomic<std::uint64_t> counter_{0};
  std::unique_ptr<TExitCopy> delete_;
  std::shared_ptr<bool> alive_;
};

}  // namespace arv::uninst
