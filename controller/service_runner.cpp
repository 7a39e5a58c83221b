/*
 * Starts, stops and queries one named service, using a new manager for each call. The pause
 * between a manager's polls comes from Waits, which ties it to a TAbandonFlag, so that Abandon on
 * one thread can cut short waits on another.
 */
#include "arv/controller/service_runner.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace arv {

struct TAbandonFlag {
  std::mutex mutex;
  std::condition_variable wake;
  bool set = false;
};

TManagedServiceOps::TManagedServiceOps(TSystemRoot root, std::string serviceName, TServiceWaits waits)
    : root_(std::move(root)), name_(std::move(serviceName)), waits_(std::move(waits)),
      abandon_(std::make_shared<TAbandonFlag>()) {}

TServiceWaits TManagedServiceOps::Waits() {
  TServiceWaits waits = waits_;
  auto flag = abandon_;
  auto sleep = waits_.sleep;
  // The lambda holds its own share of the flag. A caller's sleep runs outside the lock, so Abandon
  // never has to wait for it.
  waits.sleep = [flag, sleep](std::chrono::milliseconds step) {
    if (sleep) {
      std::scoped_lock lock(flag->mutex);
      if (flag->set) return;
    } else {
      std::unique_lock lock(flag->mutex);
      // The predicate ignores spurious wakeups and returns at once when the flag was set
      // beforehand.
      flag->wake.wait_for(lock, step, [&] { return flag->set; });
      return;
    }
    sleep(step);
  };
  return waits;
}

void TManagedServiceOps::Abandon() {
  {
    std::scoped_lock lock(abandon_->mutex);
    abandon_->set = true;
  }
  abandon_->wake.notify_all();
}

std::optional<std::uint32_t> TManagedServiceOps::Query() {
  TServiceManager manager(root_, Waits());
  TServiceHandle handle = manager.OpenServiceByName(name_);
  TServiceStatus status;
  if (!handle || !manager.QueryStatus(handle, status)) return std::nullopt;
  return status.CurrentState;
}

bool TManagedServiceOps::Start() {
  TServiceManager manager(root_, Waits());
  return manager.StartServiceByName(name_);
}

bool TManagedServiceOps::Stop() {
  TServiceManager manager(root_, Waits());
  return manager.StopServiceByName(name_);
}

}  // namespace arv
