#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "arv/server/db/db_connection.h"

namespace arv {

class TDbPool;

// Exclusive use of one pooled connection; handed back when the lease ends.
class TDbLease {
 public:
  TDbLease() = default;
  TDbLease(TDbLease&& other) noexcept;
  TDbLease& operator=(TDbLease&& other) noexcept;
  ~TDbLease();
  TDbLease(const TDbLease&) = delete;
  TDbLease& operator=(const TDbLease&) = delete;

  TDbConnection& operator*() const { return *connection_; }
  TDbConnection* operator->() const { return connection_; }
  explicit operator bool() const { return connection_ != nullptr; }

 private:
  friend class TDbPool;
  TDbLease(TDbPool* pool, TDbConnection* connection) : pool_(pool), connection_(connection) {}
  void Release();

  TDbPool* pool_ = nullptr;
  TDbConnection* connection_ = nullptr;
};

// config.poolSize connections (at least one), opened on first use. Acquire blocks until one is
// free, so a pool of one runs one statement at a time across all sessions.
//
// Every lease names its user (a session, or 0 for the server's own lookups). A connection that
// last served another user is reset before it is handed out, so that nothing one session left on
// it (variables, locks, temporary tables) reaches the next.
class TDbPool {
 public:
  explicit TDbPool(TDbConfig config);
  TDbPool(const TDbPool&) = delete;
  TDbPool& operator=(const TDbPool&) = delete;

  // An empty lease once the pool is shut down, also for a caller that was waiting.
  TDbLease Acquire(std::uint64_t user = 0);
  std::size_t Size() const { return slots_.size(); }

  // For the stop: ends every wait in Acquire and interrupts the statements that hold a
  // connection, so that nobody stays behind a database that does not answer. For good.
  void Shutdown();

 private:
  friend class TDbLease;
  struct TSlot {
    std::unique_ptr<TDbConnection> connection;
    std::optional<std::uint64_t> lastUser;  // none before the first lease
  };
  void Return(TDbConnection* connection);

  std::vector<TSlot> slots_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<TSlot*> idle_;
  bool shutDown_ = false;
};

}  // namespace arv
