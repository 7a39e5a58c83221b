#include "arv/server/db/read_lock.h"

#include "arv/common/text_helpers.h"
#include "arv/platform/core/error_text.h"

namespace arv {

bool RunUnderReadLock(TDbConnection& connection, const std::string& database, const std::function<bool()>& work,
                      std::string* error) {
  const TDbResult tables = connection.RunBound(
      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND TABLE_TYPE = 'BASE TABLE'",
      {database});
  if (!tables.ok) return Fail(error, "cannot list the tables of " + database + ": " + tables.error);
  if (tables.rows.empty()) return work();
  std::string list;
  std::string readList;
  for (std::size_t i = 0; i < tables.rows.size(); ++i) {
    const std::string name = QuoteSqlIdentifier(database) + "." + QuoteSqlIdentifier(tables.rows[i].at(0).value_or(""));
    list += (i > 0 ? ", " : "") + name;
    readList += (i > 0 ? ", " : "") + name + " READ";
  }
  // The flush also closes the tables, so their files are marked closed; it needs the RELOAD right,
  // which an account of the OA database alone lacks. The plain read lock waits for running writes
  // and holds off new ones all the same.
  TDbResult locked = connection.Run("FLUSH TABLES " + list + " WITH READ LOCK");
  if (!locked.ok) locked = connection.Run("LOCK TABLES " + readList);
  if (!locked.ok) return Fail(error, "cannot lock the tables of " + database + ": " + locked.error);
  const unsigned long holder = connection.ServerThreadId();
  const bool done = work();
  // The lock lasts as long as its link; one that broke meanwhile (the unlock then runs on a new
  // link) did not hold the writers off the whole time.
  const bool unlocked = connection.Run("UNLOCK TABLES").ok && connection.ServerThreadId() == holder;
  if (!unlocked) {
    connection.Close();
    return Fail(error, "the lock on the tables of " + database + " was lost");
  }
  return done;
}

}  // namespace arv
