/*
 * Takes a notice from the window's fields to the database and resets the composer around it. Send
 * collects the codes and targets from the pages, checks them together with title and text, and
 * only then opens a connection of its own for the statements. TSendWordLink stands between that
 * sequence and TWorkSocket. The view and the pages are held by reference and must outlive
 * TSendWord, which also hands its directory on to the pages.
 */
#include "arv/client/sendword/send_word.h"

#include <limits>

#include "arv/client/core/recent_contacts.h"
#include "arv/client/sendword/notice_checks.h"
#include "arv/client/sendword/send_word_texts.h"
#include "arv/common/text_helpers.h"
#include "arv/statements/sql_values.h"

namespace arv {

namespace {

// Forwards each call to the socket it shares ownership of, so that TSendWord depends on the
// interface alone.
class TWorkSocketWordLink : public TSendWordLink {
 public:
  explicit TWorkSocketWordLink(std::shared_ptr<TWorkSocket> socket) : socket_(std::move(socket)) {}
  void SetOnError(std::function<void()> notification) override { socket_->SetOnError(std::move(notification)); }
  bool Reconnect() override { return socket_->Reconnect(); }
  int Login(std::string_view userField, std::string_view passwordField) override {
    return socket_->Login(userField, passwordField);
  }
  bool ExecSQL(std::string_view sql) override { return socket_->ExecSQL(sql); }

 private:
  std::shared_ptr<TWorkSocket> socket_;
};

void Warn(const std::string& text) { ShowMessageBox(text, sendword_texts::BoxCaption(), MB_ICONWARNING); }

// Blanks in the sense of the title check: control bytes and spaces at either end.
bool IsBlankText(std::string_view text) {
  // The bytes have to be read as unsigned: the first byte of a GBK character is above 0x7F, and as
  // a signed char it would be negative and count as blank. An empty title is blank too.
  for (unsigned char c : text)
    if (c > ' ') return false;
  return true;
}

}  // namespace

TSendWordLinkFactory WorkSocketWordLinkFactory(TWorkSocket::TPumpHook pump) {
  return [pump = std::move(pump)](const std::string& host, int port) -> std::shared_ptr<TSendWordLink> {
    // Tested before the cast, which would otherwise wrap: 65537 would quietly become port 1.
    if (port < 1 || port > std::numeric_limits<std::uint16_t>::max()) return nullptr;
    auto socket = TWorkSocket::Create(host, static_cast<std::uint16_t>(port), 'S');
    if (pump) socket->SetPumpHook(pump);
    return std::make_shared<TWorkSocketWordLink>(std::move(socket));
  };
}

TSendWord::TSendWord(TLoginIdentity login, TAllSysInfo* directory, TSendWordDeps deps, TSendWordView& view,
                     TRecipientPicker& pages)
    : login_(std::move(login)), directory_(directory), deps_(std::move(deps)), view_(view), pages_(pages) {
  // Filled in once here so that Send can call the factory without a test; calling an empty
  // std::function throws.
  if (!deps_.LinkFactory) deps_.LinkFactory = WorkSocketWordLinkFactory({});
  pages_.SetDirectory(directory_);
  // The pages keep a callback that holds `this`, so this object has to stay in place for as long
  // as they may call NoteSent.
  pages_.SetRecentContacts([this](const std::string& codes) { AddRecentContacts(codes); });
}

void TSendWord::SetLogin(TLoginIdentity login, TAllSysInfo* directory) {
  login_ = std::move(login);
  directory_ = directory;
  // The pages have a directory pointer of their own; both must change together, or the pages would
  // go on reading the directory of the previous login.
  pages_.SetDirectory(directory_);
}

void TSendWord::AddRecentContacts(const std::string& codes) {
  // An injected function takes precedence. Without one, both Settings and a directory are needed,
  // or nothing is recorded.
  if (deps_.AddRecentContacts) {
    deps_.AddRecentContacts(codes);
  } else if (deps_.Settings && directory_) {
    // The qualification is required: inside the class the plain name finds the member function,
    // not the free one.
    arv::AddRecentContacts(*deps_.Settings, *directory_, login_.UserIdText, codes);
  }
}

void TSendWord::FormShow() {
  pages_.Reset();
  view_.ClearEntry();
  view_.ShowPages();
}

void TSendWord::PrepareReply(std::string_view senderCode, std::string_view title) {
  pages_.PrepareReply(senderCode);
  // A composer already open keeps what the user typed there; only the recipients change.
  if (view_.TitleText().empty()) view_.SetTitleText(sendword_texts::ReplyPrefix() + std::string(title));
  view_.ShowPages();
}

bool TSendWord::CheckRecipients(const std::string& codes) {
  // Tests the chosen codes, not the targets: a notice addressed to the sender alone has no targets
  // but still passes and is stored as a notice row.
  if (!codes.empty()) return true;
  switch (pages_.ActivePage()) {
    case rpDeparts:
      Warn(sendword_texts::NoDepartChosen());
      break;
    case rpGroups:
      Warn(sendword_texts::NoGroupChosen());
      break;
    default:
      Warn(sendword_texts::NoStaffChosen());
      break;
  }
  view_.Focus(TSendWordFocus::PageList);
  return false;
}

TSendOutcome TSendWord::ButtonSendClick() {
  // Covers the whole of Send, including the checks and warnings that run before the button is
  // disabled. A click that arrives meanwhile is refused without a message.
  if (sending_) return TSendOutcome::Refused;
  sending_ = true;
  const TSendOutcome outcome = Send();
  sending_ = false;
  return outcome;
}

TSendOutcome TSendWord::Send() {
  const std::string codes = pages_.CollectRecipients();
  const std::string targets = pages_.MakeTargets(codes, login_.UserCode);
  if (!CheckRecipients(codes)) return TSendOutcome::Refused;

  TNoticeRow row;
  row.Title = view_.TitleText();
  if (IsBlankText(row.Title)) {
    Warn(sendword_texts::BlankTitle());
    view_.Focus(TSendWordFocus::Title);
    return TSendOutcome::Refused;
  }
  row.SendDepart = login_.UserDepartCode;
  row.Sender = login_.UserCode;
  row.AccStuffs = codes;
  row.Important = view_.ImportantChecked() ? 'Y' : 'N';
  row.Text = view_.ContentText();
  const char receipt = view_.ReceiptChecked() ? 'Y' : 'N';
  // Before anything is written: a notice row without its delivery row would reach nobody.
  if (const auto problem = CheckNotice(row, targets, receipt)) {
    Warn(problem->Message);
    view_.Focus(problem->Field == TNoticeField::Title  ? TSendWordFocus::Title
                : problem->Field == TNoticeField::Text ? TSendWordFocus::Content
                                                       : TSendWordFocus::PageList);
    return TSendOutcome::Refused;
  }

  // From here on, both ways out have to release the link and enable the button again.
  view_.SetSendEnabled(false);
  std::shared_ptr<TSendWordLink> link = deps_.LinkFactory(login_.ServerHost, login_.ServerPort);
  bool linked = false;
  if (link) {
    // Registered before Reconnect, so that the notification is already in place while the link is
    // being made.
    if (deps_.OnLostLink) link->SetOnError(deps_.OnLostLink);
    // Login runs only after a successful connect, and 1 is the one result that counts as logged
    // in.
    linked = link->Reconnect() && link->Login(login_.UserIdText, login_.PasswordText) == 1;
  }
  if (!linked) {
    if (deps_.OnLinkFailure) deps_.OnLinkFailure();
    Warn(sendword_texts::SendFailed());
    link.reset();
    view_.SetSendEnabled(true);
    return TSendOutcome::Failed;
  }

  // The notice row goes first because the delivery row looks up its INFOID. If this insert fails
  // the second must not run, or it would link the recipients to the sender's previous notice.
  bool ok = link->ExecSQL(BuildNoticeInsert(row));
  if (ok && !targets.empty())
    ok = link->ExecSQL(BuildNoticeMessageInsert(row.Sender, targets, row.Title, row.Text, receipt));
  if (ok) {
    ShowMessageBox(sendword_texts::SendDone(), sendword_texts::BoxCaption(), MB_OK);
    // Gets the chosen codes, not the targets. The entry is cleared only on this branch, so after a
    // failure title and text are still there for another try.
    pages_.NoteSent(codes);
    view_.ClearEntry();
  } else {
    Warn(sendword_texts::SendFailed());
  }
  link.reset();
  view_.SetSendEnabled(true);
  return ok ? TSendOutcome::Sent : TSendOutcome::Failed;
}

}  // namespace arv
