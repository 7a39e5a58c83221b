// The sessions' database: the login lookup and the clients' statements on the connection pool. A
// client statement runs only when it is one of the catalogue's shapes of its kind, with the sender's
// own code wherever the shape names its user; the statement guard (one SELECT, INSERT or UPDATE of
// the client's tables) stands in front as a second, independent check. A pool of one runs one
// statement at a time for all sessions.
//
// The notice poll is answered through the database's unread index when it keeps one (looked at
// again every UnreadIndexRecheck, and after a failed poll), so that its cost follows the user's
// unread rows rather than the table's history.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "arv/server/db/db_pool.h"
#include "arv/server/session/session_database.h"
#include "arv/statements/statement_catalogue.h"

namespace arv {

class TDbSessionDatabase final : public TSessionDatabase {
 public:
  // catalogue: what the clients may run; the client programs' statements unless a test says
  // otherwise. It must outlive the object.
  explicit TDbSessionDatabase(TDbPool& pool, const TStatementCatalogue& catalogue = ClientStatementCatalogue())
      : pool_(pool), catalogue_(catalogue) {}

  std::optional<std::vector<std::optional<std::string>>> LookupPasswords(const std::string& code) override;
  QueryOutcome QueryToText(std::string_view sql, const TSqlSender& sender) override;
  TExecOutcome ExecSqlText(std::string_view sql, const TSqlSender& sender) override;

  static constexpr std::chrono::seconds UnreadIndexRecheck{60};

 private:
  bool UnreadIndexReady(TDbConnection& connection);
  void ForgetUnreadIndex();

  TDbPool& pool_;
  const TStatementCatalogue& catalogue_;
  std::mutex indexMutex_;
  std::optional<std::chrono::steady_clock::time_point> indexCheckedAt_;  // under indexMutex_
  bool indexReady_ = false;                                               // under indexMutex_
};

}  // namespace arv
