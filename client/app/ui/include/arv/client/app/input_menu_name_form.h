// TFormInputMenuName: the entry window of one fast link (name and file).
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "arv/client/app/settings_rules.h"

namespace arv {

class TFormInputMenuName : public QDialog {
  Q_OBJECT

 public:
  // rows: the open settings window's fast links, which a confirmed entry joins.
  explicit TFormInputMenuName(TFastLinkRows& rows, QWidget* parent = nullptr);

  QLineEdit* EditName;
  QLineEdit* EditFile;
  QToolButton* SpeedButtonDir;
  QPushButton* Button_Send;
  QPushButton* Button_Close;

  void Button_SendClick();

 private:
  void SpeedButtonDirClick();

  TFastLinkRows& rows_;
  QString lastFile_;
};

}  // namespace arv
