#include "arv/server/session/db_session_database.h"

#include "arv/protocol/protocol.h"
#include "arv/server/db/db_login.h"
#include "arv/server/db/sql_guard.h"
#include "arv/server/db/unread_index.h"
#include "arv/statements/notice_statements.h"

namespace arv {

namespace {

// The opening of every client statement: the guard and the catalogue, then one run on a pooled
// connection that is held for the run only; the run learns the name of the shape that matched. nullopt when either refused, no connection was to be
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
    result = run(*lease, known.shape);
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
  const auto runQuery = [&](TDbConnection& connection, const std::string& shape) {
    // The catalogue held the poll's codes to the sender's, so the server's form is made for the sender.
    if (IsPollShape(shape)) {
      const bool indexed = UnreadIndexHolds(sender.userCode) && UnreadIndexReady(connection);
      TDbResult r = connection.RunEach(ServerPollStatement(sender.userCode, indexed), toText);
      if (!r.ok && indexed) ForgetUnreadIndex();
      return r;
    }
    return connection.RunEach(sql, toText);
  };
  const auto result = GuardedRun(pool_, catalogue_, TStatementKind::query, sql, sender, outcome, runQuery);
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
                                 [&](TDbConnection& connection, const std::string&) { return connection.Run(sql); });
  if (!result) return outcome;
  outcome.outcome = TSqlOutcome::ok;
  // A statement that returns rows reports no count of affected rows.
  outcome.affectedRows = result->hasResultSet ? -1 : static_cast<std::int64_t>(result->affectedRows);
  return outcome;
}

bool TDbSessionDatabase::UnreadIndexReady(TDbConnection& connection) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::scoped_lock lock(indexMutex_);
    if (indexCheckedAt_ && now - *indexCheckedAt_ < UnreadIndexRecheck) return indexReady_;
  }
  const std::optional<bool> has = HasUnreadIndex(connection);
  std::scoped_lock lock(indexMutex_);
  if (has) {
    indexReady_ = *has;
    indexCheckedAt_ = now;
  }
  return has.value_or(false);
}

void TDbSessionDatabase::ForgetUnreadIndex() {
  std::scoped_lock lock(indexMutex_);
  indexCheckedAt_.reset();
}

}  // namespace arv
