#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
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
  std::size_t resultSizeCap = 0;          // bytes a result may cost its reader; 0: no cap
  std::size_t poolSize = 1;
  unsigned connectTimeoutSeconds = 10;
  // Each read from and write to the database gives up after this long (0: never), so that a
  // database that stopped answering fails the statement instead of holding it for ever.
  unsigned ioTimeoutSeconds = 0;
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

// One row as Connector/C hands it out; valid only during the visit.
struct TDbRowView {
  const char* const* fields = nullptr;  // nullptr for NULL
  const unsigned long* lengths = nullptr;
  unsigned columns = 0;
  bool IsNull(unsigned c) const { return fields[c] == nullptr; }
  std::string_view Field(unsigned c) const { return {fields[c] ? fields[c] : "", fields[c] ? lengths[c] : 0}; }
};

// Sees each row of a result as it is read; result holds the column descriptions. Gives what the
// row costs the visitor in memory, which counts against the result cap.
using TDbRowVisitor = std::function<std::size_t(const TDbResult& result, const TDbRowView& row)>;

// One MariaDB connection over Connector/C's text protocol. Every (re)connect sets: character set
// latin1 (bytes pass unchanged), found rows reported, multi-statements off, LOAD DATA LOCAL off,
// sql_mode NO_ENGINE_SUBSTITUTION (backslash escapes on, no strict mode), and
// max_statement_time when a limit is configured. A reset sets the session ones again.
//
// A link that broke is re-opened before the next statement. A statement whose link broke is
// retried once on a new link only when it cannot have run twice: always when the failure came
// while sending (the server never got it; also when the link is seen dead before sending), and
// for a SELECT also when it came later, as long as no row had been handed out. An INSERT or UPDATE
// that failed after being sent is not retried: it may have been applied. A statement that ran
// into the read or write time limit is not retried either: the database is not answering.
//
// Not thread-safe, except Interrupt; the pool hands each connection to one user at a time.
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
  // A result whose rows cost more than the cap (their text and the objects that hold it) fails,
  // and the link is dropped so that the rest is not read.
  TDbResult Run(std::string_view sql);
  // The same, but the rows go to visit as they are read and are not kept; the cap counts what
  // visit says they cost. An allocation failure inside visit fails the statement.
  TDbResult RunEach(std::string_view sql, const TDbRowVisitor& visit);

  // Runs one SELECT with "?" placeholders bound as text values (never spliced into the text).
  TDbResult RunBound(std::string_view sql, const std::vector<std::string>& params);

  // The server's id of the current link (for KILL); 0 when not connected.
  unsigned long ServerThreadId() const;

  // From any thread: cuts the link so that a statement waiting on it fails at once, and refuses
  // every later one (also the reconnect).
  void Interrupt();

  const TDbConfig& Config() const { return config_; }

 private:
  struct TAttempt {
    bool beforeSend = false;     // the statement never reached the server
    std::size_t delivered = 0;   // rows handed out
  };
  bool EnsureConnected(std::string& error);
  bool LinkLooksDead() const;
  // Whether a failed attempt may be made once more on a new link.
  bool MayRetry(const TDbResult& failed, const TAttempt& attempt, std::string_view sql,
                std::chrono::steady_clock::duration took) const;
  TDbResult RunOnce(std::string_view sql, const TDbRowVisitor& visit, TAttempt& attempt);
  TDbResult RunBoundOnce(std::string_view sql, const std::vector<std::string>& params, TAttempt& attempt);
  TDbResult Failure(unsigned code, std::string message);
  void SetLink(st_mysql* link);
  // Drops the link after a result was cut short, so that its rest is never read.
  void CutLink();

  TDbConfig config_;
  st_mysql* mysql_ = nullptr;
  std::mutex linkMutex_;  // held while mysql_ changes, and by Interrupt
  std::atomic<bool> interrupted_{false};
};

}  // namespace arv
