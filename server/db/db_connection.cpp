/*
 * Runs SQL over a single MySQL link that is opened on demand, and repeats a statement at most once
 * after its link broke. mysql_ holds the link, null meaning none; it is replaced through SetLink
 * under linkMutex_, so that Interrupt can cut the socket from another thread. Run collects rows on
 * top of RunEach; RunEach and RunBound follow the same path: EnsureConnected, one attempt,
 * MayRetry, Connect, a second attempt. An attempt that loses its link closes it, and MayRetry goes
 * by that.
 */
#include "arv/server/db/db_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "arv/server/db/sql_guard.h"

namespace arv {
namespace {

// Column names and which columns hold dates or times (their text may carry fractions).
void DescribeColumns(const MYSQL_FIELD* fields, unsigned columns, TDbResult& r) {
  for (unsigned c = 0; c < columns; ++c) {
    r.columnNames.emplace_back(fields[c].name, fields[c].name_length);
    const enum_field_types t = fields[c].type;
    r.columnIsTemporal.push_back(t == MYSQL_TYPE_DATETIME || t == MYSQL_TYPE_TIMESTAMP || t == MYSQL_TYPE_DATE ||
                                 t == MYSQL_TYPE_TIME || t == MYSQL_TYPE_NEWDATE || t == MYSQL_TYPE_DATETIME2 ||
                                 t == MYSQL_TYPE_TIMESTAMP2 || t == MYSQL_TYPE_TIME2);
  }
}

// The server ended the link (KILL CONNECTION sends this before closing).
constexpr unsigned kConnectionKilled = 1927;

bool IsLinkFailure(unsigned code) {
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == kConnectionKilled ||
         code == CR_CONNECTION_ERROR || code == CR_CONN_HOST_ERROR;
}

void InitLibraryOnce() {
  // mysql_library_init is not thread-safe, and mysql_init would otherwise call it implicitly;
  // call_once makes connections built on several threads wait for one initialisation.
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// What every link runs before its first statement and after each reset (which puts the session's
// variables, the character set among them, back to the server's defaults).
bool ApplySessionSettings(MYSQL* m, const TDbConfig& config, std::string* error) {
  std::string session = "SET NAMES latin1, SESSION sql_mode='NO_ENGINE_SUBSTITUTION'";
  if (config.statementTimeLimitSeconds > 0)
    session += ", SESSION max_statement_time=" + std::to_string(config.statementTimeLimitSeconds);
  if (mysql_real_query(m, session.data(), session.size()) != 0) {
    if (error) *error = std::string("session settings: ") + mysql_error(m);
    return false;
  }
  return true;
}

}  // namespace

TDbConnection::TDbConnection(TDbConfig config) : config_(std::move(config)) { InitLibraryOnce(); }

TDbConnection::~TDbConnection() { Close(); }

void TDbConnection::SetLink(MYSQL* link) {
  // The lock keeps Interrupt from using a handle that is being closed. A link passed in belongs to
  // this object from here on and is freed by the next SetLink.
  std::scoped_lock lock(linkMutex_);
  if (mysql_) mysql_close(mysql_);
  mysql_ = link;
}

void TDbConnection::Close() { SetLink(nullptr); }

void TDbConnection::Interrupt() {
  // The flag is set before the link is looked for, while Connect stores its link before it reads
  // the flag; whichever runs first, either the socket is cut here or Connect sees the flag.
  // shutdown wakes a thread blocked on the socket but leaves the handle to be freed by SetLink.
  interrupted_.store(true);
  std::scoped_lock lock(linkMutex_);
  if (mysql_) ::shutdown(static_cast<int>(mysql_get_socket(mysql_)), SHUT_RDWR);
}

void TDbConnection::CutLink() {
  // Only the socket is shut down, since an open result or statement still refers to the handle and
  // must be freed before Close.
  if (mysql_) ::shutdown(static_cast<int>(mysql_get_socket(mysql_)), SHUT_RDWR);
}

bool TDbConnection::Connect(std::string* error) {
  Close();
  if (interrupted_.load()) {
    if (error) *error = "interrupted";
    return false;
  }
  // Until SetLink below, only this function knows the new handle, so each failure path before it
  // must free m itself; mysql_ stays null meanwhile.
  MYSQL* m = mysql_init(nullptr);
  if (!m) {
    if (error) *error = "out of memory";
    return false;
  }
  // With a connect limit of 10 and an I/O limit of 4 the connect limit becomes 4; an I/O limit of
  // 0 sets none and leaves the 10.
  unsigned ioTimeout = config_.ioTimeoutSeconds;
  // A new link to a database that does not answer must not wait longer than a statement would.
  unsigned timeout = ioTimeout > 0 ? std::min(config_.connectTimeoutSeconds, ioTimeout) : config_.connectTimeoutSeconds;
  unsigned localInfile = 0;
  my_bool reconnect = 0;  // reconnecting is ours: the session settings must be set again
  mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  if (ioTimeout > 0) {
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &ioTimeout);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &ioTimeout);
  }
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1");
  mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &localInfile);
  mysql_options(m, MYSQL_OPT_RECONNECT, &reconnect);
  const bool viaSocket = !config_.unixSocket.empty();
  // CLIENT_FOUND_ROWS makes affectedRows count the rows an UPDATE matched: 3 matched and 1 changed
  // gives 3. A socket path wins over host and port, and an empty database name connects with none
  // selected.
  if (!mysql_real_connect(m, viaSocket ? nullptr : config_.host.c_str(), config_.user.c_str(),
                          config_.password.c_str(),
                          config_.database.empty() ? nullptr : config_.database.c_str(),
                          viaSocket ? 0 : config_.port,
                          viaSocket ? config_.unixSocket.c_str() : nullptr, CLIENT_FOUND_ROWS)) {
    if (error) *error = mysql_error(m);
    mysql_close(m);
    return false;
  }
  if (!ApplySessionSettings(m, config_, error)) {
    mysql_close(m);
    return false;
  }
  SetLink(m);
  // An Interrupt that came while connecting found no link to cut.
  if (interrupted_.load()) {
    Close();
    if (error) *error = "interrupted";
    return false;
  }
  return true;
}

// Clears what the session gathered, such as temporary tables and user variables, without logging
// in again. A link whose reset or settings fail is closed, so that no half-prepared session runs
// the next statement.
bool TDbConnection::ResetSession(std::string* error) {
  if (!mysql_) return true;  // the next statement connects afresh
  if (mysql_reset_connection(mysql_) != 0) {
    if (error) *error = std::string("reset: ") + mysql_error(mysql_);
    Close();
    return false;
  }
  if (!ApplySessionSettings(mysql_, config_, error)) {
    Close();
    return false;
  }
  return true;
}

unsigned long TDbConnection::ServerThreadId() const { return mysql_ ? mysql_thread_id(mysql_) : 0; }

// Between statements the server sends nothing; readable bytes or a hang-up on an idle link mean
// it was killed or closed, and a statement sent now would be lost.
bool TDbConnection::LinkLooksDead() const {
  my_socket fd = mysql_get_socket(mysql_);
  if (fd < 0) return true;
  pollfd p{static_cast<int>(fd), POLLIN | POLLRDHUP, 0};
  // A timeout of 0 only looks and does not wait. The result is 0 when nothing is pending; a failed
  // poll, -1, also counts as dead and leads to a new link.
  int n = ::poll(&p, 1, 0);
  return n != 0;
}

bool TDbConnection::EnsureConnected(std::string& error) {
  if (interrupted_.load()) {
    error = "interrupted";
    return false;
  }
  if (mysql_ && !LinkLooksDead()) return true;
  return Connect(&error);
}

TDbResult TDbConnection::Failure(unsigned code, std::string message) {
  TDbResult r;
  r.errorCode = code;
  r.error = std::move(message);
  return r;
}

namespace {

bool OverCap(const TDbConfig& config, std::size_t bytes) {
  // A cap of 0 means no limit, and a total exactly equal to the cap still passes.
  return config.resultSizeCap > 0 && bytes > config.resultSizeCap;
}

std::string OverCapMessage(const TDbConfig& config) {
  return "result larger than " + std::to_string(config.resultSizeCap) + " bytes";
}

// What a row kept as a TDbRow costs: the objects and the text they hold.
std::size_t KeptRowCost(unsigned columns, std::size_t textBytes) {
  return sizeof(TDbRow) + columns * sizeof(TDbField) + textBytes;
}

using TSteady = std::chrono::steady_clock;

}  // namespace

// took covers the attempt alone, without the connecting before it. With an I/O limit of 30
// seconds, a failure after 29.9 seconds or more is not repeated.
bool TDbConnection::MayRetry(const TDbResult& failed, const TAttempt& attempt, std::string_view sql,
                             TSteady::duration took) const {
  // A link still open means the statement failed without losing it, which is left to the caller.
  // Code 0 marks a result over the size cap, which a repeat would only exceed again.
  if (failed.ok || mysql_ || failed.errorCode == 0 || interrupted_.load()) return false;
  // Rows already handed to the visitor cannot be taken back; a repeat would deliver them twice.
  if (attempt.delivered > 0) return false;
  // A link that went quiet for the whole time limit belongs to a database that is not answering;
  // trying again would only wait as long once more.
  if (config_.ioTimeoutSeconds > 0 &&
      took >= std::chrono::seconds(config_.ioTimeoutSeconds) - std::chrono::milliseconds(100))
    return false;
  // Once a statement may have been sent, nobody knows whether the server ran it, so only a SELECT
  // is repeated then: an INSERT that ends in CR_SERVER_LOST is not sent again, one that ends in
  // CR_SERVER_GONE_ERROR is.
  return attempt.beforeSend || IsSelectStatement(sql);
}

TDbResult TDbConnection::Run(std::string_view sql) {
  std::vector<TDbRow> rows;
  // The view points into the client library's row memory, which does not outlast the next fetch,
  // so each field is copied. The returned cost counts towards the size cap.
  TDbResult r = RunEach(sql, [&rows](const TDbResult&, const TDbRowView& row) {
    TDbRow out;
    out.reserve(row.columns);
    std::size_t text = 0;
    for (unsigned c = 0; c < row.columns; ++c) {
      if (row.IsNull(c)) {
        out.emplace_back(std::nullopt);
      } else {
        out.emplace_back(std::string(row.Field(c)));
        text += row.lengths[c];
      }
    }
    rows.push_back(std::move(out));
    return KeptRowCost(row.columns, text);
  });
  if (r.ok) r.rows = std::move(rows);
  return r;
}

TDbResult TDbConnection::RunEach(std::string_view sql, const TDbRowVisitor& visit) {
  std::string error;
  if (!EnsureConnected(error)) return Failure(CR_CONNECTION_ERROR, "cannot connect: " + error);
  TAttempt attempt;
  const auto start = TSteady::now();
  TDbResult r = RunOnce(sql, visit, attempt);
  if (!MayRetry(r, attempt, sql, TSteady::now() - start)) return r;
  // When reconnecting fails too, the caller gets the statement's own failure, not the one from
  // Connect.
  if (!Connect(&error)) return r;
  attempt = TAttempt{};
  return RunOnce(sql, visit, attempt);
}

TDbResult TDbConnection::RunOnce(std::string_view sql, const TDbRowVisitor& visit, TAttempt& attempt) {
  MYSQL* m = mysql_;
  auto linkFailure = [&](unsigned code, std::string message) {
    TDbResult f = Failure(code, std::move(message));
    if (IsLinkFailure(code)) {
      attempt.beforeSend = code == CR_SERVER_GONE_ERROR;
      Close();
    }
    return f;
  };
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) return linkFailure(mysql_errno(m), mysql_error(m));

  TDbResult r;
  // Rows are streamed one by one instead of being stored whole, which lets the cap stop a large
  // result early. Until the last row is read the link can take no other statement, so a visitor
  // must not run one on this connection.
  MYSQL_RES* res = mysql_use_result(m);
  if (!res) {
    // Having no result set is normal for an INSERT; a nonzero field count shows that one was due
    // and did not arrive.
    if (mysql_field_count(m) != 0) return linkFailure(mysql_errno(m), mysql_error(m));
    r.ok = true;
    r.affectedRows = mysql_affected_rows(m);
    return r;
  }
  r.hasResultSet = true;
  const unsigned columns = mysql_num_fields(res);
  MYSQL_FIELD* fields = mysql_fetch_fields(res);
  // Unread rows would be drained by mysql_free_result; a result cut short drops the link instead.
  auto cutShort = [&](unsigned code, std::string message) {
    CutLink();
    mysql_free_result(res);
    Close();
    return Failure(code, std::move(message));
  };
  std::size_t bytes = 0;
  try {
    DescribeColumns(fields, columns, r);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      const TDbRowView view{row, mysql_fetch_lengths(res), columns};
      bytes += visit(r, view);
      ++attempt.delivered;
      if (OverCap(config_, bytes)) return cutShort(0, OverCapMessage(config_));
    }
  } catch (const std::bad_alloc&) {
    return cutShort(CR_OUT_OF_MEMORY, "out of memory");
  } catch (...) {
    // An exception from the visitor passes on to the caller, but the half-read link is closed
    // first.
    cutShort(CR_UNKNOWN_ERROR, "");
    throw;
  }
  // mysql_fetch_row returns null both at the end and on an error, and only the error code tells
  // them apart. Code and text are copied before the handle they come from can be closed.
  unsigned code = mysql_errno(m);
  std::string message = mysql_error(m);
  mysql_free_result(res);  // before any Close: the result refers to the handle
  if (code != 0) return linkFailure(code, std::move(message));
  r.ok = true;
  return r;
}

TDbResult TDbConnection::RunBound(std::string_view sql, const std::vector<std::string>& params) {
  std::string error;
  if (!EnsureConnected(error)) return Failure(CR_CONNECTION_ERROR, "cannot connect: " + error);
  TAttempt attempt;
  const auto start = TSteady::now();
  TDbResult r = RunBoundOnce(sql, params, attempt);
  if (!MayRetry(r, attempt, sql, TSteady::now() - start)) return r;
  if (!Connect(&error)) return r;
  attempt = TAttempt{};
  return RunBoundOnce(sql, params, attempt);
}

TDbResult TDbConnection::RunBoundOnce(std::string_view sql, const std::vector<std::string>& params,
                                      TAttempt& attempt) {
  MYSQL_STMT* raw = mysql_stmt_init(mysql_);
  if (!raw) return Failure(CR_OUT_OF_MEMORY, "out of memory");
  std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)> st(raw, &mysql_stmt_close);
  auto failure = [&]() {
    unsigned code = mysql_stmt_errno(st.get());
    TDbResult f = Failure(code, mysql_stmt_error(st.get()));
    if (IsLinkFailure(code)) {
      attempt.beforeSend = code == CR_SERVER_GONE_ERROR;
      st.reset();
      Close();
    }
    return f;
  };
  if (mysql_stmt_prepare(st.get(), sql.data(), sql.size()) != 0) return failure();
  if (mysql_stmt_param_count(st.get()) != params.size())
    return Failure(CR_PARAMS_NOT_BOUND, "placeholder count differs from the values given");

  std::vector<MYSQL_BIND> in(params.size());
  std::vector<unsigned long> inLengths(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    in[i] = MYSQL_BIND{};
    // Each value goes out as a string with an explicit length, so zero bytes pass and the server
    // converts it to the type it needs. SQL NULL cannot be given this way. params and inLengths
    // must stay in place until the execute, which reads through these pointers.
    in[i].buffer_type = MYSQL_TYPE_STRING;
    in[i].buffer = const_cast<char*>(params[i].data());
    in[i].buffer_length = params[i].size();
    inLengths[i] = params[i].size();
    in[i].length = &inLengths[i];
  }
  if (!params.empty() && mysql_stmt_bind_param(st.get(), in.data()) != 0) return failure();
  if (mysql_stmt_execute(st.get()) != 0) return failure();

  TDbResult r;
  std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> meta(mysql_stmt_result_metadata(st.get()),
                                                                 &mysql_free_result);
  if (!meta) {
    r.ok = true;
    r.affectedRows = mysql_stmt_affected_rows(st.get());
    return r;
  }
  r.hasResultSet = true;
  const unsigned columns = mysql_num_fields(meta.get());
  MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
  DescribeColumns(fields, columns, r);

  constexpr unsigned long kChunk = 256;
  std::vector<std::string> buffers(columns, std::string(kChunk, '\0'));
  std::vector<unsigned long> lengths(columns);
  std::vector<my_bool> nulls(columns), truncated(columns);
  std::vector<MYSQL_BIND> out(columns);
  for (unsigned c = 0; c < columns; ++c) {
    out[c] = MYSQL_BIND{};
    out[c].buffer_type = MYSQL_TYPE_STRING;
    out[c].buffer = buffers[c].data();
    out[c].buffer_length = kChunk;
    out[c].length = &lengths[c];
    out[c].is_null = &nulls[c];
    out[c].error = &truncated[c];
  }
  if (mysql_stmt_bind_result(st.get(), out.data()) != 0) return failure();
  std::size_t bytes = 0;
  while (true) {
    // A value longer than its buffer makes the fetch return MYSQL_DATA_TRUNCATED, which is neither
    // code tested below, so the row is still processed, with the full size in lengths[c].
    int rc = mysql_stmt_fetch(st.get());
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) return failure();
    TDbRow row;
    row.reserve(columns);
    bytes += sizeof(TDbRow);
    for (unsigned c = 0; c < columns; ++c) {
      // As KeptRowCost, counted before the value is fetched, so an oversized one is never held.
      bytes += sizeof(TDbField) + (nulls[c] ? 0 : lengths[c]);
      if (OverCap(config_, bytes)) {
        // Closing the statement would read the remaining rows off the link, so the socket is cut
        // first; the handle goes last because the statement refers to it.
        CutLink();
        st.reset();
        Close();
        return Failure(0, OverCapMessage(config_));
      }
      if (nulls[c]) {
        row.emplace_back(std::nullopt);
        continue;
      }
      std::string value(lengths[c], '\0');
      // A value of 256 bytes is complete in its buffer and copied from there; one of 1000 bytes is
      // fetched again from offset 0 into a string of that size.
      if (lengths[c] <= kChunk) {
        value.assign(buffers[c].data(), lengths[c]);
      } else {
        MYSQL_BIND whole{};
        whole.buffer_type = MYSQL_TYPE_STRING;
        whole.buffer = value.data();
        whole.buffer_length = lengths[c];
        if (mysql_stmt_fetch_column(st.get(), &whole, c, 0) != 0) return failure();
      }
      row.emplace_back(std::move(value));
    }
    r.rows.push_back(std::move(row));
    ++attempt.delivered;
  }
  r.ok = true;
  return r;
}

}  // namespace arv
