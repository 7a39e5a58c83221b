// Opening an inbox row (TFormMessage.Button_viewClick) and the viewer's logic (TFormMessageView):
// the text shown, the title, the read receipt, marking read on a connection of its own, and the
// hand-overs to the notice composer ("回复") and to the receive window (file bundles).
#pragma once

#include <functional>
#include <set>
#include <string>

#include "arv/client/notices/notice_inbox.h"
#include "arv/client/notices/notice_link.h"
#include "arv/client/notices/notice_poller.h"

namespace arv {

// The composer opened as a reply: to the sender, with the title "回复：" + Title.
struct TReplyRequest {
  std::string SenderCode;
  std::string SenderName;
  std::string Title;
  std::string ReplyTitle;
};

// A file bundle for the receive window, which loads it when shown, marks the row read, then runs
// Receipt (a statement, or empty for none) and polls.
struct TFileNotice {
  std::string FileId;  // KNOWNLINK
  std::string KnownId;
  std::string SenderName;
  std::string SenderCode;
  std::string Receipt;
};

struct TReceiveFilesHandOver {
  std::function<bool()> IsShowing;
  std::function<void(const TFileNotice&)> Open;
};

// The viewer window.
class TMessageViewWindow {
 public:
  virtual ~TMessageViewWindow() = default;
  virtual bool IsShowing() const = 0;
  virtual void ShowWindow() = 0;
  virtual void HideWindow() = 0;
  virtual void SetViewText(const std::string& gbk) = 0;  // lines end in CR LF
  virtual void SetReplyEnabled(bool enabled) = 0;
};

struct TMessageViewDeps {
  std::function<TLoginIdentity()> Identity;  // taken fresh at every use
  TStatementLinkFactory StatementLinks;
  TReceiveFilesHandOver ReceiveFiles;
  std::function<void(const TReplyRequest&)> Reply;
};

// The viewer's text: date, time, sender, "详细内容: " and a blank line, then the full text.
std::string MessageViewText(const TInboxRow& row);
// The receipt for opening the row as a notice (empty when none is asked for).
std::string NoticeReceiptFor(const TInboxRow& row, const TLoginIdentity& user, const std::string& title);
// The bundle with its receipt, as the receive window gets it.
TFileNotice FileNoticeFor(const TInboxRow& row, const TLoginIdentity& user);

struct TMarkReadResult {
  bool Marked = false;       // the update ran successfully
  bool ReceiptSent = false;  // the receipt ran successfully
};
// Connects a statement connection, logs in, marks the row read and, only when that succeeded and
// a receipt is given, sends it. Nothing is shown on failure.
TMarkReadResult MarkNoticeRead(const TStatementLinkFactory& links, const TLoginIdentity& user,
                               const std::string& knownId, const std::string& receipt);

class TMessageViewController {
 public:
  TMessageViewController(TMessageViewDeps deps, TNoticePoller& poller, TMessageViewWindow& window);

  // Button_viewClick on the selected row.
  void OpenRow(const TInboxRow& row);
  // Marks the shown row read, with its receipt once per row.
  void MarkRead();
  void ReplyClick();
  void CloseClick() { window_.HideWindow(); }

  const std::string& SenderName() const { return senderName_; }
  const std::string& SenderCode() const { return senderCode_; }
  const std::string& FullText() const { return fullText_; }
  const std::string& KnownId() const { return knownId_; }
  const std::string& Title() const { return title_; }
  const std::string& Receipt() const { return receipt_; }

 private:
  void OpenNotice(const TInboxRow& row, const TLoginIdentity& user);

  TMessageViewDeps deps_;
  TNoticePoller& poller_;
  TMessageViewWindow& window_;
  std::string senderName_;
  std::string senderCode_;
  std::string fullText_;
  std::string knownId_;
  std::string title_;
  std::string receipt_;
  std::set<std::string> receiptsSent_;  // KNOWNIDs whose receipt went out
};

}  // namespace arv
