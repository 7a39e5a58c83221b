/*
 * Keeps the list of recipient numbers and runs one gateway request at a time for it. SendClick
 * checks the list, the account and the host, then gives the finished address to a worker thread.
 * The worker posts the reply back, and Answered joins the thread, shows the result and lets the
 * next send start. The worker touches neither numbers_ nor sending_; it shares the atomic stop_
 * with the destructor.
 */
#include "arv/client/sms/handset.h"

#include <algorithm>
#include <stdexcept>

#include "arv/client/sms/sms_texts.h"
#include "arv/common/text_helpers.h"

namespace arv {
namespace {

// The add handler's silent return with an empty field; the list itself has no bound.
constexpr std::size_t kQuietListSize = 98;

}  // namespace

TSmsAnswer AnswerOfReply(const THttpReply& reply) {
  switch (reply.Outcome) {
    case THttpOutcome::Answered:
      // Any 2xx page is read for its wording; another status, such as 404, gives the general
      // gateway error without looking at the body.
      if (reply.Status >= 200 && reply.Status < 300) return ReadGatewayAnswer(PageBodyText(reply.Body));
      return {false, SmsGbk(sms_texts::GatewayError)};
    case THttpOutcome::TimedOut:
      return {false, SmsGbk(sms_texts::GatewayTimeout)};
    case THttpOutcome::CannotConnect:
      return {false, SmsGbk(sms_texts::CannotConnect)};
    case THttpOutcome::Aborted:
      return {false, {}};
    case THttpOutcome::Failed:
      break;
  }
  return {false, SmsGbk(sms_texts::GatewayError)};
}

THandset::THandset(THandsetDeps deps, THandsetView& view)
    : deps_(std::move(deps)),
      view_(view),
      store_(*deps_.Settings, deps_.AccountKey),
      self_(std::make_shared<THandset*>(this)) {
  if (!deps_.Settings || !deps_.Post) throw std::invalid_argument("THandset needs the settings and a Post");
  if (!deps_.Http) deps_.Http = std::make_shared<TCurlHttpGetter>();
}

THandset::~THandset() {
  // Raised before the join, so that a running request ends at its next poll instead of holding the
  // destructor until the timeout. Destroying a std::thread that is still joinable would end the
  // program.
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

void THandset::FormShow() {
  view_.SetStateText(SmsGbk(sms_texts::StateIdle));
  ShowList();
}

void THandset::ShowList() {
  view_.ShowNumbers(numbers_);
  view_.SetCountText(std::to_string(numbers_.size()));
}

void THandset::AddNumberClick() {
  const std::string typed = view_.HandsetText();
  // Blank input is ignored silently from 99 numbers on; with 98 or fewer it falls through to the
  // length box.
  if (TrimText(typed).empty() && numbers_.size() > kQuietListSize) return;
  if (typed.size() != HandsetNumberLength) {
    SmsBox(sms_texts::WrongNumberLength);
    view_.FocusHandset();
    return;
  }
  // A number already in the list is not added twice, but the field is cleared as for a new one.
  if (std::find(numbers_.begin(), numbers_.end(), typed) == numbers_.end()) numbers_.push_back(typed);
  ShowList();
  view_.ClearHandset();
}

void THandset::DeleteNumberClick() {
  const int selected = view_.SelectedNumber();
  if (selected < 0 || static_cast<std::size_t>(selected) >= numbers_.size()) return;
  numbers_.erase(numbers_.begin() + selected);
  ShowList();
}

void THandset::SettingsClick() { view_.RunAccountDialog(); }

bool THandset::SendClick() {
  if (sending_) return false;
  // Read afresh: an account changed in the settings window applies at once.
  const THandsetAccount account = store_.LoadAccount();
  if (numbers_.empty()) {
    SmsBox(sms_texts::NoRecipients);
    return false;
  }
  if (!account.Complete()) {
    SmsBox(sms_texts::NoAccount);
    view_.RunAccountDialog();
    return false;
  }
  const std::string host = store_.GatewayHost();
  if (host.empty()) {
    SmsBox(sms_texts::NoGateway);
    return false;
  }
  const auto base = GatewayBase(host);
  if (!base) {
    SmsBox(sms_texts::BadGateway);
    return false;
  }
  const TSmsMessage message{account.Name, account.Pass, numbers_, view_.ContentText(), view_.SignatureText()};
  std::string url = *base + GatewayTarget(message);

  sending_ = true;
  view_.SetSendEnabled(false);
  view_.SetStateText(SmsGbk(sms_texts::StateSending));
  if (worker_.joinable()) worker_.join();
  // The posted function may run after this object is gone; the lock then fails and the reply is
  // dropped. The worker itself may use "this", because the destructor joins it before the members
  // go.
  std::weak_ptr<THandset*> weak = self_;
  worker_ = std::thread([this, weak, url = std::move(url)] {
    THttpReply reply = deps_.Http->Get(url, deps_.Timeout, stop_);
    if (stop_) return;
    deps_.Post([weak, reply = std::move(reply)] {
      if (const auto self = weak.lock()) (*self)->Answered(reply);
    });
  });
  return true;
}

void THandset::Answered(const THttpReply& reply) {
  // Posting is the worker's last step, so this wait is short. Post must not run the function on
  // the worker itself, since a thread cannot join itself.
  if (worker_.joinable()) worker_.join();
  sending_ = false;
  view_.SetStateText(SmsGbk(sms_texts::StateDone));
  const TSmsAnswer answer = AnswerOfReply(reply);
  if (reply.Outcome != THttpOutcome::Aborted) SmsBoxGbk(answer.Message);
  view_.SetSendEnabled(true);
}

}  // namespace arv
