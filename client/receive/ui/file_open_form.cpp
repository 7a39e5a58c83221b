/*
 * Runs the download of one file behind a modal progress window. Showing it starts TimerBegin,
 * which calls the controller's Run once; the controller then drives the gauge, the abort button
 * and TimerProgress through the view methods. The default connections call PumpEvents while they
 * wait, which lets the progress timer and the abort button work during Run. Prepare must be called
 * before exec().
 */
#include "arv/client/receive/file_open_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace arv {

// Handles pending events for at most 20 ms, so a waiting connection soon gets control back. User
// input is included, so slots can run inside the wait.
void PumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

TShellOpen DesktopShellOpen() {
  return [](const std::filesystem::path& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
  };
}

// An empty links or shell is replaced here, so the controller gets usable functions. It is built
// before the widgets below, so nothing may call the view until this body has run.
TFormFileOpen::TFormFileOpen(std::function<TLoginIdentity()> identity, TReceiveLinkFactory links, TShellOpen shell,
                             QWidget* parent)
    : QDialog(parent),
      controller_(TFileOpenDeps{std::move(identity), links ? std::move(links) : WorkSocketReceiveLinks(PumpEvents),
                                shell ? std::move(shell) : DesktopShellOpen()},
                  static_cast<TFileOpenView&>(*this)) {
  setWindowTitle(QStringLiteral("打开文件"));
  setModal(true);
  Label1 = new QLabel(QStringLiteral("正在打开，请稍候..."), this);
  pb_file = new QProgressBar(this);
  pb_file->setRange(0, 100);
  pb_file->setValue(0);
  ButtonClose = new QPushButton(QStringLiteral("中止"), this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(pb_file);
  layout->addWidget(ButtonClose, 0, Qt::AlignHCenter);

  TimerBegin = new QTimer(this);
  // The short delay lets the window appear before Run takes over the thread.
  TimerBegin->setInterval(100);
  TimerBegin->setSingleShot(true);
  TimerProgress = new QTimer(this);
  TimerProgress->setInterval(1000);
  connect(TimerBegin, &QTimer::timeout, this, [this] {
    TimerBegin->stop();
    controller_.Run();
  });
  connect(TimerProgress, &QTimer::timeout, this, [this] { controller_.TimerProgressTimer(); });
  connect(ButtonClose, &QPushButton::clicked, this, [this] { controller_.ButtonCloseClick(); });
}

void TFormFileOpen::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog whose work has ended does not start it again when shown once more.
  if (!controller_.Finished()) TimerBegin->start();
}

void TFormFileOpen::closeEvent(QCloseEvent* event) {
  if (controller_.FormCloseQuery())
    QDialog::closeEvent(event);
  else
    event->ignore();
}

// Escape reaches a QDialog through reject() and not through closeEvent, so the controller is asked
// here as well.
void TFormFileOpen::reject() {
  if (controller_.FormCloseQuery()) QDialog::reject();
}

void TFormFileOpen::SetGauge(int percent) { pb_file->setValue(percent); }
void TFormFileOpen::SetAbortEnabled(bool enabled) { ButtonClose->setEnabled(enabled); }
bool TFormFileOpen::AbortEnabled() const { return ButtonClose->isEnabled(); }
void TFormFileOpen::StartProgressTimer() { TimerProgress->start(); }
void TFormFileOpen::StopProgressTimer() { TimerProgress->stop(); }
// done() ends exec() without passing through reject(), so the controller can close the window
// without its own close question.
void TFormFileOpen::CloseWindow() { done(QDialog::Accepted); }

}  // namespace arv
