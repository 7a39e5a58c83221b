// Filling an organisation directory from rows, for the tests and pictures of the client's windows.
#pragma once

#include <initializer_list>
#include <string>

#include "arv/client/core/all_sys_info.h"

namespace arv::test {

struct TDepartRow {
  std::string code;
  std::string name;  // GBK
  std::string parent;
};

struct TStaffRow {
  std::string code;
  std::string name;  // GBK
  std::string depart;
};

inline void AddDepartRows(TAllSysInfo& directory, std::initializer_list<TDepartRow> rows) {
  for (const TDepartRow& row : rows) {
    auto depart = directory.NewDepart(row.code);
    if (!depart) continue;
    depart->SetName(row.name);
    depart->SetParentCode(row.parent);
    directory.AddDepart(depart);
  }
}

inline void AddStaffRows(TAllSysInfo& directory, std::initializer_list<TStaffRow> rows) {
  for (const TStaffRow& row : rows) directory.AddMan(row.code, row.name, row.depart, "0");
}

}  // namespace arv::test
