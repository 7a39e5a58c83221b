// TFormFinish, shown after a removal or a rolled-back copy: "完成" ends the installer once the
// files still being deleted are gone.
#pragma once

#include "arv/installer/setup_page.h"

namespace arv {

class TFormFinish : public TSetupPage {
  Q_OBJECT

 public:
  explicit TFormFinish(TFormMain& wizard);

  QLabel* lbl_Text;
  QPushButton* BBtn_Finish;

  void FinishClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool CloseQuery() override;
};

}  // namespace arv
