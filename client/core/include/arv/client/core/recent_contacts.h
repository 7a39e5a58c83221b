// The recent contacts: the staff the user last sent something to, kept as the per-user value
// LASTLINK ("A1;B2;", most recent first) and shown as the directory's department "@@@@".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "arv/client/core/all_sys_info.h"

namespace arv {

inline constexpr std::size_t RecentContactsShown = 6;
inline constexpr std::size_t RecentContactsKept = 7;

// Refills "@@@@" from a stored value and returns the cleaned value to store back: in order, only
// codes found in the directory and other than userId, each once, at most RecentContactsShown. An
// empty stored value leaves the department alone and gives the empty text.
std::string RefillRecentContacts(TAllSysInfo& directory, std::string_view stored, std::string_view userId);

// The value to store after a send to codes (a code list in either form): the new codes in front of
// the stored ones, each code once, at most RecentContactsKept. Empty codes give nullopt (nothing to
// store).
std::optional<std::string> MergeRecentContacts(std::string_view codes, std::string_view stored);

class TClientSettings;

// After a login: refills "@@@@" from the user's LASTLINK and stores the cleaned value back;
// returns that value.
std::string LoadRecentContacts(TClientSettings& settings, TAllSysInfo& directory, std::string_view userIdText);
// After a send to staff picked one by one: puts codes (a code list) in front of LASTLINK, then
// loads again.
void AddRecentContacts(TClientSettings& settings, TAllSysInfo& directory, std::string_view userIdText,
                       std::string_view codes);

}  // namespace arv
