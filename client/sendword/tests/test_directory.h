// A small organisation for the composer's tests. Sender A1.
//
//   NODEPART  X1                 (department code names no department)
//   @@@@      C2                 (recent contact; also stands in C)
//   A         A1, A2
//   B                            (no staff of its own)
//     C       C1, C2
//       D     D1
//   groups G1: staff ;C1;X1;  departments ;A;
//          G2: staff ;A2;C1; departments ;C;
#pragma once

#include <memory>
#include <string>

#include "arv/client/core/all_sys_info.h"
#include "arv/testsupport/directory_rows.h"

namespace arv::test {

inline constexpr const char* Sender = "A1";

inline std::unique_ptr<TAllSysInfo> MakeDirectory() {
  auto dir = std::make_unique<TAllSysInfo>();
  AddDepartRows(*dir, {{"@@@@", "recent", ""}, {"A", "dA", ""}, {"B", "dB", ""}, {"C", "dC", "B"}, {"D", "dD", "C"}});
  AddStaffRows(*dir, {{"A1", "nA1", "A"}, {"A2", "nA2", "A"}, {"C1", "nC1", "C"}, {"C2", "nC2", "C"},
                      {"D1", "nD1", "D"}, {"X1", "nX1", "GONE"}, {"C2", "nC2", "@@@@"}});
  dir->AddComGroup("G1", "g1", ";A;", ";C1;X1;");
  dir->AddComGroup("G2", "g2", ";C;", ";A2;C1;");
  return dir;
}

}  // namespace arv::test
