#include "arv/server/session/db_session_database.h"

#include "arv/server/db/db_login.h"
#include "arv/protocol/protocol.h"
#include "arv/server/db/sql_guard.h"

namespace arv {

std::optional<std::vector<std::optional<std::string>>> DbSessionDatabase::LookupPasswords(const std::string& code) {
  DbLease lease = pool_.Acquire();
  if (!lease) return std::nullopt;
  auto passwords = LookupLoginPasswords(*lease, code);
  if (!passwords) return std::nullopt;
  return std::vector<std::optional<std::string>>(passwords->begin(), passwords->end());
}

QueryOutcome DbSessionDatabase::QueryToText(std::string_view sql) {
  QueryOutcome outcome;
  const SqlGuardVerdict verdict = CheckClientSql(sql);
  if (!verdict.allowed) {
    outcome.outcome = SqlOutcome::refused;
    outcome.reason = verdict.reason;
    return outcome;
  }
  DbResult result;
  {
    DbLease lease = pool_.Acquire();
    if (!lease) return outcome;
    result = lease->Run(sql);
  }
  if (!result.ok) {
    outcome.reason = result.error;
    return outcome;
  }
  ResultSetWriter writer;
  for (const DbRow& row : result.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      const DbField& field = row[c];
      if (!field)
        writer.AddNull();
      else if (c < result.columnIsTemporal.size() && result.columnIsTemporal[c])
        writer.AddField(FormatTemporalField(*field));
      else
        writer.AddField(*field);
    }
    writer.EndRow();
  }
  outcome.outcome = SqlOutcome::ok;
  outcome.resultText = writer.TakeText();
  return outcome;
}

ExecOutcome DbSessionDatabase::ExecSqlText(std::string_view sql) {
  ExecOutcome outcome;
  const SqlGuardVerdict verdict = CheckClientSql(sql);
  if (!verdict.allowed) {
    outcome.outcome = SqlOutcome::refused;
    outcome.reason = verdict.reason;
    return outcome;
  }
  DbResult result;
  {
    DbLease lease = pool_.Acquire();
    if (!lease) return outcome;
    result = lease->Run(sql);
  }
  if (!result.ok) {
    outcome.reason = result.error;
    return outcome;
  }
  outcome.outcome = SqlOutcome::ok;
  // A statement that returns rows reports no count of affected rows.
  outcome.affectedRows = result.hasResultSet ? -1 : static_cast<std::int64_t>(result.affectedRows);
  return outcome;
}

}  // namespace arv
