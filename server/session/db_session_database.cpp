#include "arv/server/session/db_session_database.h"

#include "arv/protocol/protocol.h"
#include "arv/server/db/db_login.h"
#include "arv/server/db/sql_guard.h"

namespace arv {

namespace {

// The opening of every client statement: the guard and the catalogue, then one run on a pooled
// connection that is held for the run only. nullopt when either refused, no connection was to be
// had or the statement failed; outcome (a QueryOutcome or a TExecOutcome) then says which.
template <typename TOutcome>
std::optional<TDbResult> GuardedRun(TDbPool& pool, const TStatementCatalogue& catalogue, TStatementKind kind,
                                    std::string_view sql, const TSqlSender& sender, TOutcome& outcome) {
  const TSqlGuardVerdict verdict = CheckClientSql(sql);
  if (!verdict.allowed) {
    outcome.outcome = TSqlOutcome::refused;
    outcome.reason = verdict.reason;
    return std::nullopt;
  }
  const TCatalogueVerdict known = catalogue.Check(kind, sql, sender.userCode);
  if (!known.allowed) {
    outcome.outcome = TSqlOutcome::refused;
    outcome.reason = known.reason;
    return std::nullopt;
  }
  TDbResult result;
  {
    TDbLease lease = pool.Acquire(sender.session);
    if (!lease) return std::nullopt;
    result = lease->Run(sql);
  }
  if (!result.ok) {
    outcome.reason = result.error;
    return std::nullopt;
  }
  return result;
}

}  // namespace

std::optional<std::vector<std::optional<std::string>>> TDbSessionDatabase::LookupPasswords(const std::string& code) {
  TDbLease lease = pool_.Acquire();
  if (!lease) return std::nullopt;
  auto passwords = LookupLoginPasswords(*lease, code);
  if (!passwords) return std::nullopt;
  return std::vector<std::optional<std::string>>(passwords->begin(), passwords->end());
}

QueryOutcome TDbSessionDatabase::QueryToText(std::string_view sql, const TSqlSender& sender) {
  QueryOutcome outcome;
  const std::optional<TDbResult> result = GuardedRun(pool_, catalogue_, TStatementKind::query, sql, sender, outcome);
  if (!result) return outcome;
  TResultSetWriter writer;
  for (const TDbRow& row : result->rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      const TDbField& field = row[c];
      if (!field)
        writer.AddNull();
      else if (c < result->columnIsTemporal.size() && result->columnIsTemporal[c])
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

TExecOutcome TDbSessionDatabase::ExecSqlText(std::string_view sql, const TSqlSender& sender) {
  TExecOutcome outcome;
  const std::optional<TDbResult> result = GuardedRun(pool_, catalogue_, TStatementKind::exec, sql, sender, outcome);
  if (!result) return outcome;
  outcome.outcome = TSqlOutcome::ok;
  // A statement that returns rows reports no count of affected rows.
  outcome.affectedRows = result->hasResultSet ? -1 : static_cast<std::int64_t>(result->affectedRows);
  return outcome;
}

}  // namespace arv
