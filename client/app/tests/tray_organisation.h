// The organisation the tray window's suites log in to: department D1 "总部" with ZHANG "张三" and
// LI "李四", both with the password "secret".
#pragma once

#include <string>
#include <utility>

#include "arv/common/text_helpers.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/private_mariadb.h"
#include "arv/testsupport/test_listener.h"

namespace arv::test {

inline void AddTrayOrganisation(const std::string& database) {
  SharedMariaDb().Execute(database, "INSERT INTO ADEPART (CODE, NAME, PARENTCODE) VALUES ('D1', '" +
                                        QuoteSqlText(Gbk("总部")) + "', '')");
  for (const auto& [code, name] : {std::pair{"ZHANG", "张三"}, std::pair{"LI", "李四"}})
    AddStaff(database, {code, Gbk(name), "secret", "D1", "2", "", "", "N"});
}

}  // namespace arv::test
