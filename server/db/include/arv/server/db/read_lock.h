// Work on a database's files while the database takes no writes: its tables flushed to disk and
// read-locked for the length of the work.
#pragma once

#include <functional>
#include <string>

#include "arv/server/db/db_connection.h"

namespace arv {

// Read-locks every base table of database on connection (flushed first where the account may),
// runs work, and unlocks. Writers of those tables wait meanwhile; readers go on. False, without
// running work, when the lock cannot be taken, and false when it was lost during the work (error
// then says why); otherwise work's result.
bool RunUnderReadLock(TDbConnection& connection, const std::string& database, const std::function<bool()>& work,
                      std::string* error = nullptr);

}  // namespace arv
