// TFormSetup4, the progress page over TProgressPage: the status line and the gauge while the
// files are copied or deleted, "取消" to give up.
#pragma once

#include <memory>

#include "arv/installer/progress_page.h"
#include "arv/installer/setup_page.h"

class QProgressBar;

namespace arv {

class TFormSetup4 : public TSetupPage {
  Q_OBJECT

 public:
  explicit TFormSetup4(TFormMain& wizard);
  ~TFormSetup4() override;

  TProgressPage& Page() { return *page_; }

  QLabel* lbl_Status;
  QProgressBar* Gauge1;
  QPushButton* BBtn_Cancel;

 protected:
  void showEvent(QShowEvent* event) override;
  bool CloseQuery() override;

 private:
  void ShowView(const TProgressView& view);
  std::unique_ptr<TProgressPage> page_;
};

}  // namespace arv
