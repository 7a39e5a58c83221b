// The sessions' database: the login lookup and the clients' statements on the connection pool, every
// client statement checked by the statement guard first. A pool of one runs one statement at a time
// for all sessions.
#pragma once

#include "arv/server/db/db_pool.h"
#include "arv/server/session/session_database.h"

namespace arv {

class TDbSessionDatabase final : public TSessionDatabase {
 public:
  explicit TDbSessionDatabase(TDbPool& pool) : pool_(pool) {}

  std::optional<std::vector<std::optional<std::string>>> LookupPasswords(const std::string& code) override;
  QueryOutcome QueryToText(std::string_view sql) override;
  TExecOutcome ExecSqlText(std::string_view sql) override;

 private:
  TDbPool& pool_;
};

}  // namespace arv
