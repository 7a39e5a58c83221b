/*
 * Carries out service operations by name through a TServiceManagerApi, and after a start or stop
 * polls the state until it is reached or the tries run out. The name-level methods open a handle,
 * act on it and close it again. A handle holds just the name, so it shows that the service was
 * found when opened, not that it still exists. The methods share lastError_ and do not reset it
 * themselves on success, so LastError is meaningful only after a False.
 */
#include "arv/common/service_manager.h"

#include <unistd.h>

#include <thread>

namespace arv {

namespace {

std::string HostName() {
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

std::shared_ptr<TServiceManagerApi> OpenLocalManager(const TSystemRoot& systemRoot) {
  auto control = std::make_shared<TServiceControl>(systemRoot.ServicesFolder());
  // The null result ends up in ManagerHandle_, which the operations test before they use it.
  if (!control->Open()) return nullptr;
  return control;
}

}  // namespace

TServiceManager::TServiceManager() : TServiceManager(TSystemRoot::FromEnvironment()) {}

TServiceManager::TServiceManager(const TSystemRoot& systemRoot, TServiceWaits waits)
    : TServiceManager(OpenLocalManager(systemRoot), std::move(waits)) {}

TServiceManager::TServiceManager(std::shared_ptr<TServiceManagerApi> manager, TServiceWaits waits)
    : MachineName_(HostName()), ManagerHandle_(std::move(manager)), waits_(std::move(waits)) {}

TServiceManager::~TServiceManager() { ManagerHandle_.reset(); }

bool TServiceManager::Fail(const std::string& message) {
  // Replacing the code along with the message keeps an older NotActive from being taken for this
  // failure in StopServiceByName.
  lastError_.code = TServiceError::Io;
  lastError_.message = message;
  return false;
}

void TServiceManager::Sleep() {
  if (waits_.sleep) {
    waits_.sleep(waits_.step);
  } else {
    std::this_thread::sleep_for(waits_.step);
  }
}

TServiceHandle TServiceManager::OpenServiceByName(const std::string& name) {
  if (!ManagerHandle_) {
    Fail("the service manager is not open");
    return {};
  }
  // The configuration lookup serves as the existence test; its content is not kept.
  if (!ManagerHandle_->Config(name, &lastError_)) return {};
  return TServiceHandle(name);
}

void TServiceManager::CloseService(TServiceHandle& handle) { handle = TServiceHandle(); }

bool TServiceManager::DeleteServiceHandle(const TServiceHandle& handle) {
  if (!ManagerHandle_ || !handle) return Fail("no service handle");
  return ManagerHandle_->Delete(handle.Name(), &lastError_);
}

bool TServiceManager::QueryStatus(const TServiceHandle& handle, TServiceStatus& status) {
  if (!ManagerHandle_ || !handle) return Fail("no service handle");
  auto now = ManagerHandle_->Query(handle.Name(), &lastError_);
  if (!now) return false;
  // The state is passed on by number, so the manager's states must be numbered like the SERVICE_
  // state constants for the waits to recognise them.
  status.CurrentState = static_cast<std::uint32_t>(now->state);
  status.ExitCode = now->exitCode;
  status.WaitHint = now->waitHintMs;
  status.ProcessId = static_cast<std::uint32_t>(now->pid);
  return true;
}

bool TServiceManager::SendControl(const TServiceHandle& handle, std::uint32_t control) {
  if (!ManagerHandle_ || !handle) return Fail("no service handle");
  switch (control) {
    case SERVICE_CONTROL_STOP: return ManagerHandle_->Stop(handle.Name(), &lastError_);
    case SERVICE_CONTROL_PAUSE: return ManagerHandle_->Pause(handle.Name(), &lastError_);
    case SERVICE_CONTROL_CONTINUE: return ManagerHandle_->Continue(handle.Name(), &lastError_);
    default: return Fail("unsupported control code");
  }
}

bool TServiceManager::WaitForState(const TServiceHandle& handle, std::uint32_t state, int tries) {
  if (!ManagerHandle_ || !handle) return Fail("no service handle");
  TServiceStatus status;
  // One look without a pause, and a mismatch sets no error message; IsServiceRunning relies on
  // this form.
  if (tries <= 0) return QueryStatus(handle, status) && status.CurrentState == state;
  for (int i = 0; i < tries; ++i) {
    // A failed query uses up a try but does not end the wait. With 120 tries of 1000 ms the
    // queries fall at about 0 to 119 seconds, and the failure is returned after about 120.
    if (QueryStatus(handle, status) && status.CurrentState == state) return true;
    Sleep();
  }
  return Fail("the service did not reach the state in time");
}

// Must follow an accepted start, since a stopped state is read as that start's failure and not as
// one yet to begin. Unlike WaitForState, zero tries fail without a query.
bool TServiceManager::WaitForStarted(const TServiceHandle& handle, int tries) {
  TServiceStatus status;
  for (int i = 0; i < tries; ++i) {
    if (QueryStatus(handle, status)) {
      if (status.CurrentState == SERVICE_RUNNING) return true;
      if (status.CurrentState == SERVICE_STOPPED) {
        return Fail("the service did not start (exit code " + std::to_string(status.ExitCode) + ")");
      }
    }
    Sleep();
  }
  return Fail("the service did not start in time");
}

bool TServiceManager::InstallService() {
  if (!ManagerHandle_) return Fail("the service manager is not open");
  TServiceConfig config;
  config.name = ServiceName_;
  config.displayName = DisplayName_;
  config.executable = ExecutablePath_;
  config.startType = static_cast<TServiceStartType>(StartType_);
  config.errorControl = ErrorControl_;
  return ManagerHandle_->Create(config, &lastError_);
}

bool TServiceManager::ServiceExists(const std::string& name) {
  TServiceHandle handle = OpenServiceByName(name);
  bool exists = static_cast<bool>(handle);
  CloseService(handle);
  return exists;
}

bool TServiceManager::IsServiceRunning(const std::string& name) {
  TServiceHandle handle = OpenServiceByName(name);
  if (!handle) return false;
  bool running = WaitForState(handle, SERVICE_RUNNING, 0);
  CloseService(handle);
  return running;
}

bool TServiceManager::StartServiceByName(const std::string& name) {
  TServiceHandle handle = OpenServiceByName(name);
  if (!handle) return false;
  TServiceError error;
  bool result;
  // AlreadyRunning counts as an accepted start and still goes through the wait. The local error
  // keeps its message out of lastError_; a real refusal is copied there.
  if (!ManagerHandle_->Start(name, &error) && error.code != TServiceError::AlreadyRunning) {
    lastError_ = error;
    result = false;
  } else {
    result = WaitForStarted(handle, waits_.tries);
  }
  CloseService(handle);
  return result;
}

// The reason for a refused stop is read from lastError_ right after SendControl, so no other call
// that sets it may come between.
bool TServiceManager::StopServiceByName(const std::string& name) {
  TServiceHandle handle = OpenServiceByName(name);
  if (!handle) return false;
  bool result;
  // A service that is not running needs no stop; the wait then finds it stopped at once.
  if (!SendControl(handle, SERVICE_CONTROL_STOP) && lastError_.code != TServiceError::NotActive) {
    result = false;
  } else {
    result = WaitForState(handle, SERVICE_STOPPED, waits_.tries);
  }
  CloseService(handle);
  return result;
}

bool TServiceManager::RemoveService(const std::string& name) {
  // The result is not used: deletion is tried even after a failed stop, and the manager's Delete
  // then decides. The call can therefore first take the whole stop wait.
  StopServiceByName(name);
  TServiceHandle handle = OpenServiceByName(name);
  if (!handle) return false;
  bool deleted = DeleteServiceHandle(handle);
  CloseService(handle);
  return deleted;
}

}  // namespace arv
