// What a session needs from the database: the login lookup and the client's statements, each of the
// latter run only when it is one of the client's statements and names no user but the sender. The
// server's implementation runs on the connection pool (arv/server/session/db_session_database.h);
// tests may put a fake in its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arv/protocol/protocol.h"

namespace arv {

enum class TSqlOutcome {
  ok,
  failed,   // the database refused or failed it
  refused,  // not a statement of the client, or one in another user's name
};

// Who sends a statement: the staff code the connection logged in with (the login's user field with
// its quoting read back), and the number of its session, unique for the life of the server.
struct TSqlSender {
  std::string userCode;
  std::uint64_t session = 0;
};

struct QueryOutcome {
  TSqlOutcome outcome = TSqlOutcome::failed;
  TResultSetWriter result;  // the result-set text; empty unless ok
  std::string reason;       // why not ok, for the log
};

struct TExecOutcome {
  TSqlOutcome outcome = TSqlOutcome::failed;
  std::int64_t affectedRows = -1;  // -1 unless ok with a count
  std::string reason;
};

class TSessionDatabase {
 public:
  virtual ~TSessionDatabase() = default;

  // PASSWORD of the ASTUFF rows whose STUFFID equals code (a bound value), ordered by STUFFID; a
  // NULL password is nullopt. nullopt as a whole: the lookup failed.
  virtual std::optional<std::vector<std::optional<std::string>>> LookupPasswords(const std::string& code) = 0;
  // A client's "*OpenSQL*" statement: the rows as a result-set text. May throw std::bad_alloc.
  virtual QueryOutcome QueryToText(std::string_view sql, const TSqlSender& sender) = 0;
  // A client's "*ExecSQL*" statement: the count of affected (for updates: matched) rows.
  virtual TExecOutcome ExecSqlText(std::string_view sql, const TSqlSender& sender) = 0;
};

}  // namespace arv
