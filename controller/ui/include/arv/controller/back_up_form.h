// TFormBackUp: the restore dialog ("数据恢复"). It puts a backup back in place of the live database
// folder and, on request, of the uploaded files: copies made beside the live folders first, then
// swapped in together, or nothing changed. Created once and shown modeless.
#pragma once

#include <QDialog>

#include "arv/controller/ctrl_logic.h"
#include "arv/controller/save_data_form.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace arv {

class TFormBackUp : public QDialog {
  Q_OBJECT

 public:
  TFormBackUp(TCopyJobHost& host, TPickFolder pickFolder = PickFolderWithDialog, QWidget* parent = nullptr);

  QGroupBox* GroupDir;
  QRadioButton* RadioButtonDirSys;
  QLineEdit* EditDirSys;
  QRadioButton* RadioButtonDirMan;
  QLineEdit* EditDirMan;
  QToolButton* SpeedButton_file;
  QCheckBox* CheckBoxSaveFile;
  QPushButton* Btn_sure;
  QPushButton* Btn_cancel;

  // The result of the last restore's copy (1, 0, -1), 0 before the first.
  int LastRestoreResult() const { return lastResult_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateRestoreControls();
  void SpeedButton_fileClick();
  void Btn_sureClick();
  std::filesystem::path ChosenFolder() const;

  TCopyJobHost& host_;
  TPickFolder pickFolder_;
  int lastResult_ = 0;
};

}  // namespace arv
