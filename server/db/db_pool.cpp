#include "arv/server/db/db_pool.h"

#include <utility>

namespace arv {

TDbLease::TDbLease(TDbLease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), connection_(std::exchange(other.connection_, nullptr)) {}

TDbLease& TDbLease::operator=(TDbLease&& other) noexcept {
  if (this != &other) {
    Release();
    pool_ = std::exchange(other.pool_, nullptr);
    connection_ = std::exchange(other.connection_, nullptr);
  }
  return *this;
}

TDbLease::~TDbLease() { Release(); }

void TDbLease::Release() {
  if (pool_ && connection_) pool_->Return(connection_);
  pool_ = nullptr;
  connection_ = nullptr;
}

TDbPool::TDbPool(TDbConfig config) {
  const std::size_t size = config.poolSize == 0 ? 1 : config.poolSize;
  for (std::size_t i = 0; i < size; ++i) {
    connections_.push_back(std::make_unique<TDbConnection>(config));
    idle_.push_back(connections_.back().get());
  }
}

TDbLease TDbPool::Acquire() {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [this] { return shutDown_ || !idle_.empty(); });
  if (shutDown_) return TDbLease();
  TDbConnection* connection = idle_.back();
  idle_.pop_back();
  return TDbLease(this, connection);
}

void TDbPool::Shutdown() {
  {
    std::scoped_lock lock(mutex_);
    shutDown_ = true;
  }
  returned_.notify_all();
  // Idle ones too: a lease taken just before cannot start a statement any more.
  for (const auto& connection : connections_) connection->Interrupt();
}

void TDbPool::Return(TDbConnection* connection) {
  {
    std::scoped_lock lock(mutex_);
    idle_.push_back(connection);
  }
  returned_.notify_one();
}

}  // namespace arv
