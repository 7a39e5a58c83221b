// The session of one accepted connection: login against the staff table, then the requests of the
// connection's kind one by one (statements, uploads, downloads) until the client goes, the stop
// clears the run flag or a run of unhandled commands exceeds the idle limit. A connection that does
// not log in within the login deadline is closed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arv/server/session/login_throttle.h"
#include "arv/server/session/run_flag.h"
#include "arv/server/session/session_database.h"
#include "arv/server/session/socket_clients.h"
#include "arv/server/session/upload_file.h"

namespace arv {

// A transfer gives up after this long without progress; a session ends after this long without a
// handled command (tested only after an unhandled one).
inline constexpr std::chrono::milliseconds ConnectionIdleLimit{100'000};
// A connection must have logged in this long after it was accepted.
inline constexpr std::chrono::milliseconds DefaultLoginDeadline{30'000};

struct TSessionTimings {
  std::chrono::milliseconds idleLimit = ConnectionIdleLimit;
  std::chrono::milliseconds unhandledPause{1000};  // after a command a statement/download connection did not handle
  std::chrono::milliseconds loginDeadline = DefaultLoginDeadline;
};

// The folders and files the service derived, handed to every session.
struct TSessionPaths {
  std::filesystem::path MailTempDir;
  std::filesystem::path NetDiskDir;
  std::filesystem::path ClientExePath;
  std::filesystem::path UpdaterPath;
  std::string VersionNo;
};

// Receives the server's log entries (GBK texts); may be called from any session thread at once.
using TServerLog = std::function<void(const std::string&)>;

// The socket of one session as the listener sees it too: the listener may cut a connection that
// has not logged in yet (to make room for another), and only while the session has not closed it.
class TSessionLink {
 public:
  explicit TSessionLink(int fd) : fd_(fd) {}
  ~TSessionLink() { Close(); }
  TSessionLink(const TSessionLink&) = delete;
  TSessionLink& operator=(const TSessionLink&) = delete;

  int Fd() const { return fd_; }  // only for the session that owns it
  // From now on the listener leaves the connection alone.
  void MarkLoggedIn();
  bool LoggedIn() const { return loggedIn_.load(); }
  // Shuts the connection down so that its session ends at once; false when it logged in, is closed
  // already or was cut before (its session may still be ending: it makes no room twice).
  bool CutIfNotLoggedIn();
  void Close();

 private:
  std::mutex mutex_;
  int fd_;
  std::atomic<bool> loggedIn_{false};
  bool cut_ = false;
};

class TWorkThread {
 public:
  // link: the accepted socket, closed when the session ends. record: this connection's row of
  // clients, which the session takes out of the table at its end.
  TWorkThread(std::shared_ptr<TSessionLink> link, const TRunFlag& workersRun, TSessionDatabase& database,
              TSocketClients& clients, TClientPtr record);
  ~TWorkThread();
  TWorkThread(const TWorkThread&) = delete;
  TWorkThread& operator=(const TWorkThread&) = delete;

  // throttle: slows failed logins down; none when null. It must outlive the session.
  void Configure(TSessionPaths paths, TSessionTimings timings = {}, TServerLog log = {},
                 TLoginThrottle* throttle = nullptr);
  // The whole session, on the calling thread. An exception inside a command (memory ran out) is
  // that command's failure; one outside them ends this session only.
  void Execute();

 private:
  using Clock = std::chrono::steady_clock;
  // What a download connection has selected: a served file (base and local names) or one of the
  // program files.
  struct TDownloadTarget {
    std::int64_t size = -1;  // -1 missing, 0 empty or unreadable
    std::filesystem::path base;
    std::vector<std::string> parts;  // empty for a program file
    std::filesystem::path path;      // as the connection table lists it
    std::string reply;
    std::filesystem::path trailer;  // an update file's signature, sent behind it; size counts both
  };

  void Serve();
  bool ReadFrame(std::string& payload, std::optional<Clock::time_point> deadline = std::nullopt);
  bool ReadMessage(std::string& message);
  bool HandleLogin(const std::string& message);
  bool HandleSqlCommand(const std::string& message);
  bool HandleUploadCommand(const std::string& message);
  bool HandleDownloadCommand(const std::string& message);
  std::optional<TDownloadTarget> ResolveDownloadRequest(const std::string& message);
  // Stores size bytes; when a write fails the rest is still read (and dropped), so that the
  // stream stays in step. False when a byte could not be stored or did not come.
  bool ReceiveFile(int fd, std::int64_t size);
  bool SendFileBlocks(int fd, std::int64_t size);
  bool SendReply(std::string_view text);
  bool SendQueryReply(TResultSetWriter& result);
  bool IsIdle(std::chrono::milliseconds limit, Clock::time_point since) const;
  void CommitUploads();
  void DeleteUncommittedUploads();
  void CloseConnection();
  void Log(std::string_view text) const;

  std::shared_ptr<TSessionLink> link_;
  const TRunFlag& workersRun_;
  TSessionDatabase& database_;
  TSocketClients& clients_;
  TClientPtr record_;
  TSessionPaths paths_;
  TSessionTimings timings_;
  TServerLog log_;
  TLoginThrottle* throttle_ = nullptr;
  const std::uint64_t sessionNumber_;
  std::string peer_;  // the client's address, for the login throttle and the log
  Clock::time_point accepted_ = Clock::now();
  int kind_ = 0;
  std::vector<TUploadFile> uploads_;  // uncommitted, in the order of the record's file list
  std::optional<TDownloadTarget> selected_;
};

}  // namespace arv
