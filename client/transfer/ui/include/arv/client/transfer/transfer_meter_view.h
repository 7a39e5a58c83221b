// The meter's labels and gauge for a transfer window: "文件数:", "大小:", "完成数:", "速度:",
// "剩余时间:" with lb_FileCount, lb_FileSize, lb_FileSend, lb_SendSpeed, lb_WorkTime, and "进度："
// (Lbl_file) with the gauge pb_file. The timer TimerPro (1 s) ticks the meter while a run is going.
#pragma once

#include "arv/client/transfer/transfer_meter.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace arv {

class TTransferMeterView : public QWidget {
  Q_OBJECT
 public:
  explicit TTransferMeterView(QWidget* parent = nullptr);

  TTransferMeter& Meter() { return meter_; }
  const TTransferMeter& Meter() const { return meter_; }

  // The list's count and total: count label, size label, the meter's total and width, and a reset.
  void ShowTotals(int fileCount, std::int64_t totalBytes);

  // The meter's reset, shown in the labels.
  void Reset();

  // A run starts: the meter follows `source`, the gauge shows 0 with its label, the timer runs.
  void Start(TTransferCounterSource source);
  // The timer stops; the labels keep their last values.
  void Stop();
  // One tick by hand, shown in the labels (also what the timer does).
  void TickNow();
  // Gauge and its label hidden.
  void HideGauge();

  bool IsTicking() const;
  QTimer* Timer() const { return timerPro_; }

 private:
  void ShowMeter();

  TTransferMeter meter_;
  QLabel* lbFileCount_;
  QLabel* lbFileSize_;
  QLabel* lbFileSend_;
  QLabel* lbSendSpeed_;
  QLabel* lbWorkTime_;
  QLabel* lblFile_;
  QProgressBar* pbFile_;
  QTimer* timerPro_;
};

}  // namespace arv
