/*
 * Looks up the stored passwords for one login code with a single bound SELECT, so an unknown code
 * gives an empty vector while a failed query gives nullopt.
 */
#include "arv/server/db/db_login.h"

namespace arv {

std::optional<std::vector<std::string>> LookupLoginPasswords(TDbConnection& connection, std::string_view code,
                                                             std::string* error) {
  TDbResult r = connection.RunBound("SELECT PASSWORD FROM ASTUFF WHERE STUFFID=? ORDER BY STUFFID",
                                   {std::string(code)});
  // The loop below reads row[0] unchecked, so a result without exactly one column stops here.
  if (!r.ok || r.columnNames.size() != 1) {
    if (error) *error = r.ok ? "unexpected result shape" : r.error;
    return std::nullopt;
  }
  std::vector<std::string> passwords;
  passwords.reserve(r.rows.size());
  for (TDbRow& row : r.rows) passwords.push_back(row[0].value_or(std::string()));
  return passwords;
}

}  // namespace arv
