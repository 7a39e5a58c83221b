/*
 * Lets the user edit the backup folder and schedule, and runs a backup by hand. Each showing loads
 * system.ini into the controls; the OK button checks them, writes them back and closes the dialog.
 * The backup button takes the folder and the files option straight from the controls, saved or
 * not, gets a job from the host, runs it in a TFShowProgress and gives the job back with
 * EndCopyJob. The enabled state of the schedule controls follows the check box first and the radio
 * buttons second.
 */
#include "arv/controller/save_data_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTime>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "arv/common/text_helpers.h"
#include "arv/controller/backup_folders.h"
#include "arv/controller/controller_texts.h"
#include "arv/controller/ctrl_qt_text.h"
#include "arv/controller/ctrl_icons.h"
#include "arv/controller/show_progress_form.h"
#include "arv/platform/core/gbk.h"
#include "arv/product/installed_tree.h"
#include "arv/product/system_ini.h"
#include "arv/widgets/dir_form.h"

namespace arv {

namespace fs = std::filesystem;
using namespace ctrltexts;

namespace {

int Box(std::string_view text, unsigned flags) { return ShowMessageBox(GbkText(text), GbkText(BackupCaption), flags); }

// Trimmed, so that blanks typed round the path do not become part of a folder name; an empty edit
// gives an empty path.
fs::path FolderOf(const QLineEdit* edit) { return fs::path(edit->text().trimmed().toStdString()); }

}  // namespace

// Blocks until the picker closes. A cancelled picker gives nullopt, which lets the caller keep its
// old text.
std::optional<std::string> PickFolderWithDialog(QWidget* parent) {
  TFormDir dialog(TDirPickerOptions::Controller(), parent);
  dialog.exec();
  if (!dialog.Accepted()) return std::nullopt;
  return dialog.Directory();
}

// Only builds and connects the controls; the stored values come with showEvent. The widgets belong
// to the dialog through their parents, but host is kept as a reference and must outlive it.
TFormSaveData::TFormSaveData(TCopyJobHost& host, TPickFolder pickFolder, QWidget* parent)
    : QDialog(parent), host_(host), pickFolder_(std::move(pickFolder)) {
  setWindowTitle(CtrlText(BackupCaption));

  auto* folderGroup = new QGroupBox(CtrlText(BackupFolderGroup), this);
  EditDir = new QLineEdit(QStringLiteral("/"), folderGroup);
  SpeedButton_file = new QToolButton(folderGroup);
  SpeedButton_file->setIcon(QIcon(FolderPicture()));
  auto* folderRow = new QHBoxLayout(folderGroup);
  folderRow->addWidget(EditDir, 1);
  folderRow->addWidget(SpeedButton_file);

  auto* scheduleGroup = new QGroupBox(CtrlText(ScheduleGroup), this);
  CheckBoxOnTime = new QCheckBox(CtrlText(ScheduleOn), scheduleGroup);
  LabelTime = new QLabel(CtrlText(ScheduleTime), scheduleGroup);
  DateTimePickerSaveTime = new QTimeEdit(scheduleGroup);
  DateTimePickerSaveTime->setDisplayFormat(QStringLiteral("HH:mm"));
  RadioButton_day = new QRadioButton(CtrlText(Daily), scheduleGroup);
  RadioButton_week = new QRadioButton(CtrlText(Weekly), scheduleGroup);
  RadioButton_month = new QRadioButton(CtrlText(Monthly), scheduleGroup);
  ComboBox_week = new QComboBox(scheduleGroup);
  for (std::string_view day : Weekdays) ComboBox_week->addItem(CtrlText(day));
  ComboBox_Month = new QComboBox(scheduleGroup);
  // Pads to two digits, so day 1 reads "01". The item's index is the day minus one, which loading
  // and saving rely on.
  for (int day = 1; day <= 31; ++day) ComboBox_Month->addItem(QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0')));
  // Adding the first item to an empty combo box selects it. -1 takes that back, because
  // Btn_sureClick reads an index below 0 as no day picked.
  ComboBox_week->setCurrentIndex(-1);
  ComboBox_Month->setCurrentIndex(-1);
  LabelDay = new QLabel(CtrlText(DayOfMonth), scheduleGroup);
  auto* grid = new QGridLayout(scheduleGroup);
  grid->addWidget(CheckBoxOnTime, 0, 0, 1, 2);
  grid->addWidget(LabelTime, 0, 2);
  grid->addWidget(DateTimePickerSaveTime, 0, 3);
  grid->addWidget(RadioButton_day, 1, 0);
  grid->addWidget(RadioButton_week, 2, 0);
  grid->addWidget(ComboBox_week, 2, 1);
  grid->addWidget(RadioButton_month, 3, 0);
  grid->addWidget(ComboBox_Month, 3, 1);
  grid->addWidget(LabelDay, 3, 2);

  auto* nowGroup = new QGroupBox(CtrlText(NowGroup), this);
  BitBtnSaveNow = new QToolButton(nowGroup);
  BitBtnSaveNow->setIcon(QIcon(SaveNowPicture()));
  BitBtnSaveNow->setIconSize(QSize(32, 32));
  auto* nowRow = new QVBoxLayout(nowGroup);
  nowRow->addWidget(BitBtnSaveNow, 0, Qt::AlignCenter);

  CheckBoxSaveFile = new QCheckBox(CtrlText(BackupFilesToo), this);
  Btn_sure = new QPushButton(CtrlText(Ok), this);
  Btn_cancel = new QPushButton(CtrlText(Cancel), this);
  Btn_sure->setDefault(true);

  auto* middle = new QHBoxLayout;
  middle->addWidget(scheduleGroup, 1);
  middle->addWidget(nowGroup);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CheckBoxSaveFile);
  buttons->addStretch();
  buttons->addWidget(Btn_sure);
  buttons->addWidget(Btn_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(folderGroup);
  layout->addLayout(middle);
  layout->addLayout(buttons);

  // clicked comes from the user and not from setChecked, so loading the settings does not trigger
  // it. showEvent therefore calls the handler itself.
  connect(CheckBoxOnTime, &QCheckBox::clicked, this, [this] { CheckBoxOnTimeClick(); });
  for (QRadioButton* radio : {RadioButton_day, RadioButton_week, RadioButton_month})
    connect(radio, &QRadioButton::clicked, this, [this] { UpdateScheduleControls(); });
  connect(SpeedButton_file, &QToolButton::clicked, this, [this] { SpeedButton_fileClick(); });
  connect(Btn_sure, &QPushButton::clicked, this, [this] { Btn_sureClick(); });
  connect(Btn_cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(BitBtnSaveNow, &QToolButton::clicked, this, [this] { BitBtnSaveNowClick(); });
}

fs::path TFormSaveData::SystemIni() const { return TInstalledTree(host_.RootPath()).SystemIni(); }

void TFormSaveData::showEvent(QShowEvent* event) {
  // Must come before CheckBoxOnTimeClick, which reads the check box and radio buttons set here.
  LoadBackupSettingsIntoControls();
  CheckBoxOnTimeClick();
  // Centres the dialog in the screen's usable area. For an area of 1920 by 1080 at the origin and
  // a dialog of 400 by 300, the centres are (959, 539) and (199, 149), so it moves to (760, 390).
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

void TFormSaveData::LoadBackupSettingsIntoControls() {
  const TBackupSettings s = LoadBackupSettings(TIniFile(SystemIni(), SystemIniMode));
  EditDir->setText(QString::fromStdString(s.WorkDir.string()));
  // Without a stored time the control starts at the present one instead of at midnight.
  DateTimePickerSaveTime->setTime(s.WorkTime ? QTime(s.WorkTime->hour, s.WorkTime->minute) : QTime::currentTime());
  // Stored days count from 1 and combo box items from 0: a stored 3 selects index 2, while 0 or 9
  // selects nothing.
  ComboBox_week->setCurrentIndex(s.WorkWeek >= 1 && s.WorkWeek <= 7 ? s.WorkWeek - 1 : -1);
  ComboBox_Month->setCurrentIndex(s.WorkMonth >= 1 && s.WorkMonth <= 31 ? s.WorkMonth - 1 : -1);
  CheckBoxSaveFile->setChecked(s.WorkFile);
  // A type outside the three kinds checks no button here, so one checked in an earlier showing
  // stays; the check box below is then cleared and the schedule counts as off.
  switch (s.WorkType) {
    case WorkTypeDaily: RadioButton_day->setChecked(true); break;
    case WorkTypeWeekly: RadioButton_week->setChecked(true); break;
    case WorkTypeMonthly: RadioButton_month->setChecked(true); break;
    default: break;
  }
  CheckBoxOnTime->setChecked(s.WorkType >= WorkTypeDaily && s.WorkType <= WorkTypeMonthly);
}

void TFormSaveData::CheckBoxOnTimeClick() {
  const bool on = CheckBoxOnTime->isChecked();
  // Switches the whole group first. When the schedule is on, UpdateScheduleControls then disables
  // the day controls that do not fit the chosen kind.
  for (QWidget* control : std::initializer_list<QWidget*>{RadioButton_day, RadioButton_week, RadioButton_month,
                                                          ComboBox_week, ComboBox_Month, DateTimePickerSaveTime,
                                                          LabelTime, LabelDay})
    control->setEnabled(on);
  if (on) UpdateScheduleControls();
}

// Looks at the radio buttons alone, so it must run only while the schedule is on. That holds for
// clicks too, since the buttons are disabled otherwise.
void TFormSaveData::UpdateScheduleControls() {
  ComboBox_week->setEnabled(RadioButton_week->isChecked());
  ComboBox_Month->setEnabled(RadioButton_month->isChecked());
  LabelDay->setEnabled(RadioButton_month->isChecked());
}

void TFormSaveData::SpeedButton_fileClick() {
  if (const std::optional<std::string> folder = pickFolder_(this)) EditDir->setText(QString::fromStdString(*folder));
}

void TFormSaveData::SaveBackupSettingsFromControls(const fs::path& folder) {
  TBackupSettings s;
  s.WorkDir = folder;
  const QTime time = DateTimePickerSaveTime->time();
  s.WorkTime = TTimeOfDay{time.hour(), time.minute()};
  // No choice, index -1, is stored as 0, which the loading turns back into no choice. The days are
  // saved even when another kind of schedule is chosen.
  s.WorkWeek = ComboBox_week->currentIndex() + 1;
  s.WorkMonth = ComboBox_Month->currentIndex() + 1;
  s.WorkFile = CheckBoxSaveFile->isChecked();
  bool writeType = true;
  if (!CheckBoxOnTime->isChecked()) {
    s.WorkType = WorkTypeNone;
  } else if (RadioButton_day->isChecked()) {
    s.WorkType = WorkTypeDaily;
  } else if (RadioButton_week->isChecked()) {
    s.WorkType = WorkTypeWeekly;
  } else if (RadioButton_month->isChecked()) {
    s.WorkType = WorkTypeMonthly;
  } else {
    // The schedule is on but no kind is picked. The flag tells SaveBackupSettings that WorkType
    // holds no choice of the user.
    writeType = false;
  }
  TIniFile ini(SystemIni(), SystemIniMode);
  SaveBackupSettings(ini, s, writeType);  // a write that fails leaves the stored value
}

// Makes all its checks before the settings are written, so a refusal leaves system.ini as it was
// and the dialog open with the focus on the control at fault.
void TFormSaveData::Btn_sureClick() {
  fs::path folder = FolderOf(EditDir);
  // EnsureBackupDir is reached only for a folder that BackupFolderAllowed has accepted.
  if (!BackupFolderAllowed(host_.RootPath(), folder) || !EnsureBackupDir(folder)) {
    Box(InvalidFolder, MB_OK | MB_ICONWARNING);
    EditDir->setFocus();
    EditDir->selectAll();
    return;
  }
  // A day is demanded only for the kind in use: a weekly schedule passes with no day of the month.
  if (CheckBoxOnTime->isChecked()) {
    if (RadioButton_week->isChecked() && ComboBox_week->currentIndex() < 0) {
      Box(PickScheduleDay, MB_OK | MB_ICONWARNING);
      ComboBox_week->setFocus();
      return;
    }
    if (RadioButton_month->isChecked() && ComboBox_Month->currentIndex() < 0) {
      Box(PickScheduleDay, MB_OK | MB_ICONWARNING);
      ComboBox_Month->setFocus();
      return;
    }
  }
  SaveBackupSettingsFromControls(folder);
  // Shows the folder that was saved, without the blanks that may have been typed round it.
  EditDir->setText(QString::fromStdString(folder.string()));
  accept();
}

void TFormSaveData::BitBtnSaveNowClick() {
  fs::path folder = FolderOf(EditDir);
  if (!BackupFolderAllowed(host_.RootPath(), folder) || !EnsureBackupDir(folder)) {
    Box(InvalidFolder, MB_OK | MB_ICONWARNING);
    return;
  }
  // The progress dialog runs an event loop of its own, in which a second click could arrive. Each
  // way out below has to enable the button again.
  BitBtnSaveNow->setEnabled(false);
  std::optional<TCopyJob> job = host_.BeginBackup(folder, CheckBoxSaveFile->isChecked());
  // No job means there is nothing to give back, so EndCopyJob is not called. While the program
  // quits, the box is left out, as it would hold up the end.
  if (!job) {
    if (!host_.Quitting()) Box(JobBusy, MB_OK | MB_ICONINFORMATION);
    BitBtnSaveNow->setEnabled(true);
    return;
  }
  int result;
  {
    // The inner block destroys the dialog, and so joins the copy thread, before EndCopyJob tells
    // the host that the job is over.
    TFShowProgress progress(CtrlText(BackingUp), std::move(*job), host_.JobCancel(), this);
    progress.exec();
    result = progress.GetCopyResult();
  }
  host_.EndCopyJob();
  lastResult_ = result;
  if (!host_.Quitting()) {
    if (result == -1) {
      Box(BackupCancelled, MB_OK | MB_ICONINFORMATION);
    } else if (result == 0) {
      Box(BackupFailed, MB_OK | MB_ICONWARNING);
    } else {
      TIniFile ini(SystemIni(), SystemIniMode);
      const fs::path stored = LoadBackupSettings(ini).WorkDir;
      Box(BackupDone, MB_OK);
      // Appending an empty name gives both paths a closing slash, so "/data/bak" and "/data/bak/"
      // count as the same folder. The question defaults to No, which keeps the stored folder.
      if ((stored.lexically_normal() / "") != (folder.lexically_normal() / "") &&
          Box(KeepAsDefault, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
        WriteWorkDir(ini, folder);
    }
  }
  BitBtnSaveNow->setEnabled(true);
}

}  // namespace arv
