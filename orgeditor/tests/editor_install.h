// An installation for the editor's window tests: a product key in memory and a tree in a
// temporary folder whose system.ini points at one database of the private MariaDB.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "arv/common/text_helpers.h"
#include "arv/platform/core/key_store.h"
#include "arv/product/product_key.h"
#include "arv/server/db/db_connection.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/private_mariadb.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {

class TEditorInstall {
 public:
  explicit TEditorInstall(const std::string& database, std::string_view compName = "示例公司") {
    WriteProductValue(store_, ProductValue::CopyPath, dir_.Path().string());
    WriteProductValue(store_, ProductValue::DocRoot, "lumOA");
    WriteProductValue(store_, ProductValue::CompName, Gbk(compName));
    WriteProductValue(store_, ProductValue::IP, "10.0.0.5");
    WriteProductValue(store_, ProductValue::Port, "8080");
    const TPrivateMariaDb& server = SharedMariaDb();
    WriteFileBytes(dir_.Path() / "lumOA" / "oa" / "config" / "system.ini",
                   "[system]\nhost=127.0.0.1:" + std::to_string(server.Port()) + "\nuser=" + server.User() +
                       "\npassword=" + server.Password() + "\ndb=" + database + "\n");
  }

  TKeyStore& Store() { return store_; }

 private:
  TTempFolder dir_;
  TMemoryKeyStore store_;
};

// Seeding rows: departments as code, parent and name (UTF-8), staff as code, department and name.
inline void SeedDepartment(const std::string& database, std::string_view code, std::string_view parent,
                           std::string_view name) {
  SharedMariaDb().Execute(database, "INSERT INTO ADEPART (CODE, PARENTCODE, NAME, ROOTCODE) VALUES (" +
                                        QuoteSqlLiteral(code) + ", " + QuoteSqlLiteral(parent) + ", " +
                                        QuoteSqlLiteral(Gbk(name)) + ", '')");
}
// The password stored is the initial one unless one is given (already scrambled).
inline void SeedStaff(const std::string& database, std::string_view code, std::string_view depart,
                      std::string_view name, std::optional<std::string> password = std::nullopt) {
  SharedMariaDb().Execute(database, "INSERT INTO ASTUFF (STUFFID, DEPARTCODE, NAME, SEX, PASSWORD) VALUES (" +
                                        QuoteSqlLiteral(code) + ", " + QuoteSqlLiteral(depart) + ", " +
                                        QuoteSqlLiteral(Gbk(name)) + ", " + QuoteSqlLiteral(Gbk("男")) + ", " +
                                        QuoteSqlLiteral(password.value_or(ScrambleText(code, code))) + ")");
}

// The rows of a query on the database, each row's fields joined by "|" (NULL as "NULL").
inline std::vector<std::string> QueryRows(const std::string& database, const std::string& sql) {
  TDbConfig config;
  config.port = SharedMariaDb().Port();
  config.user = SharedMariaDb().User();
  config.password = SharedMariaDb().Password();
  config.database = database;
  TDbConnection connection(config);
  const TDbResult r = connection.Run(sql);
  EXPECT_TRUE(r.ok) << r.error << " in " << sql;
  std::vector<std::string> out;
  for (const TDbRow& row : r.rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i].value_or("NULL");
    out.push_back(line);
  }
  return out;
}

// The first row, or "<none>".
inline std::string QueryOne(const std::string& database, const std::string& sql) {
  const std::vector<std::string> rows = QueryRows(database, sql);
  return rows.empty() ? "<none>" : rows[0];
}

}  // namespace arv::test
