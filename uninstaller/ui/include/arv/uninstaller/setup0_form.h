// TFormSetup0, the uninstaller's welcome page and main window: the product's name, "保留数据" and
// "下一步(&N) >", which is enabled once the tree's size is known and leads to the progress page.
#pragma once

#include "arv/installer/setup_dialog.h"

class QCheckBox;

namespace arv::uninst {

class TFormMain;

class TFormSetup0 : public TSetupDialog {
  Q_OBJECT

 public:
  explicit TFormSetup0(TFormMain& main);

  QLabel* lbl_Welcome;
  QLabel* lbl_Text;
  QCheckBox* CheckBox1;
  QPushButton* BBtn_Back;
  QPushButton* BBtn_Next;
  QPushButton* BBtn_Cancel;

  void NextClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool MayClose() override;

 private:
  TFormMain& main_;
  bool activated_ = false;
};

}  // namespace arv::uninst
