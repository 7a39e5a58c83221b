/*
 * Keeps the recent-contacts department and the stored LASTLINK text in step. A send merges its
 * codes with the stored ones and writes the result; the reload then filters that against the
 * directory and writes it again. The department must already be in the directory, as nothing here
 * creates it.
 */
#include "arv/client/core/recent_contacts.h"

#include <algorithm>

#include "arv/client/core/client_settings.h"
#include "arv/statements/sql_values.h"

namespace arv {

std::string RefillRecentContacts(TAllSysInfo& directory, std::string_view stored, std::string_view userId) {
  std::string cleaned;
  if (stored.empty()) return cleaned;
  // Must precede the lookups: FindMan searches this department before the loaded ones, so a copy
  // left from the last refill would be found first and then refused as a duplicate.
  directory.ClearDepartMen(RecentDepartCode);
  std::size_t added = 0;
  for (const auto& code : SplitCodeList(stored)) {
    if (added == RecentContactsShown) break;
    TManInfo man;
    if (code == userId || !directory.FindMan(code, man)) continue;
    // The changed code steers the copy into "@@@@"; the member's original record stays where it
    // is.
    man.DepartCode = std::string(RecentDepartCode);
    // A repeated code is refused here, so "S2;S1;S2;" is cleaned to "S2;S1;" and counts as two.
    if (directory.AddMan(man) == 1) {
      cleaned += code;
      cleaned += ';';
      ++added;
    }
  }
  return cleaned;
}

std::optional<std::string> MergeRecentContacts(std::string_view codes, std::string_view stored) {
  if (codes.empty()) return std::nullopt;
  std::string working(codes);
  if (!stored.empty()) {
    // Keeps the last new code from running into the first stored one: "S1" and "S2;" join as
    // "S1;S2;".
    working += ';';
    working.append(stored);
  }
  TStringList kept;
  for (const auto& code : SplitCodeList(working)) {
    if (kept.size() == RecentContactsKept) break;
    if (std::find(kept.begin(), kept.end(), code) == kept.end()) kept.push_back(code);
  }
  std::string value;
  for (const auto& code : kept) value += code + ";";
  return value;
}

std::string LoadRecentContacts(TClientSettings& settings, TAllSysInfo& directory, std::string_view userIdText) {
  const std::string cleaned = RefillRecentContacts(directory, settings.ReadLastLink(userIdText), userIdText);
  settings.WriteLastLink(userIdText, cleaned);  // nothing to report when this fails
  return cleaned;
}

void AddRecentContacts(TClientSettings& settings, TAllSysInfo& directory, std::string_view userIdText,
                       std::string_view codes) {
  // Without a stored value the codes serve as their own default; the merge drops the repeats.
  const auto merged = MergeRecentContacts(codes, settings.ReadLastLink(userIdText, codes));
  if (!merged) return;
  settings.WriteLastLink(userIdText, *merged);
  LoadRecentContacts(settings, directory, userIdText);
}

}  // namespace arv
