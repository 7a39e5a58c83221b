// TFormSetup4, the uninstaller's progress page over TRemovalPage: the status line and the gauge
// while the tree is deleted; "取消" stays disabled until the removal has finished.
#pragma once

#include <memory>

#include "arv/installer/setup_dialog.h"
#include "arv/uninstaller/removal_page.h"

class QProgressBar;

namespace arv::uninst {

class TFormMain;

class TFormSetup4 : public TSetupDialog {
  Q_OBJECT

 public:
  explicit TFormSetup4(TFormMain& main);
  ~TFormSetup4() override;

  TRemovalPage& Page() { return *page_; }

  QLabel* lbl_Status;
  QProgressBar* Gauge1;
  QPushButton* BBtn_Cancel;

 protected:
  void showEvent(QShowEvent* event) override;
  bool MayClose() override;

 private:
  void ShowView(const TRemovalView& view);

  TFormMain& main_;
  std::unique_ptr<TRemovalPage> page_;
};

}  // namespace arv::uninst
