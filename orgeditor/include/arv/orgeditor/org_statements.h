// Every statement the organisation editor runs on its own connection, built in one place. Texts
// are GBK and go in through QuoteSqlText between the quotes each statement supplies; several codes
// are matched by an exact IN list, never by LIKE (a code may hold "_" or "%").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arv::orgsql {

using TCodes = std::vector<std::string>;

// Departments: CODE, NAME, PARENTCODE, ROOTCODE, by CODE.
std::string SelectDepartments();
// CODE of the department with this code (none when it does not exist).
std::string SelectDepartmentCode(std::string_view code);
std::string InsertDepartment(std::string_view code, std::string_view name, std::string_view rootCode,
                             std::string_view parentCode);
std::string RenameDepartment(std::string_view code, std::string_view name);
std::string SetParentCode(std::string_view code, std::string_view parentCode);
// codes must not be empty.
std::string SetRootCode(std::string_view rootCode, const TCodes& codes);
std::string DeleteDepartments(const TCodes& codes);
// The staff of these departments left without department.
std::string ClearStaffDepartments(const TCodes& codes);

// Staff of one department (the empty code: staff without department): STUFFID, NAME, SEX,
// DEPARTCODE, by STUFFID.
std::string SelectStaffOf(std::string_view departCode);
std::string SelectStaffCode(std::string_view staffCode);
std::string SelectStaffPassword(std::string_view staffCode);

struct TStaffValues {
  std::string code;  // as stored: upper case
  std::string departCode;
  std::string name;
  std::string sex;
  std::string password;  // scrambled
};
// A new member with the fixed values of a new staff row.
std::string InsertStaff(const TStaffValues& values);
// Code, department, name and sex of the row oldCode; the password only when withPassword.
std::string UpdateStaff(std::string_view oldCode, const TStaffValues& values, bool withPassword);
std::string DeleteStaff(std::string_view staffCode);
std::string MoveStaff(std::string_view staffCode, std::string_view departCode);

// One ASYSLOG row for the text, stamped by the database clock.
std::string InsertLog(std::string_view text);

enum class TStaffLog { Added, Changed, Deleted };
// "[" + code + "]" + name + the action's text.
std::string StaffLogText(std::string_view code, std::string_view name, TStaffLog action);

}  // namespace arv::orgsql
