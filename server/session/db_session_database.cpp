#include "arv/server/session/db_session_database.h"

#include "arv/protocol/protocol.h"
#include "arv/server/db/db_login.h"
#include "arv/server/db/sql_guard.h"

namespace arv {

namespace {

// The opening of every client statement: the guard and the catalogue, then one run on a pooled
// connection that is held for the run only. nullopt when either refused, no connection was to be
// had or the statement failed; outcome (a QueryOutcome or a TExecOutcome) then says which.
template <typename TOutcome, typename TRun>
std::optional<TDbResult> GuardedRun(TDbPool& pool, const TStatementCatalogue& catalogue, TStatementKind kind,
                                    std::string_view sql, const TSqlSender& sender, TOutcome& outcome,
                                    const TRun& run) {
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
    if (!lease) {
      outcome.reason = "no database connection (stopping)";
      return std::nullopt;
    }
    result = run(*lease);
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
  TResultSetWriter& writer = outcome.result;
  // The rows go into the text as they are read; what the text grows by is what they cost.
  const auto toText = [&writer](const TDbResult& result, const TDbRowView& row) {
    const std::size_t before = writer.Size();
    for (unsigned c = 0; c < row.columns; ++c) {
      if (row.IsNull(c))
        writer.AddNull();
      else if (c < result.columnIsTemporal.size() && result.columnIsTemporal[c])
        writer.AddField(FormatTemporalField(row.Field(c)));
      else
        writer.AddField(row.Field(c));
    }
    writer.EndRow();
    return writer.Size() - before;
  };
  const auto result = GuardedRun(pool_, catalogue_, TStatementKind::query, sql, sender, outcome,
                                 [&](TDbConnection& connection) { return connection.RunEach(sql, toText); });
  if (!result) {
    writer = TResultSetWriter();
    return outcome;
  }
  outcome.outcome = TSqlOutcome::ok;
  return outcome;
}

TExecOutcome TDbSessionDatabase::ExecSqlText(std::string_view sql, const TSqlSender& sender) {
  TExecOutcome outcome;
  const auto result = GuardedRun(pool_, catalogue_, TStatementKind::exec, sql, sender, outcome,
                                 [&](TDbConnection& connection) { return connection.Run(sql); });
  if (!result) return outcome;
  outcome.outcome = TSqlOutcome::ok;
  // A statement that returns rows reports no count of affected rows.
  outcome.affectedRows = result->hasResultSet ? -1 : static_cast<std::int64_t>(result->affectedRows);
  return outcome;
}

}  // namespace arv
