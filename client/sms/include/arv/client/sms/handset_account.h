// The stored SMS account and the gateway's settings, kept in the user's own settings file (readable
// by its owner only): HandsetName and HandsetPass scrambled under the account key, SMSHOST and
// SMSREGPAGE as they are.
#pragma once

#include <string>
#include <string_view>

namespace arv {

class TClientSettings;

// The key the account is scrambled under unless the build names another.
std::string_view DefaultHandsetKey();

struct THandsetAccount {
  std::string Name;  // the account's phone number, as typed
  std::string Pass;
  bool Complete() const { return !Name.empty() && !Pass.empty(); }
};

class THandsetStore {
 public:
  // An empty key stands for DefaultHandsetKey().
  explicit THandsetStore(TClientSettings& settings, std::string key = {});

  // Missing values read as the empty text.
  THandsetAccount LoadAccount() const;
  bool SaveAccount(const THandsetAccount& account, std::string* error = nullptr);

  std::string GatewayHost() const;
  std::string RegisterPage() const;

 private:
  TClientSettings& settings_;
  std::string key_;
};

}  // namespace arv
