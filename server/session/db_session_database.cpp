#include "arv/server/session/db_session_database.h"

#include "arv/server/db/db_login.h"
#include "arv/protocol/protocol.h"
#include "arv/server/db/sql_guard.h"

namespace arv {

std::optional<std::vector<std::optional<std::string>>> TDbSessionDatabase::LookupPasswords(const std::string& code) {
  TDbLease lease = pool_.Acquire();
  if (!lease) return std::nullopt;
  auto passwords = LookupLoginPasswords(*lease, code);
  if (!passwords) return std::nullopt;
  return std::vector<std::optional<std::string>>(passwords->begin(), passwords->end());
}

QueryOutcome TDbSessionDatabase::QueryToText(std::string_view sql) {
  QueryOutcome outcome;
  const TSqlGuardVerdict verdict = CheckClientSql(sql);
  if (!verdict.allowed) {
    outcome.outcome = TSqlOutcome::refused;
    outcome.reason = verdict.reason;
    return outcome;
  }
  TDbResult result;
  {
    TDbLease lease = pool_.Acquire();
    if (!lease) return outcome;
    result = lease->Run(sql);
  }
  if (!result.ok) {
    outcome.reason = result.error;
    return outcome;
  }
  TResultSetWriter writer;
  for (const TDbRow& row : result.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      const TDbField& field = row[c];
      if (!field)
        writer.AddNull();
      else if (c < result.columnIsTemporal.size() && result.columnIsTemporal[c])
        writer.AddField(FormatTemporalField(*field));
      else
        writer.AddField(*field);
    }
    writer.EndRow();
  }
  outcome.outcome = TSqlOutcome::ok;
  outcome.resultText = writer.TakeText();
  return outcome;
}

TExecOutcome TDbSessionDatabase::ExecSqlText(std::string_view sql) {
  TExecOutcome outcome;
  const TSqlGuardVerdict verdict = CheckClientSql(sql);
  if (!verdict.allowed) {
    outcome.outcome = TSqlOutcome::refused;
    outcome.reason = verdict.reason;
    return outcome;
  }
  TDbResult result;
  {
    TDbLease lease = pool_.Acquire();
    if (!lease) return outcome;
    result = lease->Run(sql);
  }
  if (!result.ok) {
    outcome.reason = result.error;
    return outcome;
  }
  outcome.outcome = TSqlOutcome::ok;
  // A statement that returns rows reports no count of affected rows.
  outcome.affectedRows = result.hasResultSet ? -1 : static_cast<std::int64_t>(result.affectedRows);
  return outcome;
}

}  // namespace arv
