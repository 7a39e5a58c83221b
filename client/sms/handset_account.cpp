/*
 * Reads and writes the SMS account and the gateway settings through TClientSettings. Name and
 * password are scrambled on saving and unscrambled on loading with the same key_, so an account
 * has to be loaded with the key it was saved under.
 */
#include "arv/client/sms/handset_account.h"

#include "arv/client/core/client_settings.h"
#include "arv/common/text_helpers.h"

#ifndef ARVONA_SMS_ACCOUNT_KEY
#define ARVONA_SMS_ACCOUNT_KEY "hS"
#endif

namespace arv {

std::string_view DefaultHandsetKey() { return ARVONA_SMS_ACCOUNT_KEY; }

// The settings are held by reference and must outlive the store.
THandsetStore::THandsetStore(TClientSettings& settings, std::string key)
    : settings_(settings), key_(key.empty() ? std::string(DefaultHandsetKey()) : std::move(key)) {}

THandsetAccount THandsetStore::LoadAccount() const {
  return {UnscrambleText(key_, settings_.ReadSystemText(TClientKey::HandsetName)),
          UnscrambleText(key_, settings_.ReadSystemText(TClientKey::HandsetPass))};
}

bool THandsetStore::SaveAccount(const THandsetAccount& account, std::string* error) {
  // The password is written only after the name has been; if that second write fails, the new name
  // is already written.
  return settings_.WriteSystemText(TClientKey::HandsetName, ScrambleText(key_, account.Name), error) &&
         settings_.WriteSystemText(TClientKey::HandsetPass, ScrambleText(key_, account.Pass), error);
}

std::string THandsetStore::GatewayHost() const { return settings_.ReadSystemText(TClientKey::SmsHost); }

std::string THandsetStore::RegisterPage() const { return settings_.ReadSystemText(TClientKey::SmsRegisterPage); }

}  // namespace arv
