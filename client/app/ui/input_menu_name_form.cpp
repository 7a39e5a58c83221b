/*
 * Asks for the name and target file of one quick menu entry in a modal dialog. The user can set
 * the file only through the picker, since the path field is read-only, and OK passes both texts to
 * CheckMenuEntry along with rows_. The dialog is accepted only when that check succeeds; otherwise
 * it stays open, with the focus on the name or path field if the check points to one.
 */
#include "arv/client/app/input_menu_name_form.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "arv/client/app/client_texts.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/qt/qt_gbk.h"

namespace arv {

namespace {
QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
}  // namespace

TFormInputMenuName::TFormInputMenuName(TFastLinkRows& rows, QWidget* parent) : QDialog(parent), rows_(rows) {
  setWindowTitle(Ui("快捷菜单"));
  setModal(true);
  EditName = new QLineEdit;
  EditName->setMaxLength(20);
  MakeGbkEdit(EditName);
  EditFile = new QLineEdit;
  EditFile->setReadOnly(true);
  SpeedButtonDir = new QToolButton;
  SpeedButtonDir->setText("...");
  Button_Send = new QPushButton(Ui("确定"));
  Button_Close = new QPushButton(Ui("取消"));

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(Ui("菜单名称：")), 0, 0);
  grid->addWidget(EditName, 0, 1, 1, 2);
  grid->addWidget(new QLabel(Ui("文件路径：")), 1, 0);
  grid->addWidget(EditFile, 1, 1);
  grid->addWidget(SpeedButtonDir, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button_Send);
  buttons->addWidget(Button_Close);
  grid->addLayout(buttons, 2, 0, 1, 3);
  resize(380, 120);

  connect(SpeedButtonDir, &QToolButton::clicked, this, [this] { SpeedButtonDirClick(); });
  connect(Button_Send, &QPushButton::clicked, this, [this] { Button_SendClick(); });
  connect(Button_Close, &QPushButton::clicked, this, [this] { reject(); });
}

void TFormInputMenuName::SpeedButtonDirClick() {
  const QString file = QFileDialog::getOpenFileName(this, QString(), lastFile_, Ui("所有文件(*.*)"));
  if (file.isEmpty()) return;  // the field keeps what it had
  // Kept so that the next picker opens at this file; a cancelled pick leaves the earlier choice in
  // place.
  lastFile_ = file;
  EditFile->setText(file);
}

void TFormInputMenuName::Button_SendClick() {
  // Text that GBK cannot hold turns into an empty string here, so the check sees it as if nothing
  // had been entered.
  std::string name = ToGbk(EditName->text()).value_or("");
  std::string path = ToGbk(EditFile->text()).value_or("");
  const TMenuEntryCheck check = CheckMenuEntry(name, path, rows_);
  // Both fields are refilled from the strings given to the check, on success and failure alike, so
  // that they show what was judged.
  EditName->setText(FromGbk(name));
  EditFile->setText(FromGbk(path));
  if (check.Ok) {
    accept();
    return;
  }
  ClientBox(check.Message, MB_OK | MB_ICONWARNING);
  if (check.Focus == TMenuEntryField::Name) EditName->setFocus();
  if (check.Focus == TMenuEntryField::Path) {
    EditFile->setFocus();
    if (check.SelectPath) EditFile->selectAll();
  }
}

}  // namespace arv
