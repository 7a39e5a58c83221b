/*
 * Lets the user pick a backup folder and puts its content back over the live data. Changes to the
 * folder choice inspect the folder again and decide which controls can be used. After the
 * confirmation the folder is checked once more, the host hands out a copy job, a progress dialog
 * runs it, and the host is told that it ended. The outcome then selects the message, unless the
 * program is quitting.
 */
#include "arv/controller/back_up_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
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

namespace arv {

namespace fs = std::filesystem;
using namespace ctrltexts;

namespace {

int Box(std::string_view text, unsigned flags) { return ShowMessageBox(GbkText(text), GbkText(RestoreCaption), flags); }

}  // namespace

TFormBackUp::TFormBackUp(TCopyJobHost& host, TPickFolder pickFolder, QWidget* parent)
    : QDialog(parent), host_(host), pickFolder_(std::move(pickFolder)) {
  setWindowTitle(CtrlText(RestoreCaption));
  GroupDir = new QGroupBox(CtrlText(RestoreFolderGroup), this);
  // Radio buttons with the same parent exclude each other, so both must stay children of GroupDir.
  RadioButtonDirSys = new QRadioButton(CtrlText(DefaultFolder), GroupDir);
  EditDirSys = new QLineEdit(QStringLiteral("/"), GroupDir);
  EditDirSys->setReadOnly(true);
  // The qualifier is needed because the member function ChosenFolder hides the text constant of
  // the same name.
  RadioButtonDirMan = new QRadioButton(CtrlText(ctrltexts::ChosenFolder), GroupDir);
  EditDirMan = new QLineEdit(QStringLiteral("/"), GroupDir);
  SpeedButton_file = new QToolButton(GroupDir);
  SpeedButton_file->setIcon(QIcon(FolderPicture()));
  auto* grid = new QGridLayout(GroupDir);
  grid->addWidget(RadioButtonDirSys, 0, 0);
  grid->addWidget(EditDirSys, 0, 1, 1, 2);
  grid->addWidget(RadioButtonDirMan, 1, 0);
  grid->addWidget(EditDirMan, 1, 1);
  grid->addWidget(SpeedButton_file, 1, 2);
  grid->setColumnStretch(1, 1);

  CheckBoxSaveFile = new QCheckBox(CtrlText(RestoreFilesToo), this);
  Btn_sure = new QPushButton(CtrlText(Restore), this);
  Btn_cancel = new QPushButton(CtrlText(Cancel), this);
  Btn_sure->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Btn_sure);
  buttons->addWidget(Btn_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupDir);
  layout->addWidget(CheckBoxSaveFile);
  layout->addLayout(buttons);
  resize(420, sizeHint().height());

  // clicked reports user clicks and not setChecked, so code that switches the radio buttons has to
  // call UpdateRestoreControls itself.
  connect(RadioButtonDirSys, &QRadioButton::clicked, this, [this] { UpdateRestoreControls(); });
  connect(RadioButtonDirMan, &QRadioButton::clicked, this, [this] { UpdateRestoreControls(); });
  connect(EditDirMan, &QLineEdit::textChanged, this, [this] { UpdateRestoreControls(); });
  connect(SpeedButton_file, &QToolButton::clicked, this, [this] { SpeedButton_fileClick(); });
  connect(Btn_sure, &QPushButton::clicked, this, [this] { Btn_sureClick(); });
  connect(Btn_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// The settings are read again at each showing, so a folder typed in earlier is replaced by the
// configured one.
void TFormBackUp::showEvent(QShowEvent* event) {
  const TBackupSettings s = LoadBackupSettings(TIniFile(TInstalledTree(host_.RootPath()).SystemIni(), SystemIniMode));
  const QString folder = QString::fromStdString(s.WorkDir.string());
  EditDirSys->setText(folder);
  EditDirMan->setText(folder);
  RadioButtonDirSys->setChecked(true);
  // setText may already have refreshed the controls through textChanged, but with the previous
  // radio choice. This call uses the final one.
  UpdateRestoreControls();
  // In an area of 1920 x 1080 at the origin, a dialog of 420 x 200 moves to (959 - 209, 539 - 99)
  // = (750, 440).
  if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

// Surrounding blanks are dropped, so a field holding nothing else gives an empty path.
fs::path TFormBackUp::ChosenFolder() const {
  const QLineEdit* edit = RadioButtonDirSys->isChecked() ? EditDirSys : EditDirMan;
  return fs::path(edit->text().trimmed().toStdString());
}

void TFormBackUp::UpdateRestoreControls() {
  const bool system = RadioButtonDirSys->isChecked();
  EditDirSys->setEnabled(system);
  EditDirMan->setEnabled(!system);
  SpeedButton_file->setEnabled(!system);
  const QColor window = palette().color(QPalette::Base);
  const QColor group = GroupDir->palette().color(QPalette::Window);
  for (QLineEdit* edit : {EditDirSys, EditDirMan}) {
    QPalette colours = edit->palette();
    // The field not in use takes the background of the group, so it looks switched off.
    colours.setColor(QPalette::Base, edit->isEnabled() ? window : group);
    edit->setPalette(colours);
  }
  const bool wasEnabled = CheckBoxSaveFile->isEnabled();
  const int kind = CheckBackupDir(ChosenFolder());
  Btn_sure->setEnabled(kind != 0);
  CheckBoxSaveFile->setEnabled(kind == 2);
  // The tick is cleared just when the box changes between enabled and disabled. Going from one
  // kind 2 folder straight to another keeps it, while passing through kind 0 or 1 loses it.
  if (CheckBoxSaveFile->isEnabled() != wasEnabled) CheckBoxSaveFile->setChecked(false);
}

void TFormBackUp::SpeedButton_fileClick() {
  // Without a chosen folder the text stays as it is. A new text refreshes the controls through
  // textChanged.
  if (const std::optional<std::string> folder = pickFolder_(this)) EditDirMan->setText(QString::fromStdString(*folder));
}

void TFormBackUp::Btn_sureClick() {
  // No is the default button, so pressing Enter by reflex does not overwrite the live data.
  if (Box(RestoreQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
  // Appending an empty part adds the closing slash: "/bak" becomes "/bak/".
  const fs::path folder = ChosenFolder() / "";
  // The folder on disk may have changed since the controls were last set, so their state is not
  // relied on here.
  const int kind = CheckBackupDir(folder);
  const bool withFiles = CheckBoxSaveFile->isChecked();
  // Every restore puts the database back, so a backup without its copy is no backup here.
  if (kind == 0 || !HasDatabaseBackup(folder)) {
    Box(NoBackupFound, MB_OK | MB_ICONWARNING);
    UpdateRestoreControls();
    return;
  }
  if (kind == 1 && withFiles) {
    Box(NoFileBackup, MB_OK | MB_ICONWARNING);
    UpdateRestoreControls();
    return;
  }
  Btn_sure->setEnabled(false);
  std::optional<TCopyJob> job = host_.BeginRestore(folder, withFiles);
  // Without a job there is nothing to end, so this path must not reach EndCopyJob.
  if (!job) {
    if (!host_.Quitting()) Box(JobBusy, MB_OK | MB_ICONINFORMATION);
    Btn_sure->setEnabled(true);
    return;
  }
  TCopyReport report;
  {
    // The inner block destroys the progress dialog before EndCopyJob runs. Result and report are
    // copied out first because they are needed afterwards.
    TFShowProgress progress(CtrlText(Restoring), std::move(*job), host_.JobCancel(), this);
    progress.exec();
    lastResult_ = progress.GetCopyResult();
    report = progress.Report();
  }
  host_.EndCopyJob();
  if (!host_.Quitting()) {
    // Result 1 is success. Otherwise a service or database still running gets its own message, as
    // the user can act on that.
    if (lastResult_ == 1) {
      Box(RestoreDone, MB_OK);
    } else if (report.fault == TJobFault::ServiceNotStopped || report.fault == TJobFault::DatabaseRunning) {
      Box(RestoreWhileRunning, MB_OK | MB_ICONERROR);
    } else {
      Box(RestoreFailed, MB_OK | MB_ICONERROR);
    }
  }
  Btn_sure->setEnabled(true);
}

}  // namespace arv
