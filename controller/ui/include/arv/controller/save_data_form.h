// TFormSaveData: the backup dialog ("数据备份"): the backup folder, the schedule of the automatic
// backup (stored in section backup of system.ini) and the backup started by hand. Created once and
// shown modeless; every showing loads the stored settings again.
#pragma once

#include <QDialog>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "arv/controller/ctrl_logic.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QToolButton;

namespace arv {

// The folder picker as a seam: the chosen folder ("/"-ended, UTF-8), or nullopt when cancelled.
using TPickFolder = std::function<std::optional<std::string>(QWidget* parent)>;
// The controller's variant of TFormDir.
std::optional<std::string> PickFolderWithDialog(QWidget* parent);

class TFormSaveData : public QDialog {
  Q_OBJECT

 public:
  TFormSaveData(TCopyJobHost& host, TPickFolder pickFolder = PickFolderWithDialog, QWidget* parent = nullptr);

  QLineEdit* EditDir;
  QToolButton* SpeedButton_file;
  QCheckBox* CheckBoxOnTime;
  QLabel* LabelTime;
  QTimeEdit* DateTimePickerSaveTime;
  QRadioButton* RadioButton_day;
  QRadioButton* RadioButton_week;
  QRadioButton* RadioButton_month;
  QComboBox* ComboBox_week;
  QComboBox* ComboBox_Month;
  QLabel* LabelDay;
  QToolButton* BitBtnSaveNow;
  QCheckBox* CheckBoxSaveFile;
  QPushButton* Btn_sure;
  QPushButton* Btn_cancel;

  // The result of the last hand-started backup (1, 0, -1), 0 before the first.
  int LastBackupResult() const { return lastResult_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LoadBackupSettingsIntoControls();
  void SaveBackupSettingsFromControls(const std::filesystem::path& folder);
  void CheckBoxOnTimeClick();
  void UpdateScheduleControls();
  void SpeedButton_fileClick();
  void Btn_sureClick();
  void BitBtnSaveNowClick();
  std::filesystem::path SystemIni() const;

  TCopyJobHost& host_;
  TPickFolder pickFolder_;
  int lastResult_ = 0;
};

}  // namespace arv
