// TFormSendWord "发送通知": the notice composer's window. The program makes one and keeps it.
//
// Wiring:
//   after every login      SetLogin(identity, directory)   (the directory is made anew for each login)
//   tray item "发送通知"    OpenSendWord()
//   the viewer's "回复"     OpenReplyTo(senderCode, title)
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <string_view>

#include "arv/client/sendword/send_word.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace arv {

class TRecipientPagesWidget;

class TFormSendWord : public QWidget, private TSendWordView {
  Q_OBJECT

 public:
  // deps.LinkFactory empty: TWorkSocket connections whose waits handle this program's events.
  explicit TFormSendWord(TSendWordDeps deps, QWidget* parent = nullptr);
  ~TFormSendWord() override;

  void SetLogin(TLoginIdentity login, TAllSysInfo* directory);
  // Shows the window; a window that becomes visible is reset, one already open keeps its entry.
  void OpenSendWord();
  // Shows the window for a reply: page 4 locked with the sender as the only recipient, and the
  // title "回复：" + title. A window already open keeps the user's title, text and flags. A sender
  // missing from the directory leaves no recipient.
  void OpenReplyTo(std::string_view senderCode, std::string_view title);

  TRecipientPagesWidget* Pages() const { return pages_; }
  TSendWord& Composer() { return *composer_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // TSendWordView
  std::string TitleText() const override;
  std::string ContentText() const override;
  bool ImportantChecked() const override;
  bool ReceiptChecked() const override;
  void SetTitleText(const std::string& title) override;
  void ClearEntry() override;
  void Focus(TSendWordFocus control) override;
  void SetSendEnabled(bool enabled) override;
  void ShowPages() override;

  void LimitTitle();
  void LimitContent();

  TRecipientPagesWidget* pages_ = nullptr;
  QLineEdit* editTitle_ = nullptr;
  QPlainTextEdit* memContent_ = nullptr;
  QRadioButton* important_ = nullptr;
  QRadioButton* normal_ = nullptr;
  QCheckBox* checkBoxReturn_ = nullptr;
  QPushButton* buttonSend_ = nullptr;
  QPushButton* buttonClose_ = nullptr;
  QString lastTitle_;
  QString lastContent_;
  std::unique_ptr<TSendWord> composer_;
};

}  // namespace arv
