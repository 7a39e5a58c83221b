/*
 * Lays out the meter's labels and gauge in a grid and drives the meter from a timer. A timeout
 * runs TickNow, which ticks the meter, copies its texts into the labels and moves the gauge.
 * ShowTotals prepares a run, Start sets the source and starts the timer, and Stop ends the ticking
 * but leaves gauge and texts in place until HideGauge and Reset.
 */
#include "arv/client/transfer/transfer_meter_view.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace arv {

namespace {

// Fills two neighbouring cells, caption and value, and returns the value label; both belong to the
// parent.
QLabel* AddPair(QGridLayout* grid, QWidget* parent, int row, int column, const char* caption,
                const char* name) {
  grid->addWidget(new QLabel(QString::fromUtf8(caption), parent), row, column);
  auto* value = new QLabel(parent);
  value->setObjectName(QString::fromLatin1(name));
  grid->addWidget(value, row, column + 1);
  return value;
}

}  // namespace

TTransferMeterView::TTransferMeterView(QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  lbFileCount_ = AddPair(grid, this, 0, 0, "文件数:", "lb_FileCount");
  lbFileSize_ = AddPair(grid, this, 0, 2, "大小:", "lb_FileSize");
  lbFileSend_ = AddPair(grid, this, 0, 4, "完成数:", "lb_FileSend");
  lbSendSpeed_ = AddPair(grid, this, 1, 0, "速度:", "lb_SendSpeed");
  lbWorkTime_ = AddPair(grid, this, 1, 2, "剩余时间:", "lb_WorkTime");

  lblFile_ = new QLabel(QString::fromUtf8("进度："), this);
  lblFile_->setObjectName(QStringLiteral("Lbl_file"));
  pbFile_ = new QProgressBar(this);
  pbFile_->setObjectName(QStringLiteral("pb_file"));
  pbFile_->setRange(0, 100);
  grid->addWidget(lblFile_, 2, 0);
  grid->addWidget(pbFile_, 2, 1, 1, 5);
  // The gauge's row keeps its room while hidden, so the window does not jump when a run starts.
  for (QWidget* widget : {static_cast<QWidget*>(lblFile_), static_cast<QWidget*>(pbFile_)}) {
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
  }

  timerPro_ = new QTimer(this);
  timerPro_->setObjectName(QStringLiteral("TimerPro"));
  // The interval is taken from the meter, which divides by it, so the speed matches the real tick
  // rate.
  timerPro_->setInterval(static_cast<int>(meter_.Interval().count()));
  connect(timerPro_, &QTimer::timeout, this, &TTransferMeterView::TickNow);

  // Writes into the labels, so it has to follow their creation.
  ShowTotals(0, 0);
  HideGauge();
}

void TTransferMeterView::ShowTotals(int fileCount, std::int64_t totalBytes) {
  lbFileCount_->setText(QString::number(fileCount));
  lbFileSize_->setText(QString::fromStdString(TotalSizeText(totalBytes)));
  // The total goes first because the reset pads the done label to the new width.
  meter_.SetTotal(totalBytes);
  Reset();
}

// The gauge bar is left as it is; only Start and TickNow set its value.
void TTransferMeterView::Reset() {
  meter_.Reset();
  ShowMeter();
}

// The meter's counts are not cleared here. Call ShowTotals or Reset before another run, or its
// first speed is measured against the old done count.
void TTransferMeterView::Start(TTransferCounterSource source) {
  meter_.SetSource(std::move(source));
  pbFile_->setValue(0);
  pbFile_->show();
  lblFile_->show();
  timerPro_->start();
}

void TTransferMeterView::Stop() { timerPro_->stop(); }

void TTransferMeterView::TickNow() {
  meter_.Tick();
  ShowMeter();
  pbFile_->setValue(meter_.Gauge());
}

void TTransferMeterView::HideGauge() {
  pbFile_->hide();
  lblFile_->hide();
}

bool TTransferMeterView::IsTicking() const { return timerPro_->isActive(); }

void TTransferMeterView::ShowMeter() {
  lbFileSend_->setText(QString::fromStdString(meter_.DoneLabel()));
  lbSendSpeed_->setText(QString::fromStdString(meter_.SpeedLabel()));
  lbWorkTime_->setText(QString::fromStdString(meter_.TimeLeftLabel()));
}

}  // namespace arv
