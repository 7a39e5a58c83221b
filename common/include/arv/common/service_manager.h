// TServiceManager: the installer's and uninstaller's view of the service manager. It tells whether
// a service exists and runs, creates the server service, starts it and waits until it runs, stops it
// and waits until it stopped, and deletes it. No operation throws; failures are False (and
// LastError says why).
//
// Results are real: a start the manager refuses, or whose start handler fails, is False as soon as
// that is known instead of after the whole wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "arv/platform/core/system_root.h"
#include "arv/platform/service/service_control.h"

namespace arv {

inline constexpr std::uint32_t SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr std::uint32_t SERVICE_ALL_ACCESS = 0xF01FF;
inline constexpr std::uint32_t SERVICE_WIN32_SHARE_PROCESS = 0x20;
inline constexpr std::uint32_t SERVICE_AUTO_START = 2;
inline constexpr std::uint32_t SERVICE_ERROR_IGNORE = 0;
inline constexpr std::uint32_t SERVICE_STOPPED = 1;
inline constexpr std::uint32_t SERVICE_START_PENDING = 2;
inline constexpr std::uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr std::uint32_t SERVICE_RUNNING = 4;
inline constexpr std::uint32_t SERVICE_CONTINUE_PENDING = 5;
inline constexpr std::uint32_t SERVICE_PAUSE_PENDING = 6;
inline constexpr std::uint32_t SERVICE_PAUSED = 7;
inline constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr std::uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr std::uint32_t SERVICE_CONTROL_CONTINUE = 3;

// One opened service, known by the name it was opened with; a default one is "no handle".
class TServiceHandle {
 public:
  TServiceHandle() = default;
  explicit TServiceHandle(std::string name) : name_(std::move(name)) {}
  explicit operator bool() const { return !name_.empty(); }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

struct TServiceStatus {
  std::uint32_t CurrentState = 0;
  std::uint32_t ExitCode = 0;
  std::uint32_t WaitHint = 0;
  std::uint32_t ProcessId = 0;
};

// The waits go in steps of one second, at most 120 per start or stop; tests shorten both.
struct TServiceWaits {
  std::chrono::milliseconds step{1000};
  int tries = 120;
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: sleep on the calling thread
};

class TServiceManager {
 public:
  // The service manager of the system root named by the environment.
  TServiceManager();
  // The service manager of that system root's services folder.
  explicit TServiceManager(const TSystemRoot& systemRoot, TServiceWaits waits = {});
  // Over a given manager; nullptr stands for one that could not be opened.
  explicit TServiceManager(std::shared_ptr<TServiceManagerApi> manager, TServiceWaits waits = {});
  ~TServiceManager();
  TServiceManager(const TServiceManager&) = delete;
  TServiceManager& operator=(const TServiceManager&) = delete;

  void SetServiceName(std::string name) { ServiceName_ = std::move(name); }
  void SetDisplayName(std::string name) { DisplayName_ = std::move(name); }
  void SetExecutablePath(std::filesystem::path path) { ExecutablePath_ = std::move(path); }

  const std::string& MachineName() const { return MachineName_; }
  std::uint32_t ManagerAccess() const { return ManagerAccess_; }
  bool HasManager() const { return ManagerHandle_ != nullptr; }
  const std::string& ServiceName() const { return ServiceName_; }
  const std::string& DisplayName() const { return DisplayName_; }
  std::uint32_t DesiredAccess() const { return DesiredAccess_; }
  std::uint32_t ServiceType() const { return ServiceType_; }
  std::uint32_t StartType() const { return StartType_; }
  std::uint32_t ErrorControl() const { return ErrorControl_; }
  const std::filesystem::path& ExecutablePath() const { return ExecutablePath_; }
  const std::string& Dependencies() const { return Dependencies_; }
  const std::string& ServiceStartName() const { return ServiceStartName_; }

  // Handle level.
  TServiceHandle OpenServiceByName(const std::string& name);
  void CloseService(TServiceHandle& handle);
  bool DeleteServiceHandle(const TServiceHandle& handle);
  // A failed query is False and leaves status as it was.
  bool QueryStatus(const TServiceHandle& handle, TServiceStatus& status);
  bool SendControl(const TServiceHandle& handle, std::uint32_t control);
  bool WaitForState(const TServiceHandle& handle, std::uint32_t state, int tries);

  // Name level.
  bool InstallService();
  bool ServiceExists(const std::string& name);
  bool IsServiceRunning(const std::string& name);
  bool StartServiceByName(const std::string& name);
  bool StopServiceByName(const std::string& name);
  // A service that is still running after the stop is not deleted (False).
  bool RemoveService(const std::string& name);

  const std::string& LastError() const { return lastError_.message; }

 private:
  // As WaitForState, but False at once when the state reads stopped (a refused or failed start).
  bool WaitForStarted(const TServiceHandle& handle, int tries);
  void Sleep();
  bool Fail(const std::string& message);

  std::string MachineName_;
  std::uint32_t ManagerAccess_ = SC_MANAGER_ALL_ACCESS;
  std::shared_ptr<TServiceManagerApi> ManagerHandle_;
  std::string ServiceName_;
  std::string DisplayName_;
  std::uint32_t DesiredAccess_ = SC_MANAGER_ALL_ACCESS;
  std::uint32_t ServiceType_ = SERVICE_WIN32_SHARE_PROCESS;
  std::uint32_t StartType_ = SERVICE_AUTO_START;
  std::uint32_t ErrorControl_ = SERVICE_ERROR_IGNORE;
  std::filesystem::path ExecutablePath_;
  std::string Dependencies_;
  std::string ServiceStartName_;
  std::string Password_;

  TServiceWaits waits_;
  TServiceError lastError_;
};

}  // namespace arv
