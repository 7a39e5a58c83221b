/*
 * Keeps the list of connected clients and the details of each. The list and its records share one
 * mutex, owned through a shared pointer, so a record stays usable after it is removed or the list
 * is gone. Strings and file lists are handed out as copies, so callers use them without the lock.
 * The mutex is not recursive: code that holds it must not call a method that locks it again.
 */
#include "arv/server/session/socket_clients.h"

#include <algorithm>

namespace arv {

TClient::TClient(int socket, std::shared_ptr<std::mutex> lock) : socket_(socket), lock_(std::move(lock)) {}

int TClient::GetConnType() const {
  std::scoped_lock guard(*lock_);
  return connType_;
}

void TClient::SetConnType(int kind) {
  std::scoped_lock guard(*lock_);
  connType_ = kind;
}

std::string TClient::GetUserId() const {
  std::scoped_lock guard(*lock_);
  return userId_;
}

void TClient::SetUserId(const std::string& userId) {
  std::scoped_lock guard(*lock_);
  userId_ = userId;
}

void TClient::AddFile(const std::string& path) {
  std::scoped_lock guard(*lock_);
  files_.push_back(path);
}

bool TClient::RemoveFile(const std::string& path) {
  std::scoped_lock guard(*lock_);
  // Takes out the first match only; a path added twice stays listed once.
  auto it = std::find(files_.begin(), files_.end(), path);
  if (it == files_.end()) return false;
  files_.erase(it);
  return true;
}

void TClient::ClearFiles() {
  std::scoped_lock guard(*lock_);
  files_.clear();
}

std::size_t TClient::FileCount() const {
  std::scoped_lock guard(*lock_);
  return files_.size();
}

std::size_t TClient::GetFiles(std::vector<std::string>& list) const {
  std::scoped_lock guard(*lock_);
  list = files_;
  return list.size();
}

std::string TClient::GetFile(std::size_t index) const {
  std::scoped_lock guard(*lock_);
  return index < files_.size() ? files_[index] : std::string();
}

TSocketClients::TSocketClients() : lock_(std::make_shared<std::mutex>()) {}

TClientPtr TSocketClients::Add(int socket) {
  std::scoped_lock guard(*lock_);
  // One record per socket: a second Add for the same number gives null until the first is removed.
  for (const auto& r : records_)
    if (r->GetSocket() == socket) return nullptr;
  auto record = std::make_shared<TClient>(socket, lock_);
  records_.push_back(record);
  return record;
}

TClientPtr TSocketClients::Find(int socket) const {
  std::scoped_lock guard(*lock_);
  for (const auto& r : records_)
    if (r->GetSocket() == socket) return r;
  return nullptr;
}

void TSocketClients::Remove(int socket) {
  std::scoped_lock guard(*lock_);
  auto it = std::find_if(records_.begin(), records_.end(),
                         [socket](const TClientPtr& r) { return r->GetSocket() == socket; });
  if (it != records_.end()) records_.erase(it);
}

void TSocketClients::Remove(const TClientPtr& record) {
  std::scoped_lock guard(*lock_);
  // Compares the record itself, not its socket number, which the system may reuse after a close; a
  // newer client with that number stays listed.
  auto it = std::find(records_.begin(), records_.end(), record);
  if (it != records_.end()) records_.erase(it);
}

bool TSocketClients::Contains(const TClientPtr& record) const {
  std::scoped_lock guard(*lock_);
  return std::find(records_.begin(), records_.end(), record) != records_.end();
}

TClientPtr TSocketClients::Items(std::size_t index) const {
  std::scoped_lock guard(*lock_);
  // A removal moves later records down, so an index holds only for the moment; past the end gives
  // null.
  return index < records_.size() ? records_[index] : nullptr;
}

std::size_t TSocketClients::Count() const {
  std::scoped_lock guard(*lock_);
  return records_.size();
}

}  // namespace arv
