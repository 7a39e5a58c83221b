// TFormSetup0, the welcome page: the product's name and "下一步(&N) >", which checks that the server
// service does not run and leads to the maintenance page when an installation is there, else to the
// licence page.
#pragma once

#include "arv/installer/setup_page.h"

namespace arv {

class TFormSetup0 : public TSetupPage {
  Q_OBJECT

 public:
  explicit TFormSetup0(TFormMain& wizard);

  QLabel* lbl_Welcome;
  QLabel* lbl_Text;
  QPushButton* BBtn_Back;
  QPushButton* BBtn_Next;
  QPushButton* BBtn_Cancel;

  void NextClick();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace arv
