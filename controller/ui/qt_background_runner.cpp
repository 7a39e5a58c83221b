/*
 * Runs queued jobs one at a time on a single worker thread and posts each done back to the
 * QObject's thread. Run and Stop change the queue under the mutex and wake Loop, which works
 * outside the lock so that Run never waits for a job.
 */
#include "arv/controller/qt_background_runner.h"

#include <QMetaObject>

namespace arv {

// thread_ is declared last, so the mutex, the condition and the queue exist before Loop touches
// them.
TQtBackgroundRunner::TQtBackgroundRunner(QObject* parent) : QObject(parent), thread_([this] { Loop(); }) {}

TQtBackgroundRunner::~TQtBackgroundRunner() { Stop(); }

void TQtBackgroundRunner::Run(std::function<void()> work, std::function<void()> done) {
  {
    std::scoped_lock lock(mutex_);
    if (stopping_) return;
    queue_.push_back({std::move(work), std::move(done)});
  }
  wake_.notify_one();
}

void TQtBackgroundRunner::Stop() {
  {
    std::scoped_lock lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void TQtBackgroundRunner::Loop() {
  for (;;) {
    TItem item;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // The wait ends with an empty queue only when stopping_ is set, so this is the thread's way
      // out.
      if (queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    item.work();
    // Queued to this object: dropped with it when the runner goes first.
    QMetaObject::invokeMethod(this, [done = std::move(item.done)] { if (done) done(); }, Qt::QueuedConnection);
  }
}

}  // namespace arv
