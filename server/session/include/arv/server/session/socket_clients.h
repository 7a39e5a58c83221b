// The connection table: one record per connection a session serves, with its kind, user code and
// file list (the uncommitted uploads of an upload connection, the selected file of a download one).
//
// One mutex guards the table and every record in it. A record is shared between the table and the
// session that serves it; the session holds on to its own record, so a socket value the system gives
// out again always gets a fresh record and never an old one's user, kind or files.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace arv {

class TClient {
 public:
  // A record with kind 0, no user code and no files. Records made outside a table get a lock of
  // their own.
  explicit TClient(int socket, std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>());

  int GetSocket() const { return socket_; }  // fixed for the record's life
  int GetConnType() const;
  void SetConnType(int kind);
  std::string GetUserId() const;
  void SetUserId(const std::string& userId);

  void AddFile(const std::string& path);
  // Takes one path off the list (its first occurrence); false when it is not there.
  bool RemoveFile(const std::string& path);
  void ClearFiles();
  std::size_t FileCount() const;
  // Copies the paths into list (emptied first) and returns their number.
  std::size_t GetFiles(std::vector<std::string>& list) const;
  // The path at index, or the empty text outside the list.
  std::string GetFile(std::size_t index) const;

 private:
  const int socket_;
  std::shared_ptr<std::mutex> lock_;
  int connType_ = 0;
  std::string userId_;
  std::vector<std::string> files_;
};

using TClientPtr = std::shared_ptr<TClient>;

class TSocketClients {
 public:
  TSocketClients();
  TSocketClients(const TSocketClients&) = delete;
  TSocketClients& operator=(const TSocketClients&) = delete;

  // A new record for a socket not in the table; nullptr (the existing record stays) otherwise.
  TClientPtr Add(int socket);
  // The first record of the socket, in the order of addition; nullptr when there is none.
  TClientPtr Find(int socket) const;
  // Takes the socket's record out of the table. A session that still holds it keeps a valid object.
  void Remove(int socket);
  // Takes exactly this record out (not a newer one for the same socket value).
  void Remove(const TClientPtr& record);
  // True while this record is in the table.
  bool Contains(const TClientPtr& record) const;
  // The record at index, nullptr outside 0..Count()-1.
  TClientPtr Items(std::size_t index) const;
  std::size_t Count() const;

 private:
  std::shared_ptr<std::mutex> lock_;
  std::vector<TClientPtr> records_;
};

}  // namespace arv
