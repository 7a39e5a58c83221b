/*
 * Plays a service manager without processes, by changing two maps keyed by service name. Each call
 * first checks that the name and its state allow it and otherwise fills in the error through one
 * helper; an accepted call updates the status at once, so there are no pending states to wait for.
 * Names are compared exactly, case included.
 */
#include "arv/platform/service/fake_service_manager.h"

namespace arv::test {
namespace {

bool Refuse(TServiceError* error, TServiceError::Code code, const std::string& message) {
  if (error) *error = {code, message};
  return false;
}

}  // namespace

// The status entry is made together with the configuration, so a query right after finds both.
bool TFakeServiceManager::Create(const TServiceConfig& config, TServiceError* error) {
  if (services.contains(config.name)) return Refuse(error, TServiceError::Exists, config.name + " exists");
  services[config.name] = config;
  status[config.name] = {};
  ++creates;
  return true;
}

bool TFakeServiceManager::Delete(const std::string& name, TServiceError* error) {
  if (!services.contains(name)) return Refuse(error, TServiceError::NotFound, "no service " + name);
  if (status[name].state != TServiceState::Stopped) return Refuse(error, TServiceError::Running, name + " runs");
  services.erase(name);
  status.erase(name);
  deleted.push_back(name);
  return true;
}

bool TFakeServiceManager::Start(const std::string& name, TServiceError* error) {
  if (!services.contains(name)) return Refuse(error, TServiceError::NotFound, "no service " + name);
  if (status[name].state != TServiceState::Stopped)
    return Refuse(error, TServiceError::AlreadyRunning, name + " runs already");
  // Counted before the outcome is decided, so a start that startFails turns down still counts.
  ++starts;
  if (startFails) {
    // The hook runs before the new status is set; a query from inside it still sees the status
    // from before the start.
    if (onStartRefused) onStartRefused(name);
    status[name] = {TServiceState::Stopped, 0, kServiceStartRefused, 0};
  } else {
    status[name] = {TServiceState::Running, kFakePid, 0, 0};
  }
  // True even with startFails: the start was taken, and the refusal shows in the exit code that
  // Query returns.
  return true;
}

bool TFakeServiceManager::Stop(const std::string& name, TServiceError* error) {
  if (!services.contains(name)) return Refuse(error, TServiceError::NotFound, "no service " + name);
  if (status[name].state == TServiceState::Stopped) return Refuse(error, TServiceError::NotActive, name + " is stopped");
  ++stops;
  status[name] = {};
  return true;
}

// The name is not looked up, so an unknown service also gets NotAccepted rather than NotFound.
bool TFakeServiceManager::Pause(const std::string& name, TServiceError* error) {
  return Refuse(error, TServiceError::NotAccepted, name + " takes no pause");
}

bool TFakeServiceManager::Continue(const std::string& name, TServiceError* error) {
  return Refuse(error, TServiceError::NotAccepted, name + " takes no continue");
}

std::optional<TServiceRunStatus> TFakeServiceManager::Query(const std::string& name, TServiceError* error) {
  if (!services.contains(name)) {
    Refuse(error, TServiceError::NotFound, "no service " + name);
    return std::nullopt;
  }
  return status[name];
}

std::optional<TServiceConfig> TFakeServiceManager::Config(const std::string& name, TServiceError* error) {
  if (!services.contains(name)) {
    Refuse(error, TServiceError::NotFound, "no service " + name);
    return std::nullopt;
  }
  return services[name];
}

void TFakeServiceManager::Put(const std::string& name, TServiceState state) {
  if (!services.contains(name)) services[name].name = name;
  TServiceRunStatus& now = status[name];
  // Only state and pid change; an exit code from an earlier refused start stays.
  now.state = state;
  now.pid = state == TServiceState::Stopped ? 0 : kFakePid;
}

}  // namespace arv::test
