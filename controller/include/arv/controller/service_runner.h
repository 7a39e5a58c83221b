// The controller's reach to the server service: a start, a stop and a status query through our
// service manager, and a runner that does them off the window thread and hands the result back to
// it. Start and stop wait in bounded steps and report what the service really did: a start that the
// manager refuses, or that does not end with the service running, is a failure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "arv/common/service_manager.h"

namespace arv {

class TServiceOps {
 public:
  virtual ~TServiceOps() = default;
  // The current state (SERVICE_STOPPED ... SERVICE_RUNNING); nullopt when the query failed.
  virtual std::optional<std::uint32_t> Query() = 0;
  // True once the service runs.
  virtual bool Start() = 0;
  // True once the service has stopped.
  virtual bool Stop() = 0;
  // The program ends: waits still running give up at their next step, later ones at once.
  virtual void Abandon() {}
};

// OAServer through TServiceManager. Each call opens a manager of its own, so calls from the runner
// and from a copy thread may overlap.
class TManagedServiceOps : public TServiceOps {
 public:
  TManagedServiceOps(TSystemRoot root, std::string serviceName, TServiceWaits waits = {});
  std::optional<std::uint32_t> Query() override;
  bool Start() override;
  bool Stop() override;
  void Abandon() override;

 private:
  TServiceWaits Waits();

  TSystemRoot root_;
  std::string name_;
  TServiceWaits waits_;
  std::shared_ptr<struct TAbandonFlag> abandon_;
};

// Runs work off the window thread and then done on it.
class TBackgroundRunner {
 public:
  virtual ~TBackgroundRunner() = default;
  virtual void Run(std::function<void()> work, std::function<void()> done) = 0;
};

// Runs work and done on the spot (tests that need no interleaving).
class TInlineRunner : public TBackgroundRunner {
 public:
  void Run(std::function<void()> work, std::function<void()> done) override {
    work();
    done();
  }
};

}  // namespace arv
