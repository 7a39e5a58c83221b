#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "arv/server/db/db_connection.h"

namespace arv {

class DbPool;

// Exclusive use of one pooled connection; handed back when the lease ends.
class DbLease {
 public:
  DbLease() = default;
  DbLease(DbLease&& other) noexcept;
  DbLease& operator=(DbLease&& other) noexcept;
  ~DbLease();
  DbLease(const DbLease&) = delete;
  DbLease& operator=(const DbLease&) = delete;

  DbConnection& operator*() const { return *connection_; }
  DbConnection* operator->() const { return connection_; }
  explicit operator bool() const { return connection_ != nullptr; }

 private:
  friend class DbPool;
  DbLease(DbPool* pool, DbConnection* connection) : pool_(pool), connection_(connection) {}
  void Release();

  DbPool* pool_ = nullptr;
  DbConnection* connection_ = nullptr;
};

// config.poolSize connections (at least one), opened on first use. Acquire blocks until one is
// free, so a pool of one runs one statement at a time across all sessions.
class DbPool {
 public:
  explicit DbPool(DbConfig config);
  DbPool(const DbPool&) = delete;
  DbPool& operator=(const DbPool&) = delete;

  DbLease Acquire();
  std::size_t Size() const { return connections_.size(); }

 private:
  friend class DbLease;
  void Return(DbConnection* connection);

  std::vector<std::unique_ptr<DbConnection>> connections_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<DbConnection*> idle_;
};

}  // namespace arv
