// TFormWizard, the preparing dialog: the product title and a gauge that fills in about a second,
// after which it closes by itself; "取消" ends the installer.
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace arv {

class TFormWizard : public QDialog {
  Q_OBJECT

 public:
  // titleText as the pages show it.
  explicit TFormWizard(const QString& titleText, QWidget* parent = nullptr);

  QLabel* lbl_Text;
  QProgressBar* ProgressBar1;
  QPushButton* BBtn_Cancel;
  QTimer Timer1;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace arv
