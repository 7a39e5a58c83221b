// TFormUninstall, the maintenance page: repair (the default) or remove the installation.
#pragma once

#include "arv/installer/setup_page.h"

class QRadioButton;

namespace arv {

class TFormUninstall : public TSetupPage {
  Q_OBJECT

 public:
  explicit TFormUninstall(TFormMain& wizard);

  QRadioButton* RB_Mod;
  QRadioButton* RB_Del;
  QPushButton* BBtn_Back;
  QPushButton* BBtn_Next;
  QPushButton* BBtn_Cancel;
};

}  // namespace arv
