// An in-memory service manager for tests: services and their status in maps the test reads and
// sets, the calls counted, and a switch that makes every start fail as a refused start handler does.
// It answers as the real manager does: a start of a running service is AlreadyRunning, a stop of a
// stopped one NotActive, a running service is not deleted; pause and continue are not taken.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "arv/platform/service/service_control.h"

namespace arv::test {

class TFakeServiceManager : public TServiceManagerApi {
 public:
  bool Create(const TServiceConfig& config, TServiceError* error) override;
  bool Delete(const std::string& name, TServiceError* error) override;
  // A successful start runs the service at once (pid kFakePid); with startFails it ends stopped
  // with kServiceStartRefused, after onStartRefused ran.
  bool Start(const std::string& name, TServiceError* error) override;
  bool Stop(const std::string& name, TServiceError* error) override;
  bool Pause(const std::string& name, TServiceError* error) override;
  bool Continue(const std::string& name, TServiceError* error) override;
  std::optional<TServiceRunStatus> Query(const std::string& name, TServiceError* error) override;
  std::optional<TServiceConfig> Config(const std::string& name, TServiceError* error) override;

  // The service of that name in that state, made (with only its name) when missing.
  void Put(const std::string& name, TServiceState state);

  static constexpr pid_t kFakePid = 4242;

  std::map<std::string, TServiceConfig> services;
  std::map<std::string, TServiceRunStatus> status;
  int creates = 0;
  int starts = 0;  // every start asked of an existing, stopped service, failed ones included
  int stops = 0;
  std::vector<std::string> deleted;
  bool startFails = false;
  // What the service does as its start fails (a server writes its log), with the service's name.
  std::function<void(const std::string&)> onStartRefused;
};

}  // namespace arv::test
