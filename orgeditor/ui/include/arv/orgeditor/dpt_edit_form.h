// TFormDptEdit: the department dialog, "增加新部门" adding departments below the selected node one
// after the other, or "修改部门" renaming the selected department. Enter in the name confirms,
// Escape closes.
#pragma once

#include <QDialog>

#include "arv/orgeditor/dpt_editor.h"

class QAbstractButton;
class QLineEdit;

namespace arv {

class TFormDptEdit : public QDialog {
  Q_OBJECT

 public:
  TFormDptEdit(TOrgEditor& editor, TDptMode mode, TTreeNode* node, QWidget* parent = nullptr);

  void IMG_OKClick();
  void IMG_CANCELClick();

  QLineEdit* Ed_Name = nullptr;
  QLineEdit* Ed_Code = nullptr;
  QAbstractButton* IMG_OK = nullptr;
  QAbstractButton* IMG_CANCEL = nullptr;

 private:
  TDptEditor logic_;
};

}  // namespace arv
