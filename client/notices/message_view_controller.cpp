/*
 * Opens inbox rows. OpenRow sends a file bundle, with its receipt ready, to the receive window and
 * any other row to the viewer. For the viewer, OpenNotice copies the row into the controller's
 * fields, shows it, marks it read on a new connection and then polls, so that the inbox catches
 * up. MarkRead and ReplyClick work from those fields, so they concern the row opened last.
 */
#include "arv/client/notices/message_view_controller.h"

#include "arv/client/notices/notice_text.h"
#include "arv/statements/notice_statements.h"

namespace arv {
namespace {

// 发送日期: / 发送时间: / 发 送 人: / 详细内容:
constexpr std::string_view DateLabel = "\xB7\xA2\xCB\xCD\xC8\xD5\xC6\xDA: ";
constexpr std::string_view TimeLabel = "\xB7\xA2\xCB\xCD\xCA\xB1\xBC\xE4: ";
constexpr std::string_view SenderLabel = "\xB7\xA2 \xCB\xCD \xC8\xCB: ";
constexpr std::string_view ContentLabel = "\xCF\xEA\xCF\xB8\xC4\xDA\xC8\xDD: ";
// 回复：
constexpr std::string_view ReplyPrefix = "\xBB\xD8\xB8\xB4\xA3\xBA";
constexpr std::string_view LineEnd = "\r\n";

}  // namespace

// Five lines ended by CR LF come before the full text; the fifth holds a single space and serves
// as the blank line.
std::string MessageViewText(const TInboxRow& row) {
  std::string text;
  for (const std::string& line : {std::string(DateLabel) + row.Date, std::string(TimeLabel) + row.Time,
                                  std::string(SenderLabel) + row.SenderName, std::string(ContentLabel), std::string(" ")})
    text += line + std::string(LineEnd);
  return text + row.FullText;
}

// Needs both State "Y" and a summary that begins with the notice prefix; KnownType is not looked
// at here.
std::string NoticeReceiptFor(const TInboxRow& row, const TLoginIdentity& user, const std::string& title) {
  if (row.State != noticetext::ReceiptWanted || !row.Summary.starts_with(noticetext::NoticePrefix)) return {};
  return ReceiptStatement(user.UserCode, row.SenderCode, NoticeReceiptText(user.UserName, title));
}

TFileNotice FileNoticeFor(const TInboxRow& row, const TLoginIdentity& user) {
  TFileNotice notice{row.KnownLink, row.KnownId, row.SenderName, row.SenderCode, {}};
  if (row.State == noticetext::ReceiptWanted && row.Summary.starts_with(noticetext::FilePrefix))
    notice.Receipt =
        ReceiptStatement(user.UserCode, row.SenderCode, FileReceiptText(user.UserName, FileNoticeTitle(row.Summary)));
  return notice;
}

TMarkReadResult MarkNoticeRead(const TStatementLinkFactory& links, const TLoginIdentity& user,
                               const std::string& knownId, const std::string& receipt) {
  TMarkReadResult result;
  // Built before connecting, so a row without a valid statement costs no connection.
  const std::optional<std::string> update = MarkReadStatement(knownId, user.UserCode);
  if (!update || !links) return result;
  const std::shared_ptr<TNoticeLink> link = links(user.ServerHost, user.ServerPort);
  // Login returns 1 on success; any other value ends here with both flags false.
  if (!link || !link->Reconnect() || link->Login(user.UserIdText, user.PasswordText) != 1) return result;
  result.Marked = link->ExecSQL(*update);
  // A receipt for a row that could not be marked would go out again when the row is opened again.
  if (result.Marked && !receipt.empty()) result.ReceiptSent = link->ExecSQL(receipt);
  return result;
}

// The poller and the window are held by reference and must outlive the controller.
TMessageViewController::TMessageViewController(TMessageViewDeps deps, TNoticePoller& poller,
                                               TMessageViewWindow& window)
    : deps_(std::move(deps)), poller_(poller), window_(window) {}

void TMessageViewController::OpenRow(const TInboxRow& row) {
  const TLoginIdentity user = deps_.Identity();
  if (row.KnownType != noticetext::KindFile) {
    OpenNotice(row, user);
    return;
  }
  const TReceiveFilesHandOver& receive = deps_.ReceiveFiles;
  // With the receive window already showing, the click does nothing and the row stays unread,
  // since marking it is that window's task.
  if (!receive.Open || (receive.IsShowing && receive.IsShowing())) return;
  receive.Open(FileNoticeFor(row, user));
}

void TMessageViewController::OpenNotice(const TInboxRow& row, const TLoginIdentity& user) {
  title_ = NoticeTitle(row.KnownType, row.Summary, row.FirstLine);
  senderName_ = row.SenderName;
  knownId_ = row.KnownId;
  senderCode_ = row.SenderCode;
  // Replying sends a notice, so it needs the right to send one.
  window_.SetReplyEnabled(!title_.empty() && user.MaySendNotices);
  window_.SetViewText(MessageViewText(row));
  fullText_ = row.FullText;
  receipt_ = NoticeReceiptFor(row, user, title_);
  const bool wasShowing = window_.IsShowing();
  window_.ShowWindow();
  if (!wasShowing) window_.SetReplyEnabled(user.MaySendNotices);
  // Marking comes before the poll: the poll returns unread rows only, so a row marked in time
  // drops out of the inbox. The poll can also remove the row that was passed in, so it must not be
  // used after this.
  MarkRead();
  poller_.MessTimerTimer();
}

void TMessageViewController::MarkRead() {
  // Opening the same row twice marks it twice but sends one receipt; one that failed is tried
  // again, as only a sent one is remembered.
  const bool receiptDue = !receipt_.empty() && !receiptsSent_.contains(knownId_);
  const TMarkReadResult result =
      MarkNoticeRead(deps_.StatementLinks, deps_.Identity(), knownId_, receiptDue ? receipt_ : std::string());
  if (result.ReceiptSent) receiptsSent_.insert(knownId_);
}

void TMessageViewController::ReplyClick() {
  if (!deps_.Reply) return;
  deps_.Reply({senderCode_, senderName_, title_, std::string(ReplyPrefix) + title_});
}

}  // namespace arv
