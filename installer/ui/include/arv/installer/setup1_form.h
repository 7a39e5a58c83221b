// TFormSetup1, the licence page: the agreement of the install media in a read-only box; "是(&Y)"
// leads on, "否(&N)" asks the exit question.
#pragma once

#include <filesystem>

#include "arv/installer/setup_page.h"

class QPlainTextEdit;

namespace arv {

class TFormSetup1 : public TSetupPage {
  Q_OBJECT

 public:
  explicit TFormSetup1(TFormMain& wizard);

  QPlainTextEdit* Memo_Licence;
  QPushButton* BBtn_Back;
  QPushButton* BBtn_Yes;
  QPushButton* BBtn_No;

 protected:
  void showEvent(QShowEvent* event) override;
};

// The licence agreement beside the media (lumOA/license.txt, UTF-8); empty when it is missing.
QString LicenceText(const std::filesystem::path& installerFolder);

}  // namespace arv
