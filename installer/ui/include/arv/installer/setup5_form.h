// TFormSetup5, the last page after a successful installation: "下一步" runs the organisation
// editor and ends the installer; closing it ends the installer without the editor.
#pragma once

#include "arv/installer/setup_page.h"

namespace arv {

class TFormSetup5 : public TSetupPage {
  Q_OBJECT

 public:
  explicit TFormSetup5(TFormMain& wizard);

  QPushButton* BBtn_Next;

  void NextClick();

 protected:
  bool CloseQuery() override;
};

}  // namespace arv
