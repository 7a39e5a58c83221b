// Whether the OA database keeps the unread index of MKNOWN (the table MKNOWNUNREAD and the three
// triggers that keep it for every writer). A database made before the index, or one whose triggers
// were dropped, has none; the poll then runs as the client sends it.
#pragma once

#include <optional>
#include <string>

#include "arv/server/db/db_connection.h"

namespace arv {

// nullopt when the database could not be asked (error then says why).
std::optional<bool> HasUnreadIndex(TDbConnection& connection, std::string* error = nullptr);

}  // namespace arv
