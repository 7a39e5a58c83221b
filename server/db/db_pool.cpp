#include "arv/server/db/db_pool.h"

#include <utility>

namespace arv {

DbLease::DbLease(DbLease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), connection_(std::exchange(other.connection_, nullptr)) {}

DbLease& DbLease::operator=(DbLease&& other) noexcept {
  if (this != &other) {
    Release();
    pool_ = std::exchange(other.pool_, nullptr);
    connection_ = std::exchange(other.connection_, nullptr);
  }
  return *this;
}

DbLease::~DbLease() { Release(); }

void DbLease::Release() {
  if (pool_ && connection_) pool_->Return(connection_);
  pool_ = nullptr;
  connection_ = nullptr;
}

DbPool::DbPool(DbConfig config) {
  const std::size_t size = config.poolSize == 0 ? 1 : config.poolSize;
  for (std::size_t i = 0; i < size; ++i) {
    connections_.push_back(std::make_unique<DbConnection>(config));
    idle_.push_back(connections_.back().get());
  }
}

DbLease DbPool::Acquire() {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [this] { return !idle_.empty(); });
  DbConnection* connection = idle_.back();
  idle_.pop_back();
  return DbLease(this, connection);
}

void DbPool::Return(DbConnection* connection) {
  {
    std::scoped_lock lock(mutex_);
    idle_.push_back(connection);
  }
  returned_.notify_one();
}

}  // namespace arv
