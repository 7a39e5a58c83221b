// TFormSetup3, the folder page: the install folder, proposed afresh each time the page shows,
// another one chosen with the folder picker.
#pragma once

#include <string>

#include "arv/installer/setup_page.h"

namespace arv {

class TFormSetup3 : public TSetupPage {
  Q_OBJECT

 public:
  explicit TFormSetup3(TFormMain& wizard);

  QLabel* lbl_CopyPath;
  QPushButton* BBtn_Browse;
  QPushButton* BBtn_Back;
  QPushButton* BBtn_Next;
  QPushButton* BBtn_Cancel;

  const std::string& Folder() const { return folder_; }
  void BrowseClick();
  void NextClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetFolder(std::string folder);
  std::string folder_;
};

}  // namespace arv
