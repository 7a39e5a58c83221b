// TFShowProgress: the modal copy dialog of the hand-started backup and the restore. It runs one
// copy job on its copy thread (TSaveData), shows the progress in percent and the file being copied,
// asks before it cancels, and gives 1 (done), 0 (failed) or -1 (cancelled). The dialog cannot be
// closed while the copy runs; a close before the copy began is a cancel.
#pragma once

#include <QDialog>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>

#include "arv/controller/save_data.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace arv {

class TFShowProgress : public QDialog {
  Q_OBJECT

 public:
  // cancel is the job's cancel flag (the controller's, so that the program's end stops it too).
  TFShowProgress(const QString& caption, TCopyJob job, std::atomic<bool>& cancel, QWidget* parent = nullptr);
  ~TFShowProgress() override;

  void AddCopyPair(const std::filesystem::path& source, const std::filesystem::path& target);
  int GetCopyResult() const { return CopyResult; }
  const TCopyReport& Report() const { return report_; }
  bool Finished() const { return finished_; }

  QProgressBar* GaugeProgress;
  QLabel* LabelFile;
  QPushButton* ButtonCancel;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void TimerDelayTimer();
  // FormCloseQuery: true when the dialog may close now.
  bool FormCloseQuery();
  void OnCopyProgress(const QString& file, std::uint64_t size);
  void CopyFinished(const TCopyReport& report);

  TCopyJob job_;
  std::atomic<bool>& CancelFlag;
  QTimer TimerDelay;
  std::uint64_t TotalSize = 0;
  std::uint64_t DoneSize = 0;
  std::unique_ptr<TSaveData> CopyThread;
  bool started_ = false;
  bool finished_ = false;
  int CopyResult = 1;
  TCopyReport report_;
};

}  // namespace arv
