// TFormSetup2, the customer page: the user's and the company's names, both needed.
#pragma once

#include "arv/installer/setup_page.h"

class QLineEdit;

namespace arv {

class TFormSetup2 : public TSetupPage {
  Q_OBJECT

 public:
  explicit TFormSetup2(TFormMain& wizard);

  QLineEdit* Ed_UserName;
  QLineEdit* Ed_CompName;
  QPushButton* BBtn_Back;
  QPushButton* BBtn_Next;
  QPushButton* BBtn_Cancel;

  void NextClick();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace arv
