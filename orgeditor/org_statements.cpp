/*
 * Builds SQL as plain strings from the values given and runs nothing itself. Variable text goes
 * through Q, alone or by way of InList; what stands directly in a statement is fixed. Departments
 * live in ADEPART and staff in ASTUFF, tied together by the department code in DEPARTCODE, where
 * the empty text means no department.
 */
#include "arv/orgeditor/org_statements.h"

#include "arv/common/text_helpers.h"
#include "arv/orgeditor/editor_texts.h"
#include "arv/platform/core/gbk.h"

namespace arv::orgsql {
namespace {

// The result must bring its own quotes, as the statements put none around it.
std::string Q(std::string_view text) { return QuoteSqlLiteral(text); }

std::string InList(const TCodes& codes) {
  std::string out = "(";
  // The separator goes before each code but the first; an empty list would give (), which IN does
  // not accept.
  for (std::size_t i = 0; i < codes.size(); ++i) out += (i ? ", " : "") + Q(codes[i]);
  return out + ")";
}

}  // namespace

// LoadTree reads the fields by these names, and a name that is not in the result reads as empty
// text, not as an error.
std::string SelectDepartments() { return "SELECT CODE, NAME, PARENTCODE, ROOTCODE FROM ADEPART ORDER BY CODE"; }

std::string SelectDepartmentCode(std::string_view code) { return "SELECT CODE FROM ADEPART WHERE CODE=" + Q(code); }

std::string InsertDepartment(std::string_view code, std::string_view name, std::string_view rootCode,
                             std::string_view parentCode) {
  return "INSERT INTO ADEPART (CODE, NAME, ROOTCODE, PARENTCODE) VALUES (" + Q(code) + ", " + Q(name) + ", " +
         Q(rootCode) + ", " + Q(parentCode) + ")";
}

std::string RenameDepartment(std::string_view code, std::string_view name) {
  return "UPDATE ADEPART SET NAME=" + Q(name) + " WHERE CODE=" + Q(code);
}

std::string SetParentCode(std::string_view code, std::string_view parentCode) {
  return "UPDATE ADEPART SET PARENTCODE=" + Q(parentCode) + " WHERE CODE=" + Q(code);
}

std::string SetRootCode(std::string_view rootCode, const TCodes& codes) {
  return "UPDATE ADEPART SET ROOTCODE=" + Q(rootCode) + " WHERE CODE IN " + InList(codes);
}

std::string DeleteDepartments(const TCodes& codes) { return "DELETE FROM ADEPART WHERE CODE IN " + InList(codes); }

std::string ClearStaffDepartments(const TCodes& codes) {
  // The empty code is the one SelectStaffOf matches for the company root, where these members are
  // then listed.
  return "UPDATE ASTUFF SET DEPARTCODE='' WHERE DEPARTCODE IN " + InList(codes);
}

std::string SelectStaffOf(std::string_view departCode) {
  return "SELECT STUFFID, NAME, SEX, DEPARTCODE FROM ASTUFF WHERE DEPARTCODE=" + Q(departCode) +
         " ORDER BY STUFFID";
}

std::string SelectStaffCode(std::string_view staffCode) {
  return "SELECT STUFFID FROM ASTUFF WHERE STUFFID=" + Q(staffCode);
}

std::string SelectStaffPassword(std::string_view staffCode) {
  return "SELECT PASSWORD FROM ASTUFF WHERE STUFFID=" + Q(staffCode);
}

std::string InsertStaff(const TStaffValues& v) {
  // Five given values and twelve fixed ones must match the seventeen columns in order.
  return "INSERT INTO ASTUFF (STUFFID, DEPARTCODE, NAME, SEX, PASSWORD, ISMANAGER, LIMCODE, STRONGSUIT, RESUME, "
         "BASFUN, SYSFUN, GROUPLIST, ISLEAVE, LEAVEMEMO, IDIOGRAPH, FORBIDFLAG, ACCESSFLAG) VALUES (" +
         Q(v.code) + ", " + Q(v.departCode) + ", " + Q(v.name) + ", " + Q(v.sex) + ", " + Q(v.password) +
         ", 'N', '-1', '', '', '', '', ';DEFAULT;', 'N', '', '', 'N', 'N')";
}

std::string UpdateStaff(std::string_view oldCode, const TStaffValues& v, bool withPassword) {
  std::string sql = "UPDATE ASTUFF SET STUFFID=" + Q(v.code) + ", DEPARTCODE=" + Q(v.departCode) +
                    ", NAME=" + Q(v.name) + ", SEX=" + Q(v.sex);
  if (withPassword) sql += ", PASSWORD=" + Q(v.password);
  // The row is found by its old code, as the same statement may give it a new one.
  return sql + " WHERE STUFFID=" + Q(oldCode);
}

std::string DeleteStaff(std::string_view staffCode) { return "DELETE FROM ASTUFF WHERE STUFFID=" + Q(staffCode); }

std::string MoveStaff(std::string_view staffCode, std::string_view departCode) {
  return "UPDATE ASTUFF SET DEPARTCODE=" + Q(departCode) + " WHERE STUFFID IN " + InList({std::string(staffCode)});
}

std::string InsertLog(std::string_view text) {
  // NOW() as text has the form YYYY-MM-DD HH:MM:SS, so the left ten characters are the date and
  // the right eight the time.
  return "INSERT INTO ASYSLOG (LOGDATE, LOGTIME, HOSTNAME, IPADDR, STUFFID, OPTYPE, THISOP) VALUES (LEFT(NOW(),10), "
         "RIGHT(NOW(),8), '', '127.0.0.1', " + Q(GbkText(orgtexts::Caption)) + ", '0', " + Q(text) + ")";
}

std::string StaffLogText(std::string_view code, std::string_view name, TStaffLog action) {
  const std::string_view what = action == TStaffLog::Added     ? orgtexts::LogAdded
                                : action == TStaffLog::Changed ? orgtexts::LogChanged
                                                               : orgtexts::LogDeleted;
  return "[" + std::string(code) + "]" + std::string(name) + GbkText(what);
}

}  // namespace arv::orgsql
