// The loads after a login: departments, staff, communication groups, the user's rights and the
// server's clock. Columns are read by position.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arv/statements/statement_shape.h"

namespace arv {

// PARENTCODE, CODE, NAME of every department, by parent code.
std::string DepartsStatement();
// NAME, STUFFID, DEPARTCODE, LIMCODE of the staff in service.
std::string StaffStatement();
// COMID, COMNAME, DEPARTLIST, STUFFLIST of the user's own and the public groups.
std::string ComGroupsStatement(std::string_view userCode);
// BASFUN, GROUPLIST of the user.
std::string OwnFunctionsStatement(std::string_view userCode);
// BASFUN of the rights groups whose CODE occurs in the group list.
std::string GroupFunctionsStatement(std::string_view groupList);
// NOW(), with a blank before and after.
std::string ServerTimeStatement();

// The shapes of the statements above, for the server's catalogue.
std::vector<const TStatementShape*> LoginShapes();

}  // namespace arv
