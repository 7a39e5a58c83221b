// TFormIp: the settings window (server, start at logon, send-file entry, fast links, sound).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <string>

#include "arv/client/app/settings_rules.h"

namespace arv {

// Declares the settings window, which edits a working copy of the fast links in rows_ along with
// the server, sound and start options. The list calls work on that copy, and GetFastLinks() hands
// the result to the caller's list. The window keeps a reference to the login form, which must
// therefore outlive it.
class TFormLogin;

class TFormIp : public QDialog {
  Q_OBJECT

 public:
  TFormIp(TFormLogin& login, bool firstRun, QWidget* parent = nullptr);

  void ShowFastLinks(const TTarrFastLinks& links);
  void GetFastLinks(TTarrFastLinks& out) const { rows_.GetFastLinks(out); }
  bool AddFastLink(std::string_view name, std::string_view file);
  bool DeleteFastLinkRow(int index);
  bool ServerChanged() const;
  // Hands out the window's own list, not a copy: changes through it count at once, and the
  // reference ends with the window.
  TFastLinkRows& Rows() { return rows_; }

  QTabWidget* Pages;
  QLineEdit* Edit_ip;
  QCheckBox* CheckAutoStart;
  QCheckBox* CheckMenuSendFile;
  QTableWidget* ListViewFastLink;
  QPushButton* Button_append;
  QPushButton* Button_delete;
  QCheckBox* CheckBoxPlaySound;
  QCheckBox* CheckBoxPlayLoop;
  QLabel* LabelSound;
  QLineEdit* EditSound;
  QToolButton* SpeedButtonDir;
  QLabel* LabelSoundNote;
  QLabel* LabelPort;
  QLineEdit* Edit_Port;
  QPushButton* Button_Ok;
  QPushButton* Button_Cancel;

 private:
  void FormCreate();
  void TogglePort();
  void CheckBoxPlaySoundClick();
  void SpeedButtonDirClick();
  void Button_appendClick();
  void Button_deleteClick();
  void Button_OkClick();
  void FillRows();

  TFormLogin& login_;
  TFastLinkRows rows_;
  std::string storedAddress_;
  int storedPort_ = 0;
};

}  // namespace arv
