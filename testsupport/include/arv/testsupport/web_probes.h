// HTTP and database probes for the web-stack tests.
#pragma once

#include <mysql.h>

#include <memory>
#include <string>
#include <vector>

#include "arv/testsupport/http_probe.h"

namespace arv::test {

struct TMysqlCloser {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using TMysqlPtr = std::unique_ptr<MYSQL, TMysqlCloser>;

// The numeric address makes the client library connect over TCP to the given port, where
// "localhost" would mean the unix socket. The error text is copied out before the return closes
// the handle that owns it.
inline TMysqlPtr ConnectMysql(unsigned port, const std::string& user, const std::string& password, std::string* error) {
  TMysqlPtr m(mysql_init(nullptr));
  unsigned timeout = 5;
  mysql_options(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  if (!mysql_real_connect(m.get(), "127.0.0.1", user.c_str(), password.c_str(), nullptr, port, nullptr, 0)) {
    if (error) *error = mysql_error(m.get());
    return nullptr;
  }
  return m;
}

// The first column of the result. A failed query gives a single element starting with "error: ",
// and an SQL NULL becomes the text NULL.
inline std::vector<std::string> Column(MYSQL* m, const std::string& query) {
  std::vector<std::string> out;
  if (mysql_query(m, query.c_str()) != 0) return {"error: " + std::string(mysql_error(m))};
  MYSQL_RES* res = mysql_store_result(m);
  if (!res) return out;
  while (MYSQL_ROW row = mysql_fetch_row(res)) out.emplace_back(row[0] ? row[0] : "NULL");
  mysql_free_result(res);
  return out;
}

}  // namespace arv::test
