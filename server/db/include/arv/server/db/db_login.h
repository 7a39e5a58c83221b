#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arv/server/db/db_connection.h"

namespace arv {

// The stored (scrambled) passwords of the ASTUFF rows whose STUFFID equals code, ordered by
// STUFFID; the code is bound as a value. NULL passwords come back as the empty text. nullopt
// when the lookup failed (error then says why).
std::optional<std::vector<std::string>> LookupLoginPasswords(TDbConnection& connection, std::string_view code,
                                                             std::string* error = nullptr);

}  // namespace arv
