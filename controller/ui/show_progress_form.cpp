/*
 * Runs one copy job behind a modal dialog and reduces it to a result of 1, 0 or -1. Showing the
 * dialog starts a short timer, which creates the TSaveData; its callbacks post to the dialog's
 * thread, where OnCopyProgress moves the bar and CopyFinished ends the dialog. closeEvent and
 * reject both ask FormCloseQuery, which cancels through the flag shared with the job. Callers read
 * GetCopyResult after exec, since the dialog's own return code does not tell a failed copy from a
 * good one.
 */
#include "arv/controller/show_progress_form.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "arv/common/file_helpers.h"
#include "arv/common/text_helpers.h"
#include "arv/controller/controller_texts.h"
#include "arv/controller/ctrl_qt_text.h"
#include "arv/platform/core/gbk.h"

namespace arv {

using namespace ctrltexts;

TFShowProgress::TFShowProgress(const QString& caption, TCopyJob job, std::atomic<bool>& cancel, QWidget* parent)
    : QDialog(parent), job_(std::move(job)), CancelFlag(cancel) {
  setWindowTitle(caption);
  setModal(true);
  GaugeProgress = new QProgressBar(this);
  GaugeProgress->setRange(0, 100);
  GaugeProgress->setValue(0);
  GaugeProgress->setAlignment(Qt::AlignCenter);
  GaugeProgress->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: navy; }"));
  LabelFile = new QLabel(this);
  LabelFile->setMinimumWidth(360);
  ButtonCancel = new QPushButton(CtrlText(Cancel), this);
  // Otherwise Enter would press the dialog's only button and ask to cancel.
  ButtonCancel->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ButtonCancel);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GaugeProgress);
  layout->addWidget(LabelFile);
  layout->addLayout(buttons);

  TimerDelay.setSingleShot(true);
  TimerDelay.setInterval(200);
  connect(&TimerDelay, &QTimer::timeout, this, &TFShowProgress::TimerDelayTimer);
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { close(); });
}

TFShowProgress::~TFShowProgress() {
  // The thread posts to this dialog until it ends.
  if (CopyThread) CopyThread->Join();
}

// Pairs must be added before the timer fires, because job_ is handed to the copy then.
void TFShowProgress::AddCopyPair(const std::filesystem::path& source, const std::filesystem::path& target) {
  job_.Pairs.push_back({source, target});
}

void TFShowProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog hidden and shown again must not start a second copy.
  if (started_ || finished_) return;
  CopyResult = 1;
  LabelFile->setText(CtrlText(ReadingSizes));
  TimerDelay.start();  // lets the dialog appear before the sizes are added up
}

void TFShowProgress::TimerDelayTimer() {
  if (finished_) return;
  started_ = true;
  CancelFlag.store(false);
  CopyThread = std::make_unique<TSaveData>(
      job_, CancelFlag,
      [this](const std::filesystem::path& file, std::uint64_t size) {
        // Name and size are captured by value: the queued call runs after this callback has
        // returned, when the path reference may be gone.
        const QString name = QString::fromStdString(ShortenPath(file.string(), 50));
        QMetaObject::invokeMethod(this, [this, name, size] { OnCopyProgress(name, size); }, Qt::QueuedConnection);
      },
      [this](const TCopyReport& report) {
        QMetaObject::invokeMethod(this, [this, report] { CopyFinished(report); }, Qt::QueuedConnection);
      },
      [this](std::uint64_t total) {
        // Posted like the progress, so only the dialog's thread touches TotalSize.
        QMetaObject::invokeMethod(this, [this, total] { TotalSize = total; }, Qt::QueuedConnection);
      });
}

void TFShowProgress::OnCopyProgress(const QString& file, std::uint64_t size) {
  DoneSize += size;
  // 300 of 1200 bytes give 25. The cap holds the bar at 100 when more is copied than was counted,
  // and a total of 0 leaves it alone instead of dividing by zero.
  if (TotalSize != 0) GaugeProgress->setValue(static_cast<int>(std::min<std::uint64_t>(DoneSize * 100 / TotalSize, 100)));
  LabelFile->setText(file);
}

void TFShowProgress::CopyFinished(const TCopyReport& report) {
  if (CopyThread) CopyThread->Join();
  report_ = report;
  CopyResult = report.Result();
  // Set before the boxes, so that FormCloseQuery no longer asks about a copy that has ended.
  finished_ = true;
  const std::string caption = GbkText(windowTitle().toStdString());
  if (report.fault == TJobFault::NothingChosen) {
    ShowMessageBox(GbkText(NothingChosen), caption, MB_OK | MB_ICONWARNING);
  } else if (report.fault == TJobFault::NoSpace) {
    std::string text(NotEnoughSpace);
    // The text must contain "%1": replace throws when find comes back empty-handed.
    text.replace(text.find("%1"), 2, std::to_string(report.needed));
    ShowMessageBox(GbkText(text), caption, MB_OK | MB_ICONWARNING);
  }
  accept();
}

bool TFShowProgress::FormCloseQuery() {
  if (finished_) return true;
  if (!started_) {
    // Closed before the copy began: nothing was copied, and the caller must not take it as done.
    TimerDelay.stop();
    finished_ = true;
    CopyResult = -1;
    report_.outcome = TCopyOutcome::Cancelled;
    return true;
  }
  const std::string caption = GbkText(windowTitle().toStdString());
  // The copy may end while the question is open; then no cancel is set and the close goes through.
  // Otherwise Yes only sets the flag, and the dialog stays until CopyFinished closes it.
  if (ShowMessageBox(GbkText(AbortQuestion), caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES && !finished_)
    CancelFlag.store(true);
  return finished_;
}

void TFShowProgress::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery()) {
    event->accept();
    // The base class's version, since this class's reject would put the question a second time.
    QDialog::reject();
  } else {
    event->ignore();
  }
}

// Escape comes here without a close event, so it needs the same question.
void TFShowProgress::reject() {
  if (FormCloseQuery()) QDialog::reject();
}

}  // namespace arv
