// TFormModify1, the components page of the maintenance path: both components ticked and fixed,
// the texts of the choice; "下一步(&N) >" starts the repair or the removal on the progress page.
#pragma once

#include "arv/installer/setup_page.h"

class QGroupBox;
class QListWidget;

namespace arv {

class TFormModify1 : public TSetupPage {
  Q_OBJECT

 public:
  explicit TFormModify1(TFormMain& wizard);

  void SetChoice(bool repair);
  bool Repair() const { return repair_; }

  QLabel* lbl_Line;
  QLabel* lbl_Second;
  QListWidget* CheckListBox1;
  QGroupBox* GroupBox1;
  QLabel* lbl_Explanation;
  QPushButton* BBtn_Back;
  QPushButton* BBtn_Next;
  QPushButton* BBtn_Cancel;

  void NextClick();

 private:
  QLabel* headerLine_ = nullptr;
  bool repair_ = true;
};

}  // namespace arv
