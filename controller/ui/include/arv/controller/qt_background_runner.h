// TBackgroundRunner on a worker thread of its own: jobs run there one after the other, and each
// done runs afterwards on the thread of the runner's QObject (the window thread). The destructor
// lets the running job finish and joins the thread; dones not yet delivered are dropped.
#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "arv/controller/service_runner.h"

namespace arv {

class TQtBackgroundRunner : public QObject, public TBackgroundRunner {
  Q_OBJECT

 public:
  explicit TQtBackgroundRunner(QObject* parent = nullptr);
  ~TQtBackgroundRunner() override;

  void Run(std::function<void()> work, std::function<void()> done) override;
  // Waits for the running job and ends the thread; later Runs are dropped.
  void Stop();

 private:
  struct TItem {
    std::function<void()> work;
    std::function<void()> done;
  };
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TItem> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace arv
