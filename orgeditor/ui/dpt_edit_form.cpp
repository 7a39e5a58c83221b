/*
 * Runs the dialog in which a department's name and code are typed, leaving the decisions to
 * logic_. The constructor fills both fields from logic_; confirming copies the texts back into it,
 * calls Confirm and then shows what logic_ holds. Text is converted between the widgets' QString
 * and logic_'s GBK strings on each crossing.
 */
#include "arv/orgeditor/dpt_edit_form.h"

#include <QLineEdit>

#include "arv/platform/qt/qt_gbk.h"
#include "editor_widgets.h"

namespace arv {

using namespace orgui;

TFormDptEdit::TFormDptEdit(TOrgEditor& editor, TDptMode mode, TTreeNode* node, QWidget* parent)
    : QDialog(parent), logic_(editor, mode, node) {
  setWindowTitle(Ui(logic_.Caption()));
  setFont(EditorFont());
  setFixedSize(267, 125);
  Fill(this, DarkBlue);

  auto* fields = new QWidget(this);
  fields->setGeometry(0, 0, 267, 85);
  Fill(fields, PaleBlue);
  Ed_Name = LabelledField(fields, orgtexts::DeptName, {14, 14, 78, 172}, DeptNameField, DarkBlue);
  Ed_Code = LabelledField(fields, orgtexts::DeptCode, {14, 48, 78, 172}, DeptCodeField, DarkBlue);
  Ed_Name->setText(FromGbk(logic_.NameField));
  Ed_Code->setText(FromGbk(logic_.CodeField));
  Ed_Code->setEnabled(logic_.CodeEditable());
  setTabOrder(Ed_Name, Ed_Code);

  IMG_OK = new TImageButton(TPicture::Ok, this);
  IMG_OK->move(267 - 2 * 44, 92);
  IMG_CANCEL = new TImageButton(TPicture::Cancel, this);
  IMG_CANCEL->move(267 - 44, 92);
  connect(IMG_OK, &QAbstractButton::clicked, this, &TFormDptEdit::IMG_OKClick);
  connect(IMG_CANCEL, &QAbstractButton::clicked, this, &TFormDptEdit::IMG_CANCELClick);
  connect(Ed_Name, &QLineEdit::returnPressed, this, &TFormDptEdit::IMG_OKClick);
  Ed_Name->setFocus();
}

void TFormDptEdit::IMG_OKClick() {
  // When ToGbk yields no value, Confirm gets an empty string in its place.
  logic_.NameField = ToGbk(Ed_Name->text()).value_or("");
  logic_.CodeField = ToGbk(Ed_Code->text()).value_or("");
  const TDptEditor::TResult result = logic_.Confirm();
  // Both fields are refreshed before result.close is looked at, because the dialog can stay open
  // for further typing.
  Ed_Name->setText(FromGbk(logic_.NameField));
  Ed_Code->setText(FromGbk(logic_.CodeField));
  if (result.close) {
    accept();
    return;
  }
  // A disabled field can't take the focus, so it then stays where it was.
  if (result.focus == TFocus::Code && Ed_Code->isEnabled()) Ed_Code->setFocus();
  if (result.focus == TFocus::Name) Ed_Name->setFocus();
}

void TFormDptEdit::IMG_CANCELClick() { reject(); }

}  // namespace arv
