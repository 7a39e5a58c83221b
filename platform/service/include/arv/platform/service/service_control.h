// Our service manager: a service database and status records in one folder of the system root.
//
// Layout of the services folder:
//   .lock                 flock held by every manager operation (shared for queries)
//   <key>/config          the service record (key=value lines), <key> is the lower-cased name
//   <key>/status          the status record; written by the manager at start and by the service's
//                         frame afterwards, always under <key>/status.lock, replaced by rename
//   <key>/control         the frame's control socket: a client sends "stop\n", "pause\n" or
//                         "continue\n" and the frame answers "ok\n" once it has taken the request,
//                         "error\n" when it refuses it (see arv/platform/service/service_frame.h)
// A stop whose control message gets no answer in time falls back to SIGTERM, sent only to a process
// that is verifiably the one the record names (pid, its start time and the boot id).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "arv/platform/core/locked_file.h"

namespace arv {

// The Windows state numbers, kept so that callers compare with the values they know.
enum class TServiceState : std::uint32_t {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
  ContinuePending = 5,
  PausePending = 6,
  Paused = 7,
};

enum class TServiceStartType : std::uint32_t {
  Boot = 0,
  System = 1,
  Auto = 2,
  Demand = 3,
  Disabled = 4,
};

// Exit codes of a service that did not end by itself in the normal way.
inline constexpr std::uint32_t kServiceStartRefused = 1064;  // the start handler failed
inline constexpr std::uint32_t kServiceProcessAborted = 1067;  // the process died unexpectedly
inline constexpr std::uint32_t kServiceCannotRun = 2;  // the program could not be run

inline constexpr std::uint32_t kDefaultWaitHintMs = 30000;

struct TServiceConfig {
  std::string name;
  std::string displayName;
  std::filesystem::path executable;  // absolute
  std::vector<std::string> arguments;
  TServiceStartType startType = TServiceStartType::Demand;
  std::uint32_t errorControl = 0;
};

struct TServiceRunStatus {
  TServiceState state = TServiceState::Stopped;
  pid_t pid = 0;  // 0 while stopped
  std::uint32_t exitCode = 0;
  std::uint32_t waitHintMs = 0;
};

// What a failed operation says; code is the Windows-style error number where one fits.
struct TServiceError {
  enum Code {
    None = 0,
    InvalidName,
    InvalidConfig,
    Exists,
    NotFound,
    AlreadyRunning,
    NotActive,
    Disabled,
    Running,
    CannotRun,
    Io,
    NotAccepted,  // the service does not take that control (or not in its present state)
  };
  Code code = None;
  std::string message;
};

// The operations every manager offers; the file-backed one below is the real one.
class TServiceManagerApi {
 public:
  virtual ~TServiceManagerApi() = default;
  virtual bool Create(const TServiceConfig& config, TServiceError* error) = 0;
  // A service whose process still runs is not deleted (error Running).
  virtual bool Delete(const std::string& name, TServiceError* error) = 0;
  // Spawns the program and returns once it runs as a process; the frame then reports running or
  // stopped (refused start) in the status record.
  virtual bool Start(const std::string& name, TServiceError* error) = 0;
  // Asks the service to stop; returns once the service has taken the request (or SIGTERM was sent).
  virtual bool Stop(const std::string& name, TServiceError* error) = 0;
  // Pause and continue of a running service that allows them; each returns once the service
  // reports paused, or running again.
  virtual bool Pause(const std::string& name, TServiceError* error) = 0;
  virtual bool Continue(const std::string& name, TServiceError* error) = 0;
  // nullopt when there is no such service.
  virtual std::optional<TServiceRunStatus> Query(const std::string& name, TServiceError* error) = 0;
  virtual std::optional<TServiceConfig> Config(const std::string& name, TServiceError* error) = 0;
};

class TServiceControl : public TServiceManagerApi {
 public:
  // servicesFolder is created (with its parents) by Open.
  explicit TServiceControl(std::filesystem::path servicesFolder);

  // False when the folder cannot be created or used.
  bool Open(std::string* error = nullptr);

  // How long Stop waits for the frame's answer before it sends SIGTERM.
  void SetControlTimeout(std::chrono::milliseconds timeout) { controlTimeout_ = timeout; }

  bool Create(const TServiceConfig& config, TServiceError* error) override;
  bool Delete(const std::string& name, TServiceError* error) override;
  bool Start(const std::string& name, TServiceError* error) override;
  bool Stop(const std::string& name, TServiceError* error) override;
  bool Pause(const std::string& name, TServiceError* error) override;
  bool Continue(const std::string& name, TServiceError* error) override;
  std::optional<TServiceRunStatus> Query(const std::string& name, TServiceError* error) override;
  std::optional<TServiceConfig> Config(const std::string& name, TServiceError* error) override;

  // All services, by name.
  std::vector<std::string> List(TServiceError* error = nullptr);

  // True when the last Stop had to fall back to SIGTERM.
  bool LastStopUsedSignal() const { return lastStopUsedSignal_; }

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path ServiceDir(const std::string& name) const;
  // The manager lock for one operation: shared for a query, exclusive for a change.
  bool LockManager(TFileLock& lock, TLockMode mode, TServiceError* error) const;
  // The opening of every operation on one service: the manager lock, then the service's status
  // (nullopt with *error when either fails).
  std::optional<TServiceRunStatus> LockAndQuery(TFileLock& lock, TLockMode mode, const std::string& name,
                                                TServiceError* error);
  std::optional<TServiceRunStatus> QueryLocked(const std::string& name, TServiceError* error);
  // Sends one control line ("stop", "pause", "continue"); true on "ok", false on "error" (*refused
  // then true) or when no answer came in time.
  bool SendControlLocked(const std::filesystem::path& dir, std::string_view control, std::string* error,
                         bool* refused = nullptr);
  bool PauseOrContinue(const std::string& name, bool pause, TServiceError* error);

  std::filesystem::path folder_;
  std::chrono::milliseconds controlTimeout_{5000};
  bool lastStopUsedSignal_ = false;
};

// A service name is 1..80 bytes of letters, digits, "_", "-" and "." not starting with ".".
bool IsValidServiceName(const std::string& name);

}  // namespace arv
