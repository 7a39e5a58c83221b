/*
 * Checks in one metadata query whether the current database has the MKNOWNUNREAD table and its
 * three triggers on MKNOWN.
 */
#include "arv/server/db/unread_index.h"

namespace arv {

std::optional<bool> HasUnreadIndex(TDbConnection& connection, std::string* error) {
  const TDbResult r = connection.Run(
      "SELECT (SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME = 'MKNOWNUNREAD'), (SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE "
      "TRIGGER_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = 'MKNOWN' AND TRIGGER_NAME IN "
      "('MKNOWNUNREAD_INSERT', 'MKNOWNUNREAD_UPDATE', 'MKNOWNUNREAD_DELETE'))");
  // An empty optional means the check itself failed, which callers must keep apart from false.
  if (!r.ok || r.rows.size() != 1 || r.rows[0].size() != 2) {
    if (error) *error = r.ok ? "unexpected result shape" : r.error;
    return std::nullopt;
  }
  // Counts compare as text; a table with two triggers yields "1" and "2", hence false.
  return r.rows[0][0] == "1" && r.rows[0][1] == "3";
}

}  // namespace arv
