// CSealToolDlg: the seal-file maker's one dialog. The user picks a picture and a target, types the
// seal's name, its user and its password, and creates the seal file; the fields keep their texts
// so that several seal files can be made in one run.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include "arv/sealmaker/file_dialogs.h"

class QKeyEvent;

namespace arv {

class CSealToolDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CSealToolDlg(TFileDialogs& files, QWidget* parent = nullptr);

  void OnChooseSource();
  void OnChooseTarget();
  void OnCreateSeal();
  void UpdateCreateButton();

  // The full path chosen in the open dialog, and its file name with extension.
  const QString& PicturePath() const { return picturePath_; }
  const QString& PictureName() const { return pictureName_; }

  // In tab order; the close button takes the focus at start.
  QPushButton* ButtonClose;
  QPushButton* ButtonCreate;
  QPushButton* ButtonSource;
  QLabel* LabelSource;
  QPushButton* ButtonTarget;
  QLineEdit* EditTarget;
  QLabel* LabelSealName;
  QLineEdit* EditSealName;
  QLabel* LabelUserName;
  QLabel* LabelPassword;
  QLineEdit* EditUserName;
  QLineEdit* EditPassword;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TFileDialogs& files_;
  QString picturePath_;
  QString pictureName_;
};

}  // namespace arv
