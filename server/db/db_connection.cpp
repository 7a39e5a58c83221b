#include "arv/server/db/db_connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <memory>
#include <mutex>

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

void TDbConnection::Close() {
  if (mysql_) mysql_close(mysql_);
  mysql_ = nullptr;
}

bool TDbConnection::Connect(std::string* error) {
  Close();
  MYSQL* m = mysql_init(nullptr);
  if (!m) {
    if (error) *error = "out of memory";
    return false;
  }
  unsigned timeout = config_.connectTimeoutSeconds;
  unsigned localInfile = 0;
  my_bool reconnect = 0;  // reconnecting is ours: the session settings must be set again
  mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1");
  mysql_options(m, MYSQL_OPT_LOCAL_INFILE, &localInfile);
  mysql_options(m, MYSQL_OPT_RECONNECT, &reconnect);
  const bool viaSocket = !config_.unixSocket.empty();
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
  mysql_ = m;
  return true;
}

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
  int n = ::poll(&p, 1, 0);
  return n != 0;
}

bool TDbConnection::EnsureConnected(std::string& error) {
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
  return config.resultSizeCap > 0 && bytes > config.resultSizeCap;
}

}  // namespace

TDbResult TDbConnection::Run(std::string_view sql) {
  std::string error;
  if (!EnsureConnected(error)) return Failure(CR_CONNECTION_ERROR, "cannot connect: " + error);
  bool beforeSend = false;
  TDbResult r = RunOnce(sql, beforeSend);
  if (r.ok || mysql_) return r;  // done, or failed with the link intact
  if (r.errorCode == 0) return r;  // dropped on purpose (result cap)
  if (!beforeSend && !IsSelectStatement(sql)) return r;
  if (!Connect(&error)) return r;
  return RunOnce(sql, beforeSend);
}

TDbResult TDbConnection::RunOnce(std::string_view sql, bool& beforeSend) {
  beforeSend = false;
  MYSQL* m = mysql_;
  auto linkFailure = [&](unsigned code, std::string message) {
    TDbResult f = Failure(code, std::move(message));
    if (IsLinkFailure(code)) {
      beforeSend = code == CR_SERVER_GONE_ERROR;
      Close();
    }
    return f;
  };
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) return linkFailure(mysql_errno(m), mysql_error(m));

  TDbResult r;
  MYSQL_RES* res = mysql_use_result(m);
  if (!res) {
    if (mysql_field_count(m) != 0) return linkFailure(mysql_errno(m), mysql_error(m));
    r.ok = true;
    r.affectedRows = mysql_affected_rows(m);
    return r;
  }
  r.hasResultSet = true;
  const unsigned columns = mysql_num_fields(res);
  MYSQL_FIELD* fields = mysql_fetch_fields(res);
  DescribeColumns(fields, columns, r);
  std::size_t bytes = 0;
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    unsigned long* lengths = mysql_fetch_lengths(res);
    TDbRow out;
    out.reserve(columns);
    for (unsigned c = 0; c < columns; ++c) {
      bytes += lengths[c] + 1;
      if (row[c]) {
        out.emplace_back(std::string(row[c], lengths[c]));
      } else {
        out.emplace_back(std::nullopt);
      }
    }
    r.rows.push_back(std::move(out));
    if (OverCap(config_, bytes)) {
      // Unread rows would be drained by mysql_free_result; cut the link instead.
      ::shutdown(static_cast<int>(mysql_get_socket(m)), SHUT_RDWR);
      mysql_free_result(res);
      Close();
      return Failure(0, "result larger than " + std::to_string(config_.resultSizeCap) + " bytes");
    }
  }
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
  bool beforeSend = false;
  TDbResult r = RunBoundOnce(sql, params, beforeSend);
  if (r.ok || mysql_) return r;
  if (r.errorCode == 0) return r;
  if (!beforeSend && !IsSelectStatement(sql)) return r;
  if (!Connect(&error)) return r;
  return RunBoundOnce(sql, params, beforeSend);
}

TDbResult TDbConnection::RunBoundOnce(std::string_view sql, const std::vector<std::string>& params,
                                    bool& beforeSend) {
  beforeSend = false;
  MYSQL_STMT* raw = mysql_stmt_init(mysql_);
  if (!raw) return Failure(CR_OUT_OF_MEMORY, "out of memory");
  std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)> st(raw, &mysql_stmt_close);
  auto failure = [&]() {
    unsigned code = mysql_stmt_errno(st.get());
    TDbResult f = Failure(code, mysql_stmt_error(st.get()));
    if (IsLinkFailure(code)) {
      beforeSend = code == CR_SERVER_GONE_ERROR;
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
    int rc = mysql_stmt_fetch(st.get());
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) return failure();
    TDbRow row;
    for (unsigned c = 0; c < columns; ++c) {
      bytes += lengths[c] + 1;
      if (OverCap(config_, bytes)) {
        ::shutdown(static_cast<int>(mysql_get_socket(mysql_)), SHUT_RDWR);
        st.reset();
        Close();
        return Failure(0, "result larger than " + std::to_string(config_.resultSizeCap) + " bytes");
      }
      if (nulls[c]) {
        row.emplace_back(std::nullopt);
        continue;
      }
      std::string value(lengths[c], '\0');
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
  }
  r.ok = true;
  return r;
}

}  // namespace arv
