#include "arv/server/db/db_pool.h"

#include <algorithm>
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
  slots_.resize(size);
  for (TSlot& slot : slots_) {
    slot.connection = std::make_unique<TDbConnection>(config);
    idle_.push_back(&slot);
  }
}

TDbLease TDbPool::Acquire(std::uint64_t user) {
  TSlot* slot = nullptr;
  {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return shutDown_ || !idle_.empty(); });
    if (shutDown_) return TDbLease();
    // Another lease of the same user needs no reset; prefer a connection it had last.
    auto mine = std::find_if(idle_.begin(), idle_.end(), [&](TSlot* s) { return s->lastUser == user; });
    if (mine == idle_.end()) mine = idle_.end() - 1;
    slot = *mine;
    idle_.erase(mine);
  }
  // Outside the lock: the reset talks to the server. One that fails has closed the link, and the
  // next statement opens a fresh one.
  if (slot->lastUser && *slot->lastUser != user) slot->connection->ResetSession();
  slot->lastUser = user;
  return TDbLease(this, slot->connection.get());
}

void TDbPool::Shutdown() {
  {
    std::scoped_lock lock(mutex_);
    shutDown_ = true;
  }
  returned_.notify_all();
  // Idle ones too: a lease taken just before cannot start a statement any more.
  for (TSlot& slot : slots_) slot.connection->Interrupt();
}

void TDbPool::Return(TDbConnection* connection) {
  {
    std::scoped_lock lock(mutex_);
    for (TSlot& slot : slots_) {
      if (slot.connection.get() == connection) idle_.push_back(&slot);
    }
  }
  returned_.notify_one();
}

}  // namespace arv
