// The login window's QTimer MessTimer as the poll's timer.
#pragma once

#include <QString>
#include <QTimer>

#include <string>

#include "arv/client/notices/notice_poller.h"

namespace arv {

class TQtPollTimer : public TPollTimer {
 public:
  explicit TQtPollTimer(QTimer* timer) : timer_(timer) {}
  bool IsEnabled() const override { return timer_->isActive(); }
  void Start() override { timer_->start(); }
  void Stop() override { timer_->stop(); }

 private:
  QTimer* timer_;  // not owned
};

// GBK bytes for a window; CR LF shown as one line break.
QString NoticeUiText(const std::string& gbk);

}  // namespace arv
