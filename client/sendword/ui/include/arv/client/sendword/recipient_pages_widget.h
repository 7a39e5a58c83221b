// The five recipient pages as one widget, bound to a TRecipientPicker. The notice composer and the
// file sender each hold one:
//
//   TRecipientPagesWidget pages(directory, recentContacts, parent);
//   pages.Reset();                                   // each showing of the window
//   std::string codes = pages.CollectRecipients();   // ";" or ";A;B;" or ""
//   std::string targets = pages.MakeTargets(codes, senderCode);  // ";A;;B;" or ""
//   if (codes.empty()) pages.FocusPageList();        // after the page's warning
//   pages.NoteSent(codes);                           // after a successful send
//
// Control names (objectName) as the composers declare them: PCword, cb_depart1, CB_Depart, LB_L,
// LB_R, cb_info, lb_l4, lb_r4, and the move buttons BtnAdd2, BtnRemove2, BtnAddAll2,
// BtnRemoveAll2, BtnAdd4, BtnRemove4, BtnAddAll4, BtnRemoveAll4.
#pragma once

#include <QWidget>

#include <string>
#include <string_view>

#include "arv/client/sendword/recipient_picker.h"

class QComboBox;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace arv {

class TRecipientPagesWidget : public QWidget {
  Q_OBJECT

 public:
  // directory may be null until the first login (SetDirectory). recentContacts receives the code
  // list of a successful send from pages 2 and 4.
  TRecipientPagesWidget(TAllSysInfo* directory, TRecentContactsFn recentContacts, QWidget* parent = nullptr);

  TRecipientPicker& Picker() { return picker_; }
  const TRecipientPicker& Picker() const { return picker_; }
  void SetDirectory(TAllSysInfo* directory) { picker_.SetDirectory(directory); }
  void SetRecentContacts(TRecentContactsFn recentContacts) { picker_.SetRecentContacts(std::move(recentContacts)); }

  // Reloads everything from the directory and empties the choice (page 2 active).
  void Reset();
  // Page 4 with the member as the only recipient, tabs and page-4 lists disabled.
  void PrepareReply(std::string_view senderCode);
  // Shows the picker's state again (after the picker was changed directly).
  void Refresh();

  int ActivePage() const { return picker_.ActivePage(); }
  std::string CollectRecipients() const { return picker_.CollectRecipients(); }
  std::string MakeTargets(std::string_view codes, std::string_view senderCode) const {
    return picker_.MakeTargets(codes, senderCode);
  }
  // The active page's list: the check list of pages 1 and 3, the candidates of pages 2 and 4.
  void FocusPageList();
  void NoteSent(const std::string& recipientCodes) const { picker_.NoteSent(recipientCodes); }

 private:
  struct MovePage {
    int page;
    QListWidget* candidates;
    QListWidget* recipients;
  };
  QWidget* BuildCheckPage(QListWidget*& list, const char* name);
  QWidget* BuildMovePage(int page, QListWidget*& candidates, QListWidget*& recipients, QComboBox* departs);
  void ShowMovePage(const MovePage& page);
  void ShowCheckList(QListWidget* list, const TCheckList& items);
  void FitHeight();
  static std::vector<int> SelectedRows(const QListWidget* list);

  TRecipientPicker picker_;
  QTabWidget* pcWord_ = nullptr;
  QListWidget* cbDepart1_ = nullptr;
  QComboBox* cbDepart_ = nullptr;
  QListWidget* lbL_ = nullptr;
  QListWidget* lbR_ = nullptr;
  QListWidget* cbInfo_ = nullptr;
  QListWidget* lbL4_ = nullptr;
  QListWidget* lbR4_ = nullptr;
  bool showing_ = false;  // set while controls are refilled, so their signals are not taken as input
};

}  // namespace arv
