// TFormFinish, the uninstaller's last page: "完成" or its close box ends the uninstaller.
#pragma once

#include "arv/installer/setup_dialog.h"

namespace arv::uninst {

class TFormMain;

class TFormFinish : public TSetupDialog {
  Q_OBJECT

 public:
  explicit TFormFinish(TFormMain& main);

  QLabel* lbl_Text;
  QPushButton* BBtn_Finish;

 protected:
  void showEvent(QShowEvent* event) override;
  bool MayClose() override;

 private:
  TFormMain& main_;
};

}  // namespace arv::uninst
