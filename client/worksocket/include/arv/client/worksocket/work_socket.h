// TWorkSocket: the client's side of one connection to the server, for one connection kind.
//
// Every operation blocks its caller until the answer is there, but while it waits it runs the
// owner's pump hook every few milliseconds (the windowed client passes one that processes its
// events), so timers, menus and a stop button keep working. Failures come back as results (false,
// 0, -1); nothing is thrown.
//
// Lost link: a wait that gets no byte for ReceiveTimeout(), a send that makes no progress for that
// long, a socket error or the server closing the connection closes the object for good; the
// lost-link notification then runs once, on the calling thread, before the failing operation
// returns. A connect that fails or does not complete within ReceiveTimeout(), the owner's Abort and
// the object's own closing after a local file failure close it without the notification.
//
// Replies: the server writes each reply in one piece, but it may arrive in several. A reply is
// collected while the codec says it is incomplete or while it is still the beginning of a reply text
// the command can get; a size reply, whose digits have no end mark, is whole once ReplySettleTime
// passes without a byte. A query reply whose length is no number or exceeds the cap
// (SetMaxReplyLength) cannot be followed to its end and is handled as a lost link.
//
// Lifetime: objects are made by Create and held through std::shared_ptr. Every operation keeps the
// object alive while it runs, so an owner may drop its last pointer from inside a wait (from its
// pump hook or its lost-link notification): dropping the last owner's pointer aborts the running
// operation, and the object is destroyed when that operation has returned.
//
// The pump hook and the notification are kept by the object: they must not hold an owner's pointer
// to it, or the object is never freed.
//
// Only the thread that owns the object (the one that runs its operations) may call its members.
// A second operation started while one waits (from the pump hook, say) fails at once.
#pragma once

#include "arv/common/text_helpers.h"
#include "arv/protocol/protocol.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace arv {

namespace sockio {
struct TWaitContext;
}

class TWorkSocket {
 public:
  using TNotification = std::function<void()>;
  using TPumpHook = std::function<void()>;

  static constexpr std::chrono::milliseconds DefaultReceiveTimeout{20000};
  static constexpr std::chrono::milliseconds DefaultRequestPause{100};
  // Longest query reply (header included) the object is willing to hold.
  static constexpr std::uint64_t DefaultMaxReplyLength = 256ull * 1024 * 1024;
  // How long a size reply must stay quiet before it counts as whole (its digits have no end mark).
  static constexpr std::chrono::milliseconds ReplySettleTime{50};

  // kind: the connection kind letter, 'S', 'U' or 'D'. Nothing is connected or sent.
  static std::shared_ptr<TWorkSocket> Create(std::string host, std::uint16_t port, char kind);
  ~TWorkSocket();
  TWorkSocket(const TWorkSocket&) = delete;
  TWorkSocket& operator=(const TWorkSocket&) = delete;

  // Settings.
  void SetPumpHook(TPumpHook hook) { pumpHook_ = std::move(hook); }
  void SetOnError(TNotification notification) { onError_ = std::move(notification); }
  void SetReceiveTimeout(std::chrono::milliseconds timeout) { receiveTimeout_ = timeout; }
  std::chrono::milliseconds ReceiveTimeout() const { return receiveTimeout_; }
  void SetRequestPause(std::chrono::milliseconds pause) { requestPause_ = pause; }
  void SetMaxReplyLength(std::uint64_t bytes) { maxReplyLength_ = bytes; }

  // Connection.
  bool Reconnect();
  bool Connect(const std::string& host, std::uint16_t port);
  // Closes the object: the running wait ends and its operation fails; later ones fail at once.
  void Abort();
  bool IsClosed() const { return closed_.load(); }

  // Login and statements. The fields are the ones MakeLoginFields builds: the upper-case quoted
  // code and the scrambled quoted password. 1 logged in, -1 no such staff member, -2 wrong
  // password, 0 anything else.
  int Login(std::string_view userField, std::string_view passwordField);
  bool OpenSQL(std::string_view sql, int columnCount = 99);
  int RowCount() const { return static_cast<int>(rows_.size()); }
  bool GetRow(int index, TStringList& list) const;
  bool ExecSQL(std::string_view sql);
  bool IsBusy() const { return busy_; }

  // Uploads, on an upload connection. The server file name (or relative path) is sent as given.
  bool UpFile(const std::filesystem::path& localPath, std::string_view serverFileName);
  bool UpNetDisk(const std::filesystem::path& localPath, std::string_view relativePath);
  // The commit: sent without waiting for anything.
  void SaveUpFiles();
  // The commit, and the end of the connection: sends the commit, shuts the sending side and waits
  // up to `timeout` for the server to close the connection. The server reads requests in order, so
  // its close means the commit was read. True only then. The object is closed afterwards in any
  // case, without the lost-link notification (the client asked for the end).
  bool SaveUpFilesAndClose(std::chrono::milliseconds timeout);

  // Downloads and sizes.
  void CheckVersion(std::string_view ownVersion, std::int64_t& size, std::string& serverVersion);
  std::int64_t QueryFileSize(std::string_view serverFileName);
  bool DownFile(std::string_view serverFileName, const std::filesystem::path& localPath);
  bool DownNetDisk(std::string_view relativePath, const std::filesystem::path& localPath);
  bool DownUpExe(const std::filesystem::path& localPath, std::int64_t& size);
  bool DownloadKnownSize(const std::filesystem::path& localPath, std::int64_t size);

  // Counters for the transfer meters.
  std::int64_t Progress() const { return progress_.load(); }
  std::int64_t TotalBytes() const { return totalBytes_.load(); }
  std::int64_t TransferSize() const { return transferSize_.load(); }

 private:
  class TOperation;
  // The replies a command may get whose text is fixed; a reply that is still a beginning of one of
  // them is waited for.
  struct TExpectedReplies {
    TCommandId command = TCommandId::unknown;
    std::array<std::string_view, 3> fixed{};  // empty entries unused
    bool sizeReply = false;  // may be a size or version reply, whose digits have no end mark
  };

  TWorkSocket(std::string host, std::uint16_t port, char kind);

  bool SendRequest(std::string_view message);
  bool ReceiveReply(const TExpectedReplies& expected);
  void ParseRows(TResultRows rows);
  void ClearRows() { rows_.clear(); }
  // A lost link seen by this thread: closes the object and runs the notification once.
  void OnSocketError();
  void RunNotification();
  // The object closes itself (a local failure left the stream out of step): no notification.
  void CloseQuietly() { closed_.store(true); }
  void CloseSocketIfClosed();
  sockio::TWaitContext Context() const;
  void Pump();

  bool Upload(const std::filesystem::path& localPath, std::string_view serverName, bool netDisk);
  bool Download(std::string_view request, TCommandId command, const std::filesystem::path& localPath,
                std::int64_t* announced);
  // Receives `size` bytes after sending the Begin request; the local file is created first.
  bool Fetch(const std::filesystem::path& localPath, std::int64_t size);
  // Waits for a transfer thread, pumping; handles its outcome. True on success.
  template <class Thread>
  bool RunTransfer(int fileFd, std::int64_t size);

  std::string host_;
  std::uint16_t port_;
  char kind_;
  std::weak_ptr<TWorkSocket> self_;

  int fd_ = -1;
  std::string scrambleKey_;
  std::string replyText_;
  TResultRows rows_;
  std::uint64_t expectedLength_ = 0;
  std::atomic<bool> closed_{false};
  bool busy_ = false;
  bool inOperation_ = false;
  bool notified_ = false;
  TNotification onError_;
  TPumpHook pumpHook_;
  std::chrono::milliseconds receiveTimeout_ = DefaultReceiveTimeout;
  std::chrono::milliseconds requestPause_ = DefaultRequestPause;
  std::uint64_t maxReplyLength_ = DefaultMaxReplyLength;

  std::atomic<std::int64_t> progress_{0};
  std::atomic<std::int64_t> totalBytes_{0};
  std::atomic<std::int64_t> transferSize_{0};
};

}  // namespace arv
