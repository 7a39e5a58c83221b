// TFormMessageView ("信息查看"): one notice, read-only, with "回复" and "关闭". The rules are
// TMessageViewController's.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>

#include "arv/client/notices/message_view_controller.h"

namespace arv {

class TFormMessageView : public QDialog, public TMessageViewWindow {
  Q_OBJECT

 public:
  TFormMessageView(TMessageViewDeps deps, TNoticePoller& poller, QWidget* parent = nullptr);

  TMessageViewController& Controller() { return controller_; }

  // TMessageViewWindow
  bool IsShowing() const override { return isVisible(); }
  // May be called while the window is already visible; it then comes to the front.
  void ShowWindow() override;
  void HideWindow() override { hide(); }
  void SetViewText(const std::string& gbk) override;
  void SetReplyEnabled(bool enabled) override { Button_reply->setEnabled(enabled); }

  // These three widgets sit in the dialog's layout, so Qt deletes them with the dialog.
  QPlainTextEdit* Memo_Text;
  QPushButton* Button_reply;
  QPushButton* Button_close;

 private:
  TMessageViewController controller_;
  // Set by the first ShowWindow, which centres the window. Later calls leave the position alone,
  // so a place the user chose is kept.
  bool placed_ = false;
};

}  // namespace arv
