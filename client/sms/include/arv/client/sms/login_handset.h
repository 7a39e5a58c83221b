// The account window's logic (TFormLoginHandset without its window): the stored account shown and
// saved, and the provider's registration page.
#pragma once

#include <functional>
#include <string>

#include "arv/client/sms/handset_account.h"

namespace arv {

class TClientSettings;

// The window's side; texts are GBK.
class TLoginHandsetView {
 public:
  virtual ~TLoginHandsetView() = default;
  virtual std::string UserText() const = 0;  // Edit_user
  virtual std::string PassText() const = 0;  // Edit_pass
  virtual void SetUserText(const std::string& text) = 0;
  virtual void SetPassText(const std::string& text) = 0;
};

struct TLoginHandsetDeps {
  TClientSettings* Settings = nullptr;
  std::string AccountKey;  // empty: DefaultHandsetKey()
  // Opens a web page in the user's browser.
  std::function<void(const std::string& address)> OpenPage;
};

class TLoginHandset {
 public:
  TLoginHandset(TLoginHandsetDeps deps, TLoginHandsetView& view);

  // FormShow: the stored account into the fields.
  void LoadAccount();
  // Button1 "确定": true when the account was saved and the window may close. Starting at logon
  // is the settings window's business and stays as it is.
  bool SaveAccount();
  // Button2 "网上注册".
  void RegisterClick();

 private:
  TLoginHandsetDeps deps_;
  TLoginHandsetView& view_;
  THandsetStore store_;
};

}  // namespace arv
