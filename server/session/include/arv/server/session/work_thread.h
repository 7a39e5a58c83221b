// The session of one accepted connection: login against the staff table, then the requests of the
// connection's kind one by one (statements, uploads, downloads) until the client goes, the stop
// clears the run flag or a run of unhandled commands exceeds the idle limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "arv/server/session/login_throttle.h"
#include "arv/server/session/run_flag.h"
#include "arv/server/session/session_database.h"
#include "arv/server/session/socket_clients.h"

namespace arv {

// A transfer gives up after this long without progress; a session ends after this long without a
// handled command (tested only after an unhandled one).
inline constexpr std::chrono::milliseconds ConnectionIdleLimit{100'000};

struct TSessionTimings {
  std::chrono::milliseconds idleLimit = ConnectionIdleLimit;
  std::chrono::milliseconds unhandledPause{1000};  // after a command a statement/download connection did not handle
  std::chrono::milliseconds pollInterval{200};     // longest wait before the run flag is looked at again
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

class TWorkThread {
 public:
  // socket: owned from now on, closed when the session ends. record: this connection's row of
  // clients, which the session takes out of the table at its end.
  TWorkThread(int socket, const TRunFlag& workersRun, TSessionDatabase& database, TSocketClients& clients,
              TClientPtr record);
  ~TWorkThread();
  TWorkThread(const TWorkThread&) = delete;
  TWorkThread& operator=(const TWorkThread&) = delete;

  // throttle: slows failed logins down; none when null. It must outlive the session.
  void Configure(TSessionPaths paths, TSessionTimings timings = {}, TServerLog log = {},
                 TLoginThrottle* throttle = nullptr);
  // The whole session, on the calling thread.
  void Execute();

 private:
  using Clock = std::chrono::steady_clock;
  struct DownloadTarget {
    std::int64_t size = -1;  // -1 missing, 0 empty or unreadable
    std::filesystem::path path;
    std::string reply;
    std::filesystem::path trailer;  // an update file's signature, sent behind it; size counts both
  };

  bool ReadFrame(std::string& payload);
  bool ReadMessage(std::string& message);
  bool HandleLogin(const std::string& message);
  bool HandleSqlCommand(const std::string& message);
  bool HandleUploadCommand(const std::string& message);
  bool HandleDownloadCommand(const std::string& message);
  std::optional<DownloadTarget> ResolveDownloadRequest(const std::string& message);
  bool ReceiveFile(int fd, std::int64_t size);
  bool SendFileBlocks(const std::filesystem::path& path, std::int64_t size);
  bool SendReply(std::string_view text);
  bool IsIdle(std::chrono::milliseconds limit, Clock::time_point since) const;
  void DeleteUncommittedUploads();
  void CloseConnection();
  void Log(std::string_view text) const;

  int socket_;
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
  int kind_ = 0;
  std::int64_t selectedSize_ = 0;  // the size announced for the selected download
};

}  // namespace arv
