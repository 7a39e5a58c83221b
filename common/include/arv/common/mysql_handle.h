// A Connector/C connection for the programs that set up a database (the installer, the demo, the
// tests' private server): one handle that closes itself, one way to connect, one way to run an
// administrative statement. Link arvona_common_mysql to use it; the server's own connections are
// TDbConnection (arv/server/db/db_connection.h).
#pragma once

#include <mysql.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "arv/platform/core/error_text.h"

namespace arv {

struct TMysqlCloser {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using TMysqlPtr = std::unique_ptr<MYSQL, TMysqlCloser>;

// Over the socket when one is given, else over TCP to host and port. latin1, so that bytes pass
// unchanged.
struct TMysqlLogin {
  std::filesystem::path socket;
  std::string host = "127.0.0.1";
  unsigned port = 0;
  std::string user = "root";
  std::string password;
  std::string database;
  unsigned connectTimeoutSeconds = 2;
};

// nullptr with *error when the server does not answer (or refuses the login).
inline TMysqlPtr ConnectMysql(const TMysqlLogin& login, std::string* error) {
  TMysqlPtr m(mysql_init(nullptr));
  if (!m) {
    Fail(error, "out of memory");
    return nullptr;
  }
  unsigned timeout = login.connectTimeoutSeconds;
  mysql_options(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(m.get(), MYSQL_SET_CHARSET_NAME, "latin1");
  const bool viaSocket = !login.socket.empty();
  if (!mysql_real_connect(m.get(), viaSocket ? nullptr : login.host.c_str(), login.user.c_str(),
                          login.password.empty() ? nullptr : login.password.c_str(),
                          login.database.empty() ? nullptr : login.database.c_str(), viaSocket ? 0 : login.port,
                          viaSocket ? login.socket.c_str() : nullptr, 0)) {
    Fail(error, mysql_error(m.get()));
    return nullptr;
  }
  return m;
}

// Runs one statement and drops its result; false with *error (the server's message followed by
// the start of the statement) when it failed.
inline bool RunMysqlStatement(MYSQL* m, std::string_view statement, std::string* error) {
  if (mysql_real_query(m, statement.data(), statement.size()) != 0)
    return Fail(error, std::string(mysql_error(m)) + " in: " + std::string(statement.substr(0, 300)));
  if (MYSQL_RES* res = mysql_store_result(m)) mysql_free_result(res);
  return true;
}

}  // namespace arv
