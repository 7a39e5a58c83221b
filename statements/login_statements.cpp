/*
 * Builds the texts of the queries that fetch departments, staff, communication groups, functions
 * and the server's clock. Each builder renders a shape kept in a function-local static, so the
 * pattern is parsed once, on first use, and a malformed one throws std::logic_error there.
 * LoginShapes hands out the same objects, so a text rendered here is matched against the very
 * pattern it came from.
 */
#include "arv/statements/login_statements.h"

namespace arv {
namespace {

const TStatementShape& DepartsShape() {
  static const TStatementShape shape("departments", TStatementKind::query,
                                     "SELECT PARENTCODE, CODE, NAME FROM ADEPART ORDER BY PARENTCODE");
  return shape;
}

const TStatementShape& StaffShape() {
  static const TStatementShape shape("staff in service", TStatementKind::query,
                                     "SELECT NAME, STUFFID, DEPARTCODE, LIMCODE FROM ASTUFF WHERE ISLEAVE='N'");
  return shape;
}

const TStatementShape& ComGroupsShape() {
  static const TStatementShape shape(
      "own and public communication groups", TStatementKind::query,
      "SELECT COMID, COMNAME, DEPARTLIST, STUFFLIST FROM MCOMLIST WHERE STUFFID={text:sender} OR STUFFID=''");
  return shape;
}

const TStatementShape& OwnFunctionsShape() {
  static const TStatementShape shape("own functions and groups", TStatementKind::query,
                                     "SELECT BASFUN, GROUPLIST FROM ASTUFF WHERE STUFFID={text:sender}");
  return shape;
}

// The value stands left of LIKE and the pattern comes from each row: with the list ';A;B;' the row
// whose CODE is A gives '%;A;%' and matches.
const TStatementShape& GroupFunctionsShape() {
  static const TStatementShape shape("functions of the user's groups", TStatementKind::query,
                                     "SELECT BASFUN FROM AGROUP WHERE {text} LIKE CONCAT(CONCAT('%;', CODE), ';%')");
  return shape;
}

// The blanks around the query are literal bytes of the shape, so a match requires them.
const TStatementShape& ServerTimeShape() {
  static const TStatementShape shape("server time", TStatementKind::query, " SELECT {now} ");
  return shape;
}

}  // namespace

std::string DepartsStatement() { return DepartsShape().Render({}); }
std::string StaffStatement() { return StaffShape().Render({}); }
std::string ComGroupsStatement(std::string_view userCode) { return ComGroupsShape().Render({ShapeText(userCode)}); }
std::string OwnFunctionsStatement(std::string_view userCode) {
  return OwnFunctionsShape().Render({ShapeText(userCode)});
}
std::string GroupFunctionsStatement(std::string_view groupList) {
  return GroupFunctionsShape().Render({ShapeText(groupList)});
}
std::string ServerTimeStatement() { return ServerTimeShape().Render({}); }

// The pointers stay valid until the statics are destroyed at program exit.
std::vector<const TStatementShape*> LoginShapes() {
  return {&DepartsShape(),       &StaffShape(),          &ComGroupsShape(),
          &OwnFunctionsShape(),  &GroupFunctionsShape(), &ServerTimeShape()};
}

}  // namespace arv
