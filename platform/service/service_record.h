// Files shared by the service manager and the service frame (private to the platform library).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "arv/platform/core/locked_file.h"
#include "arv/platform/service/service_control.h"

namespace arv::servicedetail {

inline constexpr const char* kConfigFile = "config";
inline constexpr const char* kStatusFile = "status";
inline constexpr const char* kStatusLockFile = "status.lock";
inline constexpr const char* kControlSocket = "control";
inline constexpr const char* kManagerLockFile = ".lock";

// Set by the manager in the service's environment; the frame removes them again so that programs
// the service runs do not take themselves for services.
inline constexpr const char* kEnvDir = "ARVONA_SERVICE_DIR";
inline constexpr const char* kEnvName = "ARVONA_SERVICE_NAME";
inline constexpr const char* kEnvRun = "ARVONA_SERVICE_RUN";

struct TStatusRecord {
  TServiceState state = TServiceState::Stopped;
  pid_t pid = 0;
  std::string token;  // ProcessToken of pid when it was recorded
  std::string runId;  // one id per start, shared by the manager and the frame of that start
  std::uint32_t exitCode = 0;
  std::uint32_t waitHintMs = 0;
};

using TKeyValues = std::multimap<std::string, std::string>;

// key=value lines; a value cannot hold a line break.
std::optional<TKeyValues> ReadKeyValues(const std::filesystem::path& file);
bool WriteKeyValuesAtomic(const std::filesystem::path& file, const TKeyValues& values, std::string* error);

std::optional<TStatusRecord> ReadStatusRecord(const std::filesystem::path& serviceDir);
// The caller holds the service's status lock.
bool WriteStatusRecord(const std::filesystem::path& serviceDir, const TStatusRecord& record,
                       std::string* error);

// The mode the manager lock and the status locks (arv/platform/core/locked_file.h) are made with.
inline constexpr mode_t kLockFileMode = 0644;

// The service's status lock, held around every write of its status record.
bool LockStatus(TFileLock& lock, const std::filesystem::path& serviceDir, std::string* error = nullptr);

// "<boot id>:<start time>" of a live process (zombies count as dead), or the empty text.
std::string ProcessToken(pid_t pid);
// The process pid is alive and is the one that token was taken from.
bool ProcessMatches(pid_t pid, const std::string& token);

}  // namespace arv::servicedetail

#include <sys/socket.h>
#include <sys/un.h>

namespace arv::servicedetail {

// The address of a service's control socket. The socket is reached through an open descriptor of
// the service folder, so a long system root never runs past the length limit of socket paths.
class TControlAddress {
 public:
  explicit TControlAddress(const std::filesystem::path& serviceDir);
  ~TControlAddress();
  TControlAddress(const TControlAddress&) = delete;
  TControlAddress& operator=(const TControlAddress&) = delete;
  bool Valid() const { return dirFd_ >= 0; }
  int DirFd() const { return dirFd_; }
  const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t Length() const { return length_; }

 private:
  int dirFd_ = -1;
  sockaddr_un addr_{};
  socklen_t length_ = 0;
};

}  // namespace arv::servicedetail
