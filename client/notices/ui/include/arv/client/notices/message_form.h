// TFormMessage ("最新消息"): the inbox list. The rows are TNoticePoller's; the window shows them after
// every poll and opens the selected one through the viewer.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTableWidget>

#include <string>

#include "arv/client/notices/message_view_form.h"
#include "arv/client/notices/notice_poller.h"

namespace arv {

class TFormMessage : public QDialog {
  Q_OBJECT

 public:
  TFormMessage(TNoticePoller& poller, TFormMessageView& viewer, QWidget* parent = nullptr);

  int IndexOfKnownId(const std::string& knownId) const { return poller_.Inbox().IndexOfKnownId(knownId); }
  int MessageCount() const { return poller_.Inbox().MessageCount(); }
  // Shows the poller's rows, keeping the selected one selected while it is listed.
  void ShowRows();
  // "查看" and a double-click on the list.
  void Button_viewClick();

  QTableWidget* ListView_Message;
  QPushButton* Button_view;
  QPushButton* Button_close;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int SelectedIndex() const;

  TNoticePoller& poller_;
  TFormMessageView& viewer_;
};

}  // namespace arv
