/*
 * Moves the SMS account between its store and the window's two fields, and opens the registration
 * page. The constructor dereferences Settings, so it must be set.
 */
#include "arv/client/sms/login_handset.h"

#include "arv/client/sms/sms_gateway.h"
#include "arv/client/sms/sms_texts.h"

namespace arv {

TLoginHandset::TLoginHandset(TLoginHandsetDeps deps, TLoginHandsetView& view)
    : deps_(std::move(deps)),
      view_(view),
      store_(*deps_.Settings, deps_.AccountKey) {}

void TLoginHandset::LoadAccount() {
  const THandsetAccount account = store_.LoadAccount();
  view_.SetUserText(account.Name);
  view_.SetPassText(account.Pass);
}

// Empty fields are saved as they are; THandset::SendClick later refuses an incomplete account.
bool TLoginHandset::SaveAccount() {
  if (store_.SaveAccount({view_.UserText(), view_.PassText()})) return true;
  SmsBox(sms_texts::SaveFailed);
  return false;
}

// The page is opened only when it is set and is a web address; without an OpenPage function a good
// address does nothing.
void TLoginHandset::RegisterClick() {
  const std::string page = store_.RegisterPage();
  if (page.empty()) SmsBox(sms_texts::NoRegisterPage);
  else if (!IsWebPageAddress(page)) SmsBox(sms_texts::BadRegisterPage);
  else if (deps_.OpenPage) deps_.OpenPage(page);
}

}  // namespace arv
