#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct st_mysql;

namespace arv {

struct TDbConfig {
  std::string host = "127.0.0.1";
  unsigned port = 3306;
  std::string user;
  std::string password;
  std::string database;
  std::string unixSocket;                 // used instead of host and port when not empty
  unsigned statementTimeLimitSeconds = 0; // 0: no limit
  std::size_t resultSizeCap = 0;          // bytes of field data per result; 0: no cap
  std::size_t poolSize = 1;
  unsigned connectTimeoutSeconds = 10;
};

using TDbField = std::optional<std::string>;  // nullopt for NULL
using TDbRow = std::vector<TDbField>;

struct TDbResult {
  bool ok = false;
  unsigned errorCode = 0;    // server or client error number when !ok
  std::string error;         // readable message when !ok
  bool hasResultSet = false; // the statement returned rows (possibly none)
  std::vector<std::string> columnNames;
  std::vector<bool> columnIsTemporal;  // DATETIME, TIMESTAMP, DATE or TIME, by column
  std::vector<TDbRow> rows;
  std::uint64_t affectedRows = 0;  // for UPDATE the rows matched (found rows), not only changed
  explicit operator bool() const { return ok; }
};

// One MariaDB connection over Connector/C's text protocol. Every (re)connect sets: character set
// latin1 (bytes pass unchanged), found rows reported, multi-statements off, LOAD DATA LOCAL off,
// sql_mode NO_ENGINE_SUBSTITUTION (backslash escapes on, no strict mode), and
// max_statement_time when a limit is configured. A reset sets the session ones again.
//
// A link that broke is re-opened before the next statement. A statement whose link broke is
// retried once on a new link only when it cannot have run twice: always when the failure came
// while sending (the server never got it; also when the link is seen dead before sending), and
// for a SELECT also when it came later. An INSERT or UPDATE that failed after being sent is not
// retried: it may have been applied.
//
// Not thread-safe; the pool hands each connection to one user at a time.
class TDbConnection {
 public:
  explicit TDbConnection(TDbConfig config);
  ~TDbConnection();
  TDbConnection(const TDbConnection&) = delete;
  TDbConnection& operator=(const TDbConnection&) = delete;

  // Opens the link (closing an open one first). On failure error says why.
  bool Connect(std::string* error = nullptr);
  bool IsConnected() const { return mysql_ != nullptr; }
  void Close();

  // Clears what a user of the link may have left on the server's side (variables, locks,
  // temporary tables, prepared statements) and sets the session settings again. A link that
  // cannot be reset is closed, so that the next statement gets a fresh one. False then.
  bool ResetSession(std::string* error = nullptr);

  // Runs one statement. Rows come as text: dates "YYYY-MM-DD HH:MM:SS", decimals with ".".
  // A result whose field bytes exceed the cap fails (and the link is dropped so that the rest
  // is not read).
  TDbResult Run(std::string_view sql);

  // Runs one SELECT with "?" placeholders bound as text values (never spliced into the text).
  TDbResult RunBound(std::string_view sql, const std::vector<std::string>& params);

  // The server's id of the current link (for KILL); 0 when not connected.
  unsigned long ServerThreadId() const;

  const TDbConfig& Config() const { return config_; }

 private:
  bool EnsureConnected(std::string& error);
  bool LinkLooksDead() const;
  TDbResult RunOnce(std::string_view sql, bool& sendFailed);
  TDbResult RunBoundOnce(std::string_view sql, const std::vector<std::string>& params, bool& sendFailed);
  TDbResult Failure(unsigned code, std::string message);

  TDbConfig config_;
  st_mysql* mysql_ = nullptr;
};

}  // namespace arv
