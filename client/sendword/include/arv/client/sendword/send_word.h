// The notice composer's logic (TFormSendWord without its window): the reset on showing, the reply,
// and the send: recipient check, title check, the limits, the statement size, then its own
// statement connection, the MINFO row and the one MKNOWN row for every recipient.
//
// Everything runs on the user-interface thread; the connection's waits pump the window's events,
// and "发送" stays disabled while a send runs, so one composer never runs two sends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "arv/client/core/login_identity.h"
#include "arv/client/sendword/recipient_picker.h"
#include "arv/client/worksocket/work_socket.h"

namespace arv {

class TAllSysInfo;
class TClientSettings;

// The statement connection, behind an interface so that a test can fail any step.
class TSendWordLink {
 public:
  virtual ~TSendWordLink() = default;
  virtual void SetOnError(std::function<void()> notification) = 0;
  virtual bool Reconnect() = 0;
  virtual int Login(std::string_view userField, std::string_view passwordField) = 0;
  virtual bool ExecSQL(std::string_view sql) = 0;
};

// A statement connection ('S') to host and port; null when it cannot even be made (a port outside
// 1..65535), which counts as a failed connect.
using TSendWordLinkFactory = std::function<std::shared_ptr<TSendWordLink>(const std::string& host, int port)>;
// Connections over TWorkSocket whose waits run pump.
TSendWordLinkFactory WorkSocketWordLinkFactory(TWorkSocket::TPumpHook pump);

struct TSendWordDeps {
  TSendWordLinkFactory LinkFactory;  // empty: WorkSocketWordLinkFactory without a pump
  // The login window's lost-link notification, registered on the connection.
  std::function<void()> OnLostLink;
  // Connect or login failed: the login window turns its tray state to 3.
  std::function<void()> OnLinkFailure;
  // After a send to staff picked one by one; empty: AddRecentContacts on Settings and the
  // login's directory.
  TRecentContactsFn AddRecentContacts;
  TClientSettings* Settings = nullptr;  // LASTLINK of the recent contacts
};

enum class TSendWordFocus { PageList, Title, Content };

// The window's side: its fields, as GBK.
class TSendWordView {
 public:
  virtual ~TSendWordView() = default;
  virtual std::string TitleText() const = 0;
  // The memo's lines, each ended by CR LF.
  virtual std::string ContentText() const = 0;
  virtual bool ImportantChecked() const = 0;
  virtual bool ReceiptChecked() const = 0;
  virtual void SetTitleText(const std::string& title) = 0;
  // "一般" checked, "重要" and the receipt cleared, title and text emptied.
  virtual void ClearEntry() = 0;
  virtual void Focus(TSendWordFocus control) = 0;
  virtual void SetSendEnabled(bool enabled) = 0;
  // The recipient pages changed as a whole (reset, reply).
  virtual void ShowPages() = 0;
};

enum class TSendOutcome {
  Refused,  // a check failed; nothing was sent
  Failed,   // the connection or a statement failed
  Sent,
};

class TSendWord {
 public:
  // The directory belongs to the login window, which hands in a new login after every login (the
  // directory is made anew for each).
  TSendWord(TLoginIdentity login, TAllSysInfo* directory, TSendWordDeps deps, TSendWordView& view,
            TRecipientPicker& pages);

  // Also points the pages at the new directory.
  void SetLogin(TLoginIdentity login, TAllSysInfo* directory);
  const TLoginIdentity& Login() const { return login_; }
  TAllSysInfo* Directory() const { return directory_; }

  // Each showing of the window.
  void FormShow();
  // The inbox's reply: page 4 with the sender as the only recipient and the pages locked; the
  // title "回复：" + title unless the user has typed one. Text and flags stay as they are (a
  // composer that was hidden has just been reset by its showing).
  void PrepareReply(std::string_view senderCode, std::string_view title);
  // "发送".
  TSendOutcome ButtonSendClick();
  bool IsSending() const { return sending_; }

 private:
  TSendOutcome Send();
  bool CheckRecipients(const std::string& codes);
  void AddRecentContacts(const std::string& codes);

  TLoginIdentity login_;
  TAllSysInfo* directory_ = nullptr;
  TSendWordDeps deps_;
  TSendWordView& view_;
  TRecipientPicker& pages_;
  bool sending_ = false;
};

}  // namespace arv
